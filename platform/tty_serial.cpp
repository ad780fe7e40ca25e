/*
 * Drives an FTDI interface through Linux's tty calls. FindFtdiTtys lists the candidates, and
 * OpenTtyPort opens one for exclusive use and hands its descriptor to a TtyPort. Pump waits on the
 * tty and on an eventfd together, so that Wake can end the wait. When poll or read shows the
 * device gone, Lost closes the descriptor and the next Pump tries Reopen, which puts back the last
 * baud rate and framing. The eventfd lives as long as the port, so waking works while the device
 * is away.
 */
#include "platform/tty_serial.h"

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

#include "platform/stream_port.h"
#include "platform/tty_termios.h"

namespace kelvaro::platform {

namespace {

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Asks the FTDI driver to hand over bytes at once instead of every 16 ms.
void AskLowLatency(int fd, const std::string& path) {
  // "/dev/ttyUSB0" gives "ttyUSB0", the name of its sysfs folder. Both requests below are best
  // effort, and a refusal is not reported.
  const std::string name = std::filesystem::path(path).filename();
  std::ofstream timer("/sys/class/tty/" + name + "/device/latency_timer");
  if (timer) timer << "1" << std::flush;
  serial_struct info{};
  if (ioctl(fd, TIOCGSERIAL, &info) == 0) {
    info.flags |= ASYNC_LOW_LATENCY;
    (void)ioctl(fd, TIOCSSERIAL, &info);
  }
}

class TtyPort : public StreamPort {
 public:
  TtyPort(std::string path, int fd) : path_(std::move(path)), fd_(fd) {
    // Non-blocking, so DrainWake cannot hang when the counter is already zero.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~TtyPort() override {
    if (fd_ >= 0) close(fd_);
    if (wake_ >= 0) close(wake_);
  }

  bool Reset() override { return Usable() && tty::Flush(fd_, true, true); }
  bool SetDivisor(std::uint16_t divisor) override {
    if (divisor == 0 || !Usable()) return false;
    // A divisor of 12 gives 250000 baud. The rate is kept for Reopen.
    baud_ = 3000000u / divisor;
    return tty::SetBaud(fd_, baud_);
  }
  bool SetDataCharacteristics(std::uint8_t bits, std::uint8_t stop, std::uint8_t parity) override {
    // Kept even while the device is gone, so Reopen can apply them.
    bits_ = bits;
    stop_ = stop;
    parity_ = parity;
    return Usable() && tty::SetFraming(fd_, bits, stop, parity);
  }
  bool SetFlowControl(std::uint16_t flow, std::uint8_t, std::uint8_t) override {
    return flow == 0 && Usable() && tty::SetNoFlowControl(fd_);
  }
  bool SetRts() override {
    int bits = TIOCM_RTS;
    return Usable() && ioctl(fd_, TIOCMBIS, &bits) == 0;
  }
  bool Purge(std::uint32_t mask) override {
    if (!Usable()) return false;
    StreamPort::Purge(mask);
    if (mask & PurgeTx) tty::Flush(fd_, false, true);
    return true;
  }
  void Wake() override {
    // The eventfd adds these up, so a wake sent before Pump starts waiting is not lost, and
    // several are drained by one read.
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
  }

 protected:
  PumpResult Pump(std::vector<std::uint8_t>& raw, std::chrono::steady_clock::time_point deadline) override {
    if (fd_ < 0 && !Reopen()) {
      // Gone: wait until the deadline (or a wake) before saying so again.
      pollfd wake{wake_, POLLIN, 0};
      // Without a deadline this waits 100 ms, which keeps a caller that tries again from spinning
      // on Reopen.
      if (poll(&wake, 1, TimeoutMs(deadline, 100)) > 0) return DrainWake();
      return PumpResult::Failed;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int ready = poll(fds, 2, TimeoutMs(deadline, -1));
    if (ready < 0) return errno == EINTR ? PumpResult::Timeout : Lost();
    if (ready == 0) return PumpResult::Timeout;
    // A wake goes before data; bytes that are ready stay in the kernel for the next Pump.
    if (fds[1].revents & POLLIN) return DrainWake();
    if (fds[0].revents & (POLLERR | POLLNVAL)) return Lost();
    std::uint8_t buffer[4096];
    const ssize_t count = read(fd_, buffer, sizeof buffer);
    if (count > 0) {
      raw.insert(raw.end(), buffer, buffer + count);
      return PumpResult::Data;
    }
    // poll can report a readiness that read no longer finds; that is no sign of a lost device.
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
    // A passed deadline gives 0, so poll only looks. One 90 s away gives 60000, so Pump can return
    // Timeout before the deadline is reached.
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
  }
  bool Usable() const { return fd_ >= 0; }
  PumpResult DrainWake() {
    std::uint64_t value = 0;
    (void)!read(wake_, &value, sizeof value);
    return PumpResult::Woken;
  }
  PumpResult Lost() {
    // Closing here makes the setters return false and sends the next Pump to Reopen.
    close(fd_);
    fd_ = -1;
    return PumpResult::Failed;
  }
  // The same device back after it was unplugged: open it and set it up again.
  bool Reopen() {
    const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Zero in baud_ or bits_ means never set, and that step is left out.
    if (ioctl(fd, TIOCEXCL) != 0 || !tty::ConfigureRaw(fd) || (baud_ && !tty::SetBaud(fd, baud_)) ||
        (bits_ && !tty::SetFraming(fd, bits_, stop_, parity_)) || !tty::SetNoFlowControl(fd)) {
      close(fd);
      return false;
    }
    int rts = TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIS, &rts);
    AskLowLatency(fd, path_);
    // Taken over only once the settings above have succeeded, so a failed attempt leaves fd_ at -1
    // for the next try.
    fd_ = fd;
    return true;
  }

  std::string path_;
  int fd_ = -1;
  int wake_ = -1;
  unsigned baud_ = 0;
  int bits_ = 0, stop_ = 0, parity_ = 0;
};

}  // namespace

std::vector<std::string> FindFtdiTtys(const std::string& sysRoot) {
  namespace fs = std::filesystem;
  std::vector<std::pair<int, std::string>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysRoot + "/class/tty", ec)) {
    const std::string name = entry.path().filename();
    if (name.rfind("ttyUSB", 0) != 0) continue;
    // The driver link tells FTDI adapters from other USB serial chips, which share the ttyUSB
    // name.
    const fs::path driver = fs::read_symlink(entry.path() / "device" / "driver", ec);
    if (ec || driver.filename() != "ftdi_sio") {
      ec.clear();
      continue;
    }
    // Paired with its number for the sort, since by name ttyUSB10 would come before ttyUSB2.
    found.emplace_back(std::atoi(name.c_str() + 6), "/dev/" + name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [number, path] : found) paths.push_back(std::move(path));
  return paths;
}

std::vector<std::string> TtySerialLayer::Devices() {
  if (device_) return {*device_};
  return FindFtdiTtys();
}

bool TtySerialLayer::CountDevices(std::int32_t& count) {
  count = static_cast<std::int32_t>(Devices().size());
  return true;
}

std::unique_ptr<SerialPort> TtySerialLayer::Open(int index) {
  const auto devices = Devices();
  if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return nullptr;
  std::string reason;
  auto port = OpenTtyPort(devices[index], reason);
  if (!port) notes_.push_back(reason);
  return port;
}

std::unique_ptr<SerialPort> OpenTtyPort(const std::string& path, std::string& reason) {
  // O_NONBLOCK keeps open from waiting for a carrier signal; O_NOCTTY keeps the port from becoming
  // the controlling terminal.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = Errno(path.c_str());
    return nullptr;
  }
  // Nobody else may open the interface while we own it.
  if (ioctl(fd, TIOCEXCL) != 0 || !tty::ConfigureRaw(fd)) {
    // Read before close, which may change errno.
    reason = Errno(path.c_str());
    close(fd);
    return nullptr;
  }
  AskLowLatency(fd, path);
  return std::make_unique<TtyPort>(path, fd);
}

}  // namespace kelvaro::platform
