// SPDX-License-Identifier: GPL-3.0-or-later
// The health of the incoming signal, from the input's frame count read at
// intervals: when it went quiet and came back, and the frame rate. Plain
// logic, fed with the time and the count; the caller owns the timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "engine/trigger_record.h"

namespace kelvaro {

struct SignalChange {
  TriggerEvent event = TriggerEvent::SignalLost;  // SignalLost or SignalBack
  // SignalBack: from the last frame seen to the first one back. SignalLost:
  // the quiet time that declared it.
  std::chrono::milliseconds gap{0};
};

class SignalWatch {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SignalWatch(Clock::duration quiet = std::chrono::seconds(1)) : quiet_(quiet) {}

  // Called at intervals with the number of frames so far. Says "lost" once
  // frames had been arriving and none came for the quiet time, and "back"
  // when they come again. The times are those of the calls that saw the count
  // change, so the gap is as precise as the interval.
  std::optional<SignalChange> Update(Clock::time_point now, std::uint64_t frames);
  // How long no frame may come before the signal counts as lost: a source
  // may refresh unchanged levels only every few seconds. From the next update on.
  void SetQuiet(Clock::duration quiet) { quiet_ = quiet; }
  Clock::duration quiet() const { return quiet_; }

 private:
  Clock::duration quiet_;
  std::uint64_t frames_ = 0;
  Clock::time_point lastRise_{};
  bool arriving_ = false;
  bool lost_ = false;
};

// Frames per second between two readings of the count.
class RateMeter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RateMeter(Clock::duration shortest = std::chrono::milliseconds(250)) : shortest_(shortest) {}
  // The rate since the last reading taken; 0 on the first. A call sooner than
  // `shortest` after that reading returns the previous rate and takes none.
  double Update(Clock::time_point now, std::uint64_t frames);

 private:
  Clock::duration shortest_;
  std::optional<Clock::time_point> last_;
  std::uint64_t frames_ = 0;
  double rate_ = 0;
};

}  // namespace kelvaro
