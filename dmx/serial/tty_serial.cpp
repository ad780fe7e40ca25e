// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/serial/tty_serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/log.h"
#include "dmx/serial/stream_port.h"
#include "dmx/serial/tty_termios.h"

namespace kelvaro::dmx::serial {

namespace {

// Opens and sets up a tty for reception; -1 with errno set when it cannot.
int OpenConfigured(const std::string& path) {
  // Non-blocking, so that neither open nor a later read can hang on the line; Pump does its
  // waiting in poll instead.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Nobody else may open the interface while we own it.
  if (ioctl(fd, TIOCEXCL) != 0 || !tty::ConfigureRaw(fd)) {
    // close may overwrite errno, and callers turn it into the message for the user.
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Asks the FTDI driver to hand over bytes at once instead of every 16 ms.
void AskLowLatency(int fd, const std::string& path) {
  const std::string name = std::filesystem::path(path).filename();
  std::ofstream timer("/sys/class/tty/" + name + "/device/latency_timer");
  // Best effort: without the file or the right to write it, reception goes on with the driver's
  // own delay.
  if (timer) timer << "1" << std::flush;
  serial_struct info{};
  if (ioctl(fd, TIOCGSERIAL, &info) == 0) {
    info.flags |= ASYNC_LOW_LATENCY;
    (void)ioctl(fd, TIOCSSERIAL, &info);
  }
}

// Keeps the path and line settings alongside the descriptor, so that an adapter that went away can
// be opened and set up again from inside Pump. While it is gone fd_ is -1, the calls that need the
// device return false and Pump keeps trying to reopen.
class TtyPort : public StreamPort {
 public:
  TtyPort(std::string path, int fd, std::function<std::string()> relocate)
      : path_(std::move(path)), fd_(fd), relocate_(std::move(relocate)) {
    // An eventfd lets Wake() end a poll from another thread; being non-blocking, it can be drained
    // without hanging.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~TtyPort() override {
    if (fd_ >= 0) close(fd_);
    if (wake_ >= 0) close(wake_);
  }

  bool Reset() override { return Usable() && tty::Flush(fd_, true, true); }
  bool SetDivisor(std::uint16_t divisor) override {
    if (divisor == 0 || !Usable()) return false;
    // Divisor 12 gives 3000000 / 12 = 250000 baud, the DMX512 rate; the value is kept for Reopen.
    baud_ = 3000000u / divisor;
    return tty::SetBaud(fd_, baud_);
  }
  bool SetDataCharacteristics(std::uint8_t bits, std::uint8_t stop, std::uint8_t parity) override {
    // Stored before the check, so settings made while the adapter is gone still apply once it is
    // reopened.
    bits_ = bits;
    stop_ = stop;
    parity_ = parity;
    return Usable() && tty::SetFraming(fd_, bits, stop, parity);
  }
  bool SetFlowControl(std::uint16_t flow, std::uint8_t, std::uint8_t) override {
    // Only a request for no flow control can be met; any other value is refused.
    return flow == 0 && Usable() && tty::SetNoFlowControl(fd_);
  }
  bool SetRts() override {
    int bits = TIOCM_RTS;
    return Usable() && ioctl(fd_, TIOCMBIS, &bits) == 0;
  }
  bool Purge(std::uint32_t mask) override {
    if (!Usable()) return false;
    // For PurgeRx the base class empties the queue and parser and reaches the kernel's input
    // through DropPending; output is flushed here.
    StreamPort::Purge(mask);
    if (mask & PurgeTx) tty::Flush(fd_, false, true);
    return true;
  }
  void Wake() override {
    const std::uint64_t one = 1;
    // The eventfd counter adds up, so several wakes before the next Pump are seen as one.
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
  }

 protected:
  PumpResult Pump(std::vector<std::uint8_t>& raw, std::chrono::steady_clock::time_point deadline) override {
    // Reopening is tried on each pump while the adapter is gone, so the caller's retries are what
    // bring it back.
    if (fd_ < 0 && !Reopen()) {
      // Gone: wait until the deadline (or a wake) before saying so again.
      pollfd wake{wake_, POLLIN, 0};
      // Without a deadline the pause is 100 ms, which keeps a caller that retries on failure from
      // spinning.
      if (poll(&wake, 1, TimeoutMs(deadline, 100)) > 0) return DrainWake();
      return PumpResult::Failed;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int ready = poll(fds, 2, TimeoutMs(deadline, -1));
    // A signal is not a lost device: it counts as a timeout and the caller looks at its deadline
    // again.
    if (ready < 0) return errno == EINTR ? PumpResult::Timeout : Lost();
    if (ready == 0) return PumpResult::Timeout;
    // A wake goes before data; unread bytes stay in the kernel for the next pump.
    if (fds[1].revents & POLLIN) return DrainWake();
    if (fds[0].revents & (POLLERR | POLLNVAL)) return Lost();
    std::uint8_t buffer[4096];
    const ssize_t count = read(fd_, buffer, sizeof buffer);
    if (count > 0) {
      raw.insert(raw.end(), buffer, buffer + count);
      return PumpResult::Data;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return PumpResult::Timeout;
    return Lost();  // EIO or end of file: the interface went away
  }
  void DropPending() override {
    if (fd_ >= 0) tty::Flush(fd_, true, false);
  }
  std::uint32_t PendingBytes() override {
    int count = 0;
    if (fd_ >= 0 && ioctl(fd_, FIONREAD, &count) == 0 && count > 0) return static_cast<std::uint32_t>(count);
    return 0;
  }

 private:
  static int TimeoutMs(std::chrono::steady_clock::time_point deadline, int none) {
    if (deadline == std::chrono::steady_clock::time_point::max()) return none;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline already past gives 0, so poll only looks; one 90 s away gives 60000, and the
    // caller goes round again after the early timeout.
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
  }
  bool Usable() const { return fd_ >= 0; }
  PumpResult DrainWake() {
    std::uint64_t value = 0;
    (void)!read(wake_, &value, sizeof value);
    return PumpResult::Woken;
  }
  PumpResult Lost() {
    close(fd_);
    fd_ = -1;
    return PumpResult::Failed;
  }
  // The adapter back after it was unplugged, perhaps under another name:
  // open it and set it up again.
  bool Reopen() {
    std::string path = relocate_ ? relocate_() : path_;
    // An empty answer from relocate falls back to the last known name.
    if (path.empty()) path = path_;
    const int fd = OpenConfigured(path);
    if (fd < 0) {
      // Said once for each new reason, not on every try.
      const std::string text = OpenFailureText(path, errno);
      if (text != lastFailure_) common::Log("%s", text.c_str());
      lastFailure_ = text;
      return false;
    }
    // A zero means that setting was never made, so it is left out.
    if ((baud_ && !tty::SetBaud(fd, baud_)) || (bits_ && !tty::SetFraming(fd, bits_, stop_, parity_)) ||
        !tty::SetNoFlowControl(fd)) {
      close(fd);
      return false;
    }
    lastFailure_.clear();
    if (path != path_) common::Log("the interface is back as %s", path.c_str());
    path_ = path;
    int rts = TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIS, &rts);
    AskLowLatency(fd, path_);
    // Set last, so a port only half set up never counts as usable.
    fd_ = fd;
    return true;
  }

  std::string path_;
  int fd_ = -1;
  std::function<std::string()> relocate_;
  std::string lastFailure_;
  int wake_ = -1;
  unsigned baud_ = 0;
  int bits_ = 0, stop_ = 0, parity_ = 0;
};

}  // namespace

std::vector<std::string> FindFtdiTtys(const std::string& sysRoot) {
  namespace fs = std::filesystem;
  std::vector<std::pair<int, std::string>> found;
  std::error_code ec;
  // With the error code a missing folder gives an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(sysRoot + "/class/tty", ec)) {
    const std::string name = entry.path().filename();
    if (name.rfind("ttyUSB", 0) != 0) continue;
    const fs::path driver = fs::read_symlink(entry.path() / "device" / "driver", ec);
    if (ec || driver.filename() != "ftdi_sio") {
      ec.clear();
      continue;
    }
    // Sorting on the number puts ttyUSB2 before ttyUSB10, which plain text order would not.
    found.emplace_back(std::atoi(name.c_str() + 6), "/dev/" + name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [number, path] : found) paths.push_back(std::move(path));
  return paths;
}

std::string FindByIdLink(const std::string& device, const std::string& byIdDir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = fs::canonical(device, ec);
  if (ec) return {};
  for (const auto& entry : fs::directory_iterator(byIdDir, ec)) {
    std::error_code linkError;
    if (!entry.is_symlink(linkError)) continue;
    // Both sides are resolved to the real device node; a dangling link yields an error and is
    // passed over.
    if (fs::canonical(entry.path(), linkError) == target && !linkError) return entry.path().string();
  }
  return {};
}

std::string OpenFailureText(const std::string& path, int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "cannot open " + path +
             ": permission denied; add your user to the dialout group (sudo adduser $USER dialout), then log in "
             "again";
    case EBUSY:
      return "cannot open " + path + ": busy, another program holds it (a serial terminal, OLA's FTDI plugin?)";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "cannot open " + path + ": missing, the interface is not plugged in";
    default:
      return "cannot open " + path + ": " + std::strerror(error);
  }
}

std::vector<std::string> TtySerialLayer::Devices() {
  // A given device counts as present without a look at the disk; whether it is there shows in
  // Open.
  if (device_) return {*device_};
  return FindFtdiTtys(places_.sysRoot);
}

bool TtySerialLayer::CountDevices(std::int32_t& count) {
  count = static_cast<std::int32_t>(Devices().size());
  return true;
}

std::unique_ptr<SerialPort> TtySerialLayer::Open(int index) {
  // Listed afresh, so an index from an earlier count may by now name another adapter or none.
  const auto devices = Devices();
  if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return nullptr;
  const std::string& path = devices[static_cast<std::size_t>(index)];
  // The same adapter is found again by its serial number, whatever name it comes back under.
  const std::string byId = FindByIdLink(path, places_.byIdDir);
  const bool searched = !device_;
  // The lambda goes with the port, so it holds copies and needs nothing from the layer.
  const TtyPlaces places = places_;
  auto relocate = [byId, searched, path, places]() -> std::string {
    std::error_code ec;
    if (!byId.empty() && std::filesystem::exists(byId, ec)) return std::filesystem::canonical(byId, ec).string();
    // A device named by the user is not swapped for some other FTDI adapter.
    if (searched) {
      const auto ttys = FindFtdiTtys(places.sysRoot);
      if (!ttys.empty()) return ttys.front();
    }
    return path;
  };
  std::string reason;
  auto port = OpenTtyPort(path, reason, relocate);
  if (!port) {
    notes_.push_back(reason);
    common::Log("%s", reason.c_str());
  }
  return port;
}

std::unique_ptr<SerialPort> OpenTtyPort(const std::string& path, std::string& reason,
                                        std::function<std::string()> relocate) {
  const int fd = OpenConfigured(path);
  if (fd < 0) {
    reason = OpenFailureText(path, errno);
    return nullptr;
  }
  AskLowLatency(fd, path);
  return std::make_unique<TtyPort>(path, fd, std::move(relocate));
}

}  // namespace kelvaro::dmx::serial
