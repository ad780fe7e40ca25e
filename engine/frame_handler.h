// What the main window does with each frame the receiver hands over.
#pragma once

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
  void OnDmxFrame(const DmxLevels& levels);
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
};

}  // namespace kelvaro
