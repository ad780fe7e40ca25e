// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/signal_watch.h"

namespace kelvaro {

// Derives signal loss, return and frame rate from successive readings of a frame count. Both
// classes keep the previous reading, so calls must come in time order.
std::optional<SignalChange> SignalWatch::Update(Clock::time_point now, std::uint64_t frames) {
  if (frames != frames_) {
    frames_ = frames;
    std::optional<SignalChange> change;
    if (lost_) {
      change = SignalChange{TriggerEvent::SignalBack,
                            std::chrono::duration_cast<std::chrono::milliseconds>(now - lastRise_)};
      lost_ = false;
    }
    // Moved only after the gap was computed from the old time.
    lastRise_ = now;
    arriving_ = true;
    return change;
  }
  if (arriving_ && !lost_ && now - lastRise_ >= quiet_) {
    lost_ = true;
    return SignalChange{TriggerEvent::SignalLost, std::chrono::duration_cast<std::chrono::milliseconds>(quiet_)};
  }
  return std::nullopt;
}

double RateMeter::Update(Clock::time_point now, std::uint64_t frames) {
  if (last_) {
    // Leaves the stored reading untouched, so frequent calls still add up to a full interval.
    if (now - *last_ < shortest_) return rate_;
    rate_ = static_cast<double>(frames - frames_) / std::chrono::duration<double>(now - *last_).count();
  }
  last_ = now;
  frames_ = frames;
  return rate_;
}

}  // namespace kelvaro
