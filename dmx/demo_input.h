// SPDX-License-Identifier: GPL-3.0-or-later
// The demo input: the chase or the sweep played on a simulated line and read
// by the USB receiver, so the whole reception path runs without hardware. It
// owns its line and its chase; Open starts the chase, Stop ends it.
#pragma once

#include <chrono>
#include <memory>

#include "dmx/demo_chase.h"
#include "dmx/serial/simulated_line.h"
#include "dmx/usb_dmx_receiver.h"

namespace kelvaro {

class DemoInput : public UsbDmxReceiver {
 public:
  // `step`: how long each channel of the chase, or each level of the sweep, holds.
  explicit DemoInput(DemoMode mode = DemoMode::Chase, std::chrono::milliseconds step = DefaultStep(DemoMode::Chase));
  ~DemoInput() override;

  static std::chrono::milliseconds DefaultStep(DemoMode mode) {
    return mode == DemoMode::Sweep ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(1500);
  }

  // Starts reception, then the chase.
  OpenResult Open() override;
  // Ends the chase, then reception.
  void Stop() override;

 private:
  DemoInput(std::shared_ptr<dmx::serial::SimulatedLine> line, DemoMode mode, std::chrono::milliseconds step);

  DemoChase chase_;
};

}  // namespace kelvaro
