// SPDX-License-Identifier: GPL-3.0-or-later
// The USB-DMX512 interface as the receiver drives it: one open device with the
// configuration calls, the line-event wait, the line-error query and reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace kelvaro::dmx::serial {

// The 12-byte line-status block: status flags, bytes waiting to be read,
// bytes waiting to be sent.
struct LineStatus {
  std::uint32_t flags = 0;
  std::uint32_t inQueue = 0;
  std::uint32_t outQueue = 0;
  friend bool operator==(const LineStatus&, const LineStatus&) = default;
};

inline constexpr std::uint32_t LineErrorBreak = 0x0010;   // a break was received
inline constexpr std::uint32_t LineEventError = 0x0080;   // event mask: line-status errors
inline constexpr std::uint32_t PurgeRx = 0x01;            // Purge(): receive buffer
inline constexpr std::uint32_t PurgeTx = 0x02;            // Purge(): transmit buffer

struct SerialTimeouts {
  std::uint32_t readInterval = 0;
  std::uint32_t readTotalMultiplier = 0;
  std::uint32_t readTotalConstant = 0;  // ms a read may take in all
  std::uint32_t writeTotalMultiplier = 0;
  std::uint32_t writeTotalConstant = 0;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Configuration; each returns false on failure.
  virtual bool Reset() = 0;
  virtual bool SetDivisor(std::uint16_t divisor) = 0;  // baud = 3 000 000 / divisor
  virtual bool SetDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits, std::uint8_t parity) = 0;
  virtual bool SetFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) = 0;
  virtual bool SetRts() = 0;
  virtual bool Purge(std::uint32_t mask) = 0;
  virtual bool SetTimeouts(const SerialTimeouts& timeouts) = 0;
  virtual bool SetEventMask(std::uint32_t mask) = 0;
  // Reception. WaitLineEvent blocks until a masked event (a break) arrives,
  // Wake() is called, or the device fails; false on failure or wake.
  virtual bool WaitLineEvent(std::uint32_t& events) = 0;
  // Returns and clears the accumulated line errors, with the status block.
  virtual bool ClearLineErrors(std::uint32_t& errors, LineStatus& status) = 0;
  virtual bool ClearBreak() = 0;
  // Throws away what was received before the last break.
  virtual bool PurgeReceive() = 0;
  // Reads up to count bytes, returning when all have arrived or the read
  // timeout has passed; false on failure.
  virtual bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) = 0;
  // Makes a blocked WaitLineEvent or Read return soon. Safe from any thread.
  virtual void Wake() = 0;
};

class SerialLayer {
 public:
  virtual ~SerialLayer() = default;
  // Number of attached interfaces; false when it cannot be had.
  virtual bool CountDevices(std::int32_t& count) = 0;
  // Opens interface `index`; nullptr when it does not open.
  virtual std::unique_ptr<SerialPort> Open(int index) = 0;
};

}  // namespace kelvaro::dmx::serial
