// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/demo_input.h"

namespace kelvaro {

DemoInput::DemoInput(DemoMode mode, std::chrono::milliseconds step)
    : DemoInput(std::make_shared<dmx::serial::SimulatedLine>(), mode, step) {}

DemoInput::DemoInput(std::shared_ptr<dmx::serial::SimulatedLine> line, DemoMode mode, std::chrono::milliseconds step)
    : UsbDmxReceiver(std::make_unique<dmx::serial::SimulatedLayer>(line), InputChoice::Demo(mode)),
      chase_(line, step, mode) {
  // A simulated line needs no time to settle.
  settlePause = std::chrono::milliseconds(0);
}

DemoInput::~DemoInput() { chase_.Stop(); }

OpenResult DemoInput::Open() {
  const OpenResult result = UsbDmxReceiver::Open();
  if (result.ok()) chase_.Start();
  return result;
}

void DemoInput::Stop() {
  chase_.Stop();
  UsbDmxReceiver::Stop();
}

}  // namespace kelvaro
