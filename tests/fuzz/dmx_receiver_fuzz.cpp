// SPDX-License-Identifier: GPL-3.0-or-later
// Line bytes of any kind through the tty byte parser and the receiver's pass:
// nothing may crash, hang or hand on a frame with levels beyond channelCount.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "dmx/usb_dmx_receiver.h"
#include "dmx/serial/simulated_line.h"

namespace {

class CheckingSink : public kelvaro::FrameSink {
 public:
  explicit CheckingSink(kelvaro::UsbDmxReceiver& receiver) : receiver_(receiver) {}
  void HandleFrame(const kelvaro::DmxLevels& levels) override {
    const int n = receiver_.Channels().load();
    for (int i = n; i < kelvaro::DmxSlots; ++i) {
      if (levels[i] != 0) std::abort();
    }
  }

 private:
  kelvaro::UsbDmxReceiver& receiver_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaro;
  if (size < 2) return 0;
  auto line = std::make_shared<dmx::serial::SimulatedLine>();
  dmx::serial::SimulatedLayer layer(line);
  UsbDmxReceiver receiver(layer);
  receiver.failurePause = std::chrono::milliseconds(0);
  receiver.Channels() = 1 + (data[0] | (data[1] << 8)) % DmxSlots;
  receiver.AttachPort(layer.Open(0), std::chrono::milliseconds(1000));
  receiver.SetFrameSink(std::make_shared<CheckingSink>(receiver));
  // The rest is packets of raw tty bytes, each led by its length.
  std::size_t at = 2;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(data[at] % 96 + 1, size - at - 1);
    ++at;
    line->SendRaw(std::span(data + at, length));
    at += length;
  }
  line->SetEndOfInput(true);
  for (int pass = 0; pass < 4096 && line->PendingPackets() > 0; ++pass) receiver.ReceivePass();
  receiver.ReceivePass();  // one more on an empty line: must return, not block
  return 0;
}
