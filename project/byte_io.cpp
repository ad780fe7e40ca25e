// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/byte_io.h"

#include <algorithm>
#include <cstring>

namespace kelvaro::project {

// Moves bytes between memory or another source or sink and fixed-size fields, with integers stored
// low byte first. BufferedReader gathers each piece in its buffer through Fill before copying it
// out, and the typed reads all go through Read. BufferedWriter collects fields until the buffer
// needs room; what remains at the end reaches the sink only through Flush. Its first error sticks
// and makes later writes fail.
IoResult MemorySource::Read(std::span<std::uint8_t> into) {
  const std::size_t count = std::min(into.size(), bytes_.size() - position_);
  // memcpy must not be given a null pointer even for zero bytes, and an empty span may hold one.
  if (count > 0) std::memcpy(into.data(), bytes_.data() + position_, count);
  position_ += count;
  return {count, 0};
}

int MemorySink::Write(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return 0;
}

// wanted must not exceed the buffer's size, or the room runs out and the result is End; Read keeps
// to this by cutting its pieces.
ReadStatus BufferedReader::Fill(std::size_t wanted) {
  if (end_ - begin_ >= wanted) return ReadStatus::Ok;
  if (begin_ > 0) {
    // Makes room behind the unread bytes: with begin_ 90, end_ 100 and 40 wanted, ten bytes move
    // to the front and reading goes on from 10. The ranges can overlap, hence memmove.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < wanted) {
    // Asks for all the free room, not just what is lacking, so later small fields need no call to
    // the source. A short read simply goes round again.
    const IoResult got = source_.Read(std::span(buffer_).subspan(end_));
    if (got.error != 0) {
      error_ = got.error;
      return ReadStatus::Error;
    }
    if (got.count == 0) return ReadStatus::End;
    end_ += got.count;
  }
  return ReadStatus::Ok;
}

ReadStatus BufferedReader::Read(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const std::size_t piece = std::min(out.size(), buffer_.size());
    // On End or Error the pieces before this one are already copied and consumed; a request that
    // fits the buffer is taken whole or not at all.
    if (const ReadStatus status = Fill(piece); status != ReadStatus::Ok) return status;
    std::memcpy(out.data(), buffer_.data() + begin_, piece);
    begin_ += piece;
    out = out.subspan(piece);
  }
  return ReadStatus::Ok;
}

ReadStatus BufferedReader::ReadU8(std::uint8_t& value) {
  return Read(std::span(&value, 1));
}

ReadStatus BufferedReader::ReadU16(std::uint16_t& value) {
  std::array<std::uint8_t, 2> b{};
  const ReadStatus status = Read(b);
  // The caller's value changes only on success. Bytes 0x34, 0x12 give 0x1234.
  if (status == ReadStatus::Ok) value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  return status;
}

ReadStatus BufferedReader::ReadU32(std::uint32_t& value) {
  std::array<std::uint8_t, 4> b{};
  const ReadStatus status = Read(b);
  if (status == ReadStatus::Ok) {
    value = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  return status;
}

ReadStatus BufferedReader::ReadU64(std::uint64_t& value) {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  ReadStatus status = ReadU32(low);
  if (status == ReadStatus::Ok) status = ReadU32(high);
  // Widened first, since shifting a 32-bit value by 32 is undefined.
  if (status == ReadStatus::Ok) value = (static_cast<std::uint64_t>(high) << 32) | low;
  return status;
}

ReadStatus BufferedReader::ReadI32(std::int32_t& value) {
  std::uint32_t raw = 0;
  const ReadStatus status = ReadU32(raw);
  if (status == ReadStatus::Ok) value = static_cast<std::int32_t>(raw);
  return status;
}

bool BufferedWriter::Flush() {
  if (error_ != 0) return false;
  if (used_ == 0) return true;
  const int error = sink_.Write(std::span(buffer_.data(), used_));
  // Emptied even when the sink failed: those bytes are not tried again.
  used_ = 0;
  return error == 0 || Fail(error);
}

bool BufferedWriter::Fail(int error) {
  // Keeps the first error, and returns false so that callers can pass it straight on.
  if (error_ == 0) error_ = error;
  return false;
}

bool BufferedWriter::Write(std::span<const std::uint8_t> bytes) {
  if (error_ != 0) return false;
  // A field that fits the buffer is not split between two sink writes: with a buffer of 100 and 95
  // used, a field of 8 sends the 95 first and then starts at 0.
  if (bytes.size() <= buffer_.size() && buffer_.size() - used_ < bytes.size() && !Flush()) {
    return false;
  }
  // A field longer than the buffer goes through it piece by piece.
  while (!bytes.empty()) {
    if (used_ == buffer_.size() && !Flush()) return false;
    const std::size_t piece = std::min(bytes.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), piece);
    used_ += piece;
    bytes = bytes.subspan(piece);
  }
  return true;
}

bool BufferedWriter::WriteU8(std::uint8_t value) {
  return Write(std::span(&value, 1));
}

bool BufferedWriter::WriteU16(std::uint16_t value) {
  const std::array<std::uint8_t, 2> b{static_cast<std::uint8_t>(value),
                                      static_cast<std::uint8_t>(value >> 8)};
  return Write(b);
}

bool BufferedWriter::WriteU32(std::uint32_t value) {
  const std::array<std::uint8_t, 4> b{
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return Write(b);
}

bool BufferedWriter::WriteI32(std::int32_t value) {
  // Keeps the bit pattern, so -2 goes out as FE FF FF FF and ReadI32 gets -2 back.
  return WriteU32(static_cast<std::uint32_t>(value));
}

}  // namespace kelvaro::project
