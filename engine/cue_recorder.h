// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger log's bookkeeping: a record for every firing, with its latency
// counted from the moment the frame that fired it was read, and the signal
// watch's lines, run on a tick. The window only drives it: a timer for Tick,
// the read time of each frame, and a callback for its log window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/frame_trigger.h"
#include "engine/signal_watch.h"
#include "engine/trigger_log.h"

namespace kelvaro {

// One thread (the user interface's) calls everything.
class CueRecorder : public FireListener {
 public:
  using Clock = std::chrono::steady_clock;
  // The input's frame count so far, read at every tick.
  using FrameCount = std::function<std::uint64_t()>;
  // Told of every record the log has just taken.
  using RecordListener = std::function<void(const TriggerRecord&)>;

  CueRecorder(std::unique_ptr<TriggerLog> log, FrameCount frameCount, SignalWatch watch = SignalWatch());

  // The firings until FrameHandled() belong to a frame the input read at
  // readAt: their latency runs from there to the end of their keys. Firings
  // outside such a bracket (a frame handed in directly) have no latency.
  void FrameRead(Clock::time_point readAt) { frameRead_ = readAt; }
  void FrameHandled() { frameRead_.reset(); }

  // A record of the firing, into the log.
  void Fired(int position, const Mapping& mapping, std::uint8_t level, const FireResult& result) override;

  // A record of a start-up warning of the desktop's (its code, see TriggerRecord::warning).
  void DesktopWarning(std::string code);

  // The signal watch at `now`: a "signal lost" or "signal back" record when
  // the frames stopped or came again since the last tick.
  void Tick(Clock::time_point now);
  // How long the signal may be quiet before it counts as lost (it suits the source).
  void SetSignalLossTime(Clock::duration quiet) { watch_.SetQuiet(quiet); }

  void SetRecordListener(RecordListener listener) { listener_ = std::move(listener); }
  // Names the program instance on every record from here on (running copies
  // share the log file): its process id and project path.
  void SetInstance(long pid, std::u16string project) {
    pid_ = pid;
    project_ = std::move(project);
  }
  const TriggerLog& log() const { return *log_; }

 private:
  void Note(const TriggerRecord& record);

  std::unique_ptr<TriggerLog> log_;
  FrameCount frameCount_;
  SignalWatch watch_;
  RecordListener listener_;
  std::optional<Clock::time_point> frameRead_;
  long pid_ = 0;
  std::u16string project_;
};

}  // namespace kelvaro
