// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the byte stream of a tty in PARMRK mode into data bytes and breaks.
//
// With PARMRK set and IGNBRK, BRKINT and IGNPAR clear, the kernel marks a break
// as FF 00 00, a byte received with a framing or parity error as FF 00 b, and
// doubles a data byte FF as FF FF. The parser is resumable: a marker split
// across reads is completed by the next call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvaro::dmx::serial {

class ParmrkParser {
 public:
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void OnData(std::uint8_t byte) = 0;
    // A run of plain data bytes; the default hands them on one by one.
    virtual void OnDataRun(const std::uint8_t* bytes, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) OnData(bytes[i]);
    }
    virtual void OnBreak() = 0;
    // A byte that arrived with a framing or parity error.
    virtual void OnBadByte(std::uint8_t byte) = 0;
  };

  void Feed(std::span<const std::uint8_t> bytes, Sink& sink);
  void Reset() { state_ = State::Data; }

 private:
  enum class State { Data, Mark, MarkZero };
  State state_ = State::Data;
};

}  // namespace kelvaro::dmx::serial
