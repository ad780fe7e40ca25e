#include "dmx/dmx_input.h"

#include "platform/latency_trace.h"

namespace kelvaro {

void DmxInput::SetFrameSink(std::shared_ptr<FrameSink> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void DmxInput::SetStateListener(StateListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void DmxInput::Deliver(const DmxLevels& levels) {
  platform::trace::Mark(platform::trace::Point::HandOff);
  std::shared_ptr<FrameSink> sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  // Outside the lock: the sink blocks until the frame has been handled.
  if (sink) sink->HandleFrame(levels);
}

void DmxInput::Report(InputState state) {
  // Under the lock, so a listener being removed is never called afterwards.
  std::lock_guard lock(mutex_);
  if (listener_) listener_(state);
}

}  // namespace kelvaro
