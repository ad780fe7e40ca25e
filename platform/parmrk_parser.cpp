/*
 * Undoes the marking a tty adds to its input under PARMRK, byte by byte: FF FF is one data byte
 * FF, FF 00 00 a break, and FF 00 41 a bad byte 41.
 */
#include "platform/parmrk_parser.h"

namespace kelvaro::platform {

// state_ outlasts the call, so a sequence split between two reads is still put together.
void ParmrkParser::Feed(std::span<const std::uint8_t> bytes, Sink& sink) {
  for (const std::uint8_t byte : bytes) {
    switch (state_) {
      case State::Data:
        if (byte == 0xFF) {
          state_ = State::Mark;
        } else {
          sink.OnData(byte);
        }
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

}  // namespace kelvaro::platform
