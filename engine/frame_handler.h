// SPDX-License-Identifier: GPL-3.0-or-later
// What the program does with each frame its input hands over.
#pragma once

#include <optional>

#include "engine/mapping.h"
#include "engine/mapping_table.h"
#include "engine/frame_trigger.h"
#include "desktop/desktop.h"

namespace kelvaro {

class FrameHandler {
 public:
  FrameHandler(MappingTable& table, desktop::Desktop& desktop, StatusPane& status, LevelBars* bars)
      : table_(table), desktop_(desktop), status_(status), bars_(bars) {}

  // The handler of one frame: status text, frameLevels, then the trigger.
  // `arrival`: when the input received the frame (settle times count from it).
  void OnDmxFrame(const DmxLevels& levels, std::optional<TriggerClock::time_point> arrival = std::nullopt);
  // Fires the mappings whose settle time has ended by `now`; call it at
  // NextSettle() whether or not frames come. While reception is stopped the
  // settle times end without firing.
  void OnSettleTime(TriggerClock::time_point now);
  // When the earliest settle time under way ends; the clock's epoch: none.
  TriggerClock::time_point NextSettle() const { return nextSettle_; }
  // The input lost its source: see ForgetLevels.
  void OnSourceLost();
  // Told of every firing; not owned, nullptr for none.
  void SetFireListener(FireListener* listener) { listener_ = listener; }

  bool receivingEnabled = true;  // frames are handled while true
  bool statusBlink = false;      // flips on every handled frame
  DmxLevels frameLevels{};       // the levels of the last handled frame

 private:
  MappingTable& table_;
  desktop::Desktop& desktop_;
  StatusPane& status_;
  LevelBars* bars_;
  FireListener* listener_ = nullptr;
  TriggerClock::time_point nextSettle_{};
};

}  // namespace kelvaro
