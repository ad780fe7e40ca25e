// SPDX-License-Identifier: GPL-3.0-or-later
// A serial port whose bytes come in as a raw PARMRK stream (from a tty, or
// from the simulated line). Keeps the receive queue, the accumulated line
// errors and the pending line event, which is what the receiver asks about.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dmx/serial/parmrk_parser.h"
#include "dmx/serial/serial_port.h"

namespace kelvaro::dmx::serial {

class StreamPort : public SerialPort, private ParmrkParser::Sink {
 public:
  bool Purge(std::uint32_t mask) override;
  bool SetTimeouts(const SerialTimeouts& timeouts) override;
  bool SetEventMask(std::uint32_t mask) override;
  bool WaitLineEvent(std::uint32_t& events) override;
  bool ClearLineErrors(std::uint32_t& errors, LineStatus& status) override;
  bool ClearBreak() override { return true; }
  bool PurgeReceive() override;
  bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override;

  static constexpr std::uint32_t FrameError = 0x0008;
  static constexpr std::uint32_t OverrunError = 0x0002;

 protected:
  enum class PumpResult { Data, Timeout, Woken, Failed };
  // Waits for more raw bytes until the deadline (or Wake) and appends them.
  virtual PumpResult Pump(std::vector<std::uint8_t>& raw, std::chrono::steady_clock::time_point deadline) = 0;
  // Drops what the device or kernel still holds unread (a purge).
  virtual void DropPending() {}
  // Raw bytes the device holds that were not pumped yet.
  virtual std::uint32_t PendingBytes() { return 0; }

 private:
  void OnData(std::uint8_t byte) override;
  void OnDataRun(const std::uint8_t* bytes, std::size_t count) override;
  std::size_t Queued() const { return queue_.size() - head_; }
  void DropFront(std::size_t count);
  void OnBreak() override;
  void OnBadByte(std::uint8_t byte) override;
  PumpResult PumpOnce(std::chrono::steady_clock::time_point deadline);

  ParmrkParser parser_;
  // The receive queue: bytes from head_ on; the front is dropped by moving
  // head_ and the storage compacted now and then.
  std::vector<std::uint8_t> queue_;
  std::size_t head_ = 0;
  std::size_t sinceBreak_ = 0;       // bytes of the queue that came after the last break
  bool sawBreak_ = false;
  std::uint32_t errors_ = 0;
  bool eventPending_ = false;
  std::uint32_t eventMask_ = 0;
  std::uint32_t readTimeoutMs_ = 0;   // 0: a read returns what is there
  std::vector<std::uint8_t> raw_;
};

}  // namespace kelvaro::dmx::serial
