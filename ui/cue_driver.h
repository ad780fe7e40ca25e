// SPDX-License-Identifier: GPL-3.0-or-later
// The cue driver runs the show on the user-interface thread: every frame the
// input session hands over goes to the frame handler (with the time its input
// read it, for the trigger log's latency), a settle time that ends without a
// further frame fires from a timer, the signal watch ticks every 250 ms, and
// every firing becomes a record of the cue recorder. No widget: the level
// bars and the marks of the mapping list are the main window's, told through
// LevelBars and the signals below.
#pragma once

#include <QObject>
#include <chrono>
#include <optional>
#include <string>

#include "desktop/desktop.h"
#include "engine/cue_recorder.h"
#include "engine/frame_handler.h"
#include "engine/mapping_table.h"

class QTimer;

namespace kelvaro::ui {

class InputSession;

class CueDriver : public QObject, private FireListener {
  Q_OBJECT
 public:
  // Fires the mappings of `table` on `desktop`, with the frames of `session`
  // (which it takes from here on); `bars` shows the levels. All three outlive it.
  CueDriver(MappingTable& table, desktop::Desktop& desktop, InputSession& session, LevelBars& bars);
  ~CueDriver() override;

  FrameHandler& frames() { return handler_; }
  const FrameHandler& frames() const { return handler_; }
  // Every firing and signal line since start-up (the latest 1000 in memory),
  // also written to triggers.jsonl when there is a place for it.
  const TriggerLog& log() const { return recorder_.log(); }

  // A frame handed in directly, without a read time (settle times count
  // from its arrival here).
  void OnDmxFrame(const DmxLevels& levels);
  // The settle timer: fires the mappings whose settle time has ended.
  void OnSettleTimer();
  // The signal watch's tick: a "signal lost" or "signal back" line in the
  // trigger log when the frames stopped or came again.
  void OnSignalWatch();
  // The signal watch ticks from now on.
  void StartSignalWatch();
  // The session reads another input: nothing of the old one goes on (its
  // levels, its settle times), and the new one's loss time counts.
  void InputReplaced();
  // The project whose path each line of the trigger log carries (empty: none).
  void SetProject(const std::u16string& path);
  // A start-up warning of the desktop's, as a line of the trigger log.
  void DesktopWarning(const std::string& code) { recorder_.DesktopWarning(code); }

 signals:
  // A mapping fired, before its record is made: what came of it.
  void fired(int position, FireOutcome outcome);
  // A new line of the trigger log.
  void recorded(const TriggerRecord& record);

 private:
  // FireListener: the signal first (the list marks the line), then the recorder.
  void Fired(int position, const Mapping& mapping, std::uint8_t level, const FireResult& result) override;
  void HandleInputFrame(const DmxLevels& levels, std::chrono::steady_clock::time_point readAt);
  // A firing that typed nothing or was cut short says so on standard error;
  // the signal watch's lines go to the session's status.
  void Recorded(const TriggerRecord& record);
  // Points the settle timer at the handler's next settle end, or stops it.
  void ScheduleSettle();

  InputSession& session_;
  FrameHandler handler_;
  CueRecorder recorder_;
  QTimer* signalTimer_ = nullptr;
  QTimer* settleTimer_ = nullptr;
  std::chrono::steady_clock::time_point settleAimedAt_{};  // where settleTimer_ points
  // While the input's frame is being handled: when it arrived (settle times
  // count from there). Unset for frames handed in directly (OnDmxFrame).
  std::optional<std::chrono::steady_clock::time_point> frameArrival_;
};

}  // namespace kelvaro::ui
