// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/serial/parmrk_parser.h"

#include <cstring>

namespace kelvaro::dmx::serial {

void ParmrkParser::Feed(std::span<const std::uint8_t> bytes, Sink& sink) {
  const std::uint8_t* at = bytes.data();
  const std::uint8_t* const end = at + bytes.size();
  while (at < end) {
    if (state_ == State::Data) {
      // Plain data up to the next FF goes on in one run.
      const auto* mark = static_cast<const std::uint8_t*>(std::memchr(at, 0xFF, static_cast<std::size_t>(end - at)));
      const std::uint8_t* const runEnd = mark ? mark : end;
      if (runEnd > at) sink.OnDataRun(at, static_cast<std::size_t>(runEnd - at));
      if (!mark) return;
      state_ = State::Mark;
      // Steps over the FF. If it was the last byte, the loop ends with state_ at Mark and the
      // first byte of the next call decides what it meant.
      at = mark + 1;
      continue;
    }
    const std::uint8_t byte = *at++;
    switch (state_) {
      case State::Data:
        break;
      case State::Mark:
        if (byte == 0xFF) {
          sink.OnData(0xFF);
          state_ = State::Data;
        } else if (byte == 0x00) {
          state_ = State::MarkZero;
        } else {
          // Not a marker the kernel writes; keep both bytes as data.
          sink.OnData(0xFF);
          sink.OnData(byte);
          state_ = State::Data;
        }
        break;
      case State::MarkZero:
        // The third byte decides: FF 00 00 is a break, FF 00 41 hands on 41 as a bad byte.
        if (byte == 0x00) {
          sink.OnBreak();
        } else {
          sink.OnBadByte(byte);
        }
        state_ = State::Data;
        break;
    }
  }
}

}  // namespace kelvaro::dmx::serial
