// SPDX-License-Identifier: GPL-3.0-or-later
// Byte sources and sinks, and the 4096-byte buffers that project files are read
// and written through. All numbers are little-endian and unaligned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvaro::project {

// What one Read of a source gave: a count of bytes (0 = the end), or an errno.
struct IoResult {
  std::size_t count = 0;
  int error = 0;  // non-zero: the read failed with this errno
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to into.size() bytes. A count of 0 with no error means the end.
  virtual IoResult Read(std::span<std::uint8_t> into) = 0;
  // Bytes this source still holds. The reader never allocates for more.
  virtual std::uint64_t Remaining() const = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of the bytes; returns 0 or the errno of the failure.
  virtual int Write(std::span<const std::uint8_t> bytes) = 0;
};

// A source over bytes in memory; the bytes are not copied.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  IoResult Read(std::span<std::uint8_t> into) override;
  std::uint64_t Remaining() const override { return bytes_.size() - position_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// A sink that collects everything written to it.
class MemorySink final : public ByteSink {
 public:
  int Write(std::span<const std::uint8_t> bytes) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

enum class ReadStatus {
  Ok,
  End,        // the source ended before the field was complete
  Error,      // the source failed; BufferedReader::error() has the errno
  BadLength,  // a string's 64-bit length above 2147483647
  NoMemory,   // no buffer could be had for a string
};

inline constexpr std::size_t IoBufferSize = 4096;

// Takes each field from a 4096-byte buffer; when the buffer cannot hold the
// next field, what is left is moved to the front and the buffer is refilled.
class BufferedReader {
 public:
  explicit BufferedReader(ByteSource& source) : source_(source) {}
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  // Fills all of `out`; fields longer than the buffer pass through it in pieces.
  ReadStatus Read(std::span<std::uint8_t> out);
  ReadStatus ReadU8(std::uint8_t& value);
  ReadStatus ReadU16(std::uint16_t& value);
  ReadStatus ReadU32(std::uint32_t& value);
  ReadStatus ReadU64(std::uint64_t& value);
  ReadStatus ReadI32(std::int32_t& value);

  // Bytes not yet taken: what is buffered plus what the source still holds.
  std::uint64_t Remaining() const { return (end_ - begin_) + source_.Remaining(); }
  // The errno of the last ReadStatus::Error.
  int error() const { return error_; }

 private:
  // Makes at least `wanted` (at most the buffer size) bytes available.
  ReadStatus Fill(std::size_t wanted);

  ByteSource& source_;
  std::array<std::uint8_t, IoBufferSize> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  int error_ = 0;
};

// Puts each field into a 4096-byte buffer, which is flushed to the sink when it
// cannot hold the next field. The first failure sticks: later calls do nothing
// and return false.
class BufferedWriter {
 public:
  explicit BufferedWriter(ByteSink& sink) : sink_(sink) {}
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  bool Write(std::span<const std::uint8_t> bytes);
  bool WriteU8(std::uint8_t value);
  bool WriteU16(std::uint16_t value);
  bool WriteU32(std::uint32_t value);
  bool WriteI32(std::int32_t value);
  // Hands what is buffered to the sink.
  bool Flush();
  // Records a failure found by the caller (for example a value that has no form).
  bool Fail(int error);

  // 0, or the errno of the first failure.
  int error() const { return error_; }

 private:
  ByteSink& sink_;
  std::array<std::uint8_t, IoBufferSize> buffer_{};
  std::size_t used_ = 0;
  int error_ = 0;
};

}  // namespace kelvaro::project
