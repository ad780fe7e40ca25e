// Where the main window's frames come from: the USB-DMX512 receiver, or the
// network input through OLA. Each hands every frame synchronously to its sink.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dmx/frame_sink.h"
#include "engine/status_texts.h"

namespace kelvaro {

class DmxInput {
 public:
  virtual ~DmxInput() = default;
  // Starts reception. 1 or more: it runs; 0 or below: no source (yet).
  virtual std::int32_t Open() = 0;
  virtual void SetFrameSink(std::shared_ptr<FrameSink> sink) = 0;
  // Clears the levels kept between frames without racing the reception thread.
  virtual void RequestClearLevels() = 0;
  // Slots handed on per frame, 1..512; the rest are 0.
  virtual std::atomic<std::int32_t>& Channels() = 0;
  virtual void Stop() = 0;
  virtual bool WaitStopped(std::chrono::milliseconds limit) = 0;

  // The message boxes start-up shows for Open's result, in order.
  virtual std::vector<std::u16string> OpenMessages(std::int32_t result) const {
    if (result < 1) return {u"Interface USB-DMX512 isn't connected."};
    if (result > 1) return {u"More than one interface USB-DMX512 connected."};
    return {};
  }
  // Status pane 0 at the end of start-up.
  virtual std::u16string StatusAfterOpen(std::int32_t result) const {
    return result >= 1 ? status::Connected : status::Disconnected;
  }
  virtual status::FrameTexts FrameTexts() const { return {}; }
  // Status changes that come without a frame (a server going away). The
  // listener may be called on any thread; nullptr removes it.
  virtual void SetStatusListener(std::function<void(const std::u16string&)> listener) { (void)listener; }
};

}  // namespace kelvaro
