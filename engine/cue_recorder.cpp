// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cue_recorder.h"

namespace kelvaro {

// Turns firings, desktop warnings and signal changes into trigger records, which all leave through
// Note: it stamps the instance on them, then passes them to the log and after it to the listener.
// A null log is replaced by a default one, so log_ is used unchecked.
CueRecorder::CueRecorder(std::unique_ptr<TriggerLog> log, FrameCount frameCount, SignalWatch watch)
    : log_(log ? std::move(log) : std::make_unique<TriggerLog>()),
      frameCount_(std::move(frameCount)),
      watch_(watch) {}

void CueRecorder::Fired(int, const Mapping& mapping, std::uint8_t level, const FireResult& result) {
  std::optional<double> latency;
  // Firings of one frame share this start, so a second mapping's latency includes the time the
  // first one's keys took.
  if (frameRead_) latency = std::chrono::duration<double, std::milli>(Clock::now() - *frameRead_).count();
  Note(FireRecord(std::chrono::system_clock::now(), mapping, level, result, latency));
}

void CueRecorder::DesktopWarning(std::string code) {
  TriggerRecord record;
  record.time = std::chrono::system_clock::now();
  record.event = TriggerEvent::DesktopWarning;
  record.warning = std::move(code);
  Note(record);
}

void CueRecorder::Tick(Clock::time_point now) {
  // Calling an empty std::function would throw, so without a counter the watch sees a constant 0.
  const std::optional<SignalChange> change = watch_.Update(now, frameCount_ ? frameCount_() : 0);
  if (!change) return;
  TriggerRecord record;
  record.time = std::chrono::system_clock::now();
  record.event = change->event;
  record.gapMs = change->gap.count();
  Note(record);
}

void CueRecorder::Note(const TriggerRecord& record) {
  // The caller's record is const, so a copy takes the stamp.
  TriggerRecord named = record;
  named.pid = pid_;
  named.project = project_;
  log_->Note(named);
  if (listener_) listener_(named);
}

}  // namespace kelvaro
