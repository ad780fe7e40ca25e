// SPDX-License-Identifier: GPL-3.0-or-later
// USB-DMX512 receivers on Windows: through FTDI's D2XX library when it is
// installed (ftd2xx.dll, loaded at run time), else through the COM port of
// FTDI's virtual-COM-port driver.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dmx/serial/serial_port.h"

namespace kelvaro::dmx::serial {

// The D2XX library, loaded from `dllPath` (by default the system's search for
// ftd2xx.dll). Loaded() tells whether it and every call the receiver needs
// were found.
class D2xxLayer : public SerialLayer {
 public:
  explicit D2xxLayer(const std::wstring& dllPath = L"ftd2xx.dll");
  ~D2xxLayer() override;
  D2xxLayer(const D2xxLayer&) = delete;
  D2xxLayer& operator=(const D2xxLayer&) = delete;

  bool Loaded() const { return api_ != nullptr; }
  bool CountDevices(std::int32_t& count) override;
  std::unique_ptr<SerialPort> Open(int index) override;

  struct Api;

 private:
  void* module_ = nullptr;  // HMODULE
  std::unique_ptr<Api> api_;
};

// COM ports of FTDI's virtual-COM-port driver (the FTDIBUS entries of the
// registry's SERIALCOMM list), or the one port given with --device=COMn.
class ComPortLayer : public SerialLayer {
 public:
  explicit ComPortLayer(std::optional<std::string> device = std::nullopt) : device_(std::move(device)) {}
  bool CountDevices(std::int32_t& count) override;
  std::unique_ptr<SerialPort> Open(int index) override;

 private:
  std::vector<std::wstring> Ports();
  std::optional<std::string> device_;
};

// D2XX when the library is there and --device= names no COM port, else the COM port.
std::unique_ptr<SerialLayer> MakeWindowsSerialLayer(const std::optional<std::string>& device);

}  // namespace kelvaro::dmx::serial
