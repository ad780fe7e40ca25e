// USB-DMX512 receivers on the kernel's FTDI USB-serial driver (/dev/ttyUSB*).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/serial.h"

namespace kelvaro::platform {

// The ttys whose driver is ftdi_sio, in device order ("/dev/ttyUSB0", ...).
// sysRoot lets tests point at a fake /sys.
std::vector<std::string> FindFtdiTtys(const std::string& sysRoot = "/sys");

class TtySerialLayer : public SerialLayer {
 public:
  // device: a tty to use instead of searching (the --device option).
  explicit TtySerialLayer(std::optional<std::string> device = std::nullopt) : device_(std::move(device)) {}
  bool CountDevices(std::int32_t& count) override;
  std::unique_ptr<SerialPort> Open(int index) override;
  // Why the last Open failed, or what it could not set (one line each).
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  std::vector<std::string> Devices();
  std::optional<std::string> device_;
  std::vector<std::string> notes_;
};

// Opens one tty for DMX512 reception; nullptr with a reason when it cannot.
std::unique_ptr<SerialPort> OpenTtyPort(const std::string& path, std::string& reason);

}  // namespace kelvaro::platform
