// SPDX-License-Identifier: GPL-3.0-or-later
// USB-DMX512 receivers on the kernel's FTDI USB-serial driver (/dev/ttyUSB*).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dmx/serial/serial_port.h"

namespace kelvaro::dmx::serial {

// The ttys whose driver is ftdi_sio, in device order ("/dev/ttyUSB0", ...).
// sysRoot lets tests point at a fake /sys.
std::vector<std::string> FindFtdiTtys(const std::string& sysRoot = "/sys");

// Where the layer looks; tests point both at folders of their own.
struct TtyPlaces {
  std::string sysRoot = "/sys";
  std::string byIdDir = "/dev/serial/by-id";  // udev's links named after each adapter's serial number
};

// The link in `byIdDir` that leads to `device`, or empty.
std::string FindByIdLink(const std::string& device, const std::string& byIdDir);

class TtySerialLayer : public SerialLayer {
 public:
  // device: a tty to use instead of searching (the --device option).
  explicit TtySerialLayer(std::optional<std::string> device = std::nullopt, TtyPlaces places = {})
      : device_(std::move(device)), places_(std::move(places)) {}
  bool CountDevices(std::int32_t& count) override;
  // Opens interface `index`. When it does not open, the reason (permission,
  // busy, missing) goes to standard error. The port finds its adapter again
  // when it comes back, also under another device name: by its by-id link,
  // else (when the device was searched for) as the first FTDI tty.
  std::unique_ptr<SerialPort> Open(int index) override;
  // Why the last Open failed, or what it could not set (one line each).
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  std::vector<std::string> Devices();
  std::optional<std::string> device_;
  TtyPlaces places_;
  std::vector<std::string> notes_;
};

// One line on why `path` did not open, for an errno of open().
std::string OpenFailureText(const std::string& path, int error);

// Opens one tty for DMX512 reception; nullptr with a reason when it cannot.
// `relocate` (may be empty) says where to look when the device has to be
// opened again after it went away.
std::unique_ptr<SerialPort> OpenTtyPort(const std::string& path, std::string& reason,
                                        std::function<std::string()> relocate = {});

}  // namespace kelvaro::dmx::serial
