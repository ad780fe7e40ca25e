// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/dmx_input.h"

#include <algorithm>

#include "common/latency_trace.h"

namespace kelvaro {

void DmxInput::SetFrameSink(std::shared_ptr<FrameSink> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void DmxInput::SetStateListener(StateListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

int DmxInput::ChannelsNow() const { return std::clamp<int>(channelCount_.load(), 1, DmxSlots); }

SignalCounts DmxInput::Counts() const {
  return {frames_.load(std::memory_order_relaxed), dropped_.load(std::memory_order_relaxed),
          broken_.load(std::memory_order_relaxed)};
}

std::chrono::steady_clock::time_point DmxInput::LastArrival() const {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(arrival_.load()));
}

void DmxInput::Deliver(const DmxLevels& levels, std::chrono::steady_clock::time_point readAt) {
  common::trace::Mark(common::trace::Point::HandOff);
  // The trigger log measures a firing's latency from here.
  arrival_.store(readAt.time_since_epoch().count());
  frames_.fetch_add(1, std::memory_order_relaxed);
  std::shared_ptr<FrameSink> sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  // Outside the lock: the sink blocks until the frame has been handled.
  if (sink) sink->HandleFrame(levels);
}

bool DmxInput::Post(const DmxLevels& levels, std::chrono::steady_clock::time_point readAt) {
  std::shared_ptr<FrameSink> sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  if (!sink || !sink->Posts()) return false;
  common::trace::Mark(common::trace::Point::HandOff);
  // Before the post: the handler may run before PostFrame returns.
  arrival_.store(readAt.time_since_epoch().count());
  frames_.fetch_add(1, std::memory_order_relaxed);
  sink->PostFrame(levels);
  return true;
}

void DmxInput::Report(InputState state) {
  // Under the lock, so a listener being removed is never called afterwards.
  std::lock_guard lock(mutex_);
  if (listener_) listener_(state);
}

}  // namespace kelvaro
