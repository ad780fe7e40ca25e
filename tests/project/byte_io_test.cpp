// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/byte_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>

namespace kelvaro::project {
namespace {

using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::Le;

// Remembers the size of every write it gets.
class ChunkSink final : public ByteSink {
 public:
  int Write(std::span<const std::uint8_t> bytes) override {
    // Sizes are kept per call because the joined bytes in all no longer show where one write ended
    // and the next began.
    chunks.push_back(bytes.size());
    all.insert(all.end(), bytes.begin(), bytes.end());
    return 0;
  }
  std::vector<std::size_t> chunks;
  std::vector<std::uint8_t> all;
};

// Hands out at most `piece` bytes per read and remembers what was asked.
class TrickleSource final : public ByteSource {
 public:
  TrickleSource(std::vector<std::uint8_t> bytes, std::size_t piece)
      : bytes_(std::move(bytes)), piece_(piece) {}
  IoResult Read(std::span<std::uint8_t> into) override {
    requests.push_back(into.size());
    // The smallest of three limits: the caller's room, piece, and what is left. Once at_ reaches
    // the end this is 0, and the read returns {0, 0}, which means no bytes and no error.
    const std::size_t n = std::min({into.size(), piece_, bytes_.size() - at_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, into.begin());
    at_ += n;
    return {n, 0};
  }
  std::uint64_t Remaining() const override { return bytes_.size() - at_; }
  std::vector<std::size_t> requests;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

TEST(BufferedWriter, FlushesWhenTheNextFieldDoesNotFitAndNeverWritesMoreThanTheBuffer) {
  ChunkSink sink;
  BufferedWriter out(sink);
  const std::vector<std::uint8_t> filler(IoBufferSize - 2, 0x11);
  ASSERT_TRUE(out.Write(filler));
  ASSERT_TRUE(out.WriteU32(0x04030201));  // does not fit in the last 2 bytes
  const std::vector<std::uint8_t> longField(10000, 0x22);
  ASSERT_TRUE(out.Write(longField));
  ASSERT_TRUE(out.Flush());

  EXPECT_EQ(sink.chunks.front(), IoBufferSize - 2);  // the number was not split
  EXPECT_THAT(sink.chunks, Each(Le(IoBufferSize)));
  ASSERT_EQ(sink.all.size(), filler.size() + 4 + longField.size());
  // The slice starts where the filler ends and covers four bytes, so it shows 0x04030201 stored
  // low byte first.
  EXPECT_THAT(std::vector(sink.all.begin() + IoBufferSize - 2, sink.all.begin() + IoBufferSize + 2),
              ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(sink.all.back(), 0x22);
}

TEST(BufferedWriter, KeepsTheFirstFailureAndWritesNothingAfterIt) {
  class FailingSink final : public ByteSink {
   public:
    int Write(std::span<const std::uint8_t>) override {
      ++calls;
      return ENOSPC;
    }
    int calls = 0;
  } sink;
  BufferedWriter out(sink);
  EXPECT_TRUE(out.WriteU32(7));  // only buffered so far
  EXPECT_FALSE(out.Flush());
  EXPECT_FALSE(out.WriteU32(8));
  // The repeated flush has to report the stored failure without going back to the sink; otherwise
  // calls would be 2 below.
  EXPECT_FALSE(out.Flush());
  EXPECT_EQ(out.error(), ENOSPC);
  EXPECT_EQ(sink.calls, 1);
}

TEST(BufferedReader, ReadsFieldsAcrossRefillsFromAShortReadingSource) {
  std::vector<std::uint8_t> bytes(IoBufferSize + 10);
  std::iota(bytes.begin(), bytes.end(), 0);  // byte i holds i mod 256
  // At most three bytes arrive per read, so the reader has to keep asking until a larger field is
  // complete.
  TrickleSource source(bytes, 3);
  BufferedReader in(source);

  std::vector<std::uint8_t> head(IoBufferSize - 1);
  ASSERT_EQ(in.Read(head), ReadStatus::Ok);
  std::uint32_t straddling = 0;  // one byte left in the buffer, three to come
  ASSERT_EQ(in.ReadU32(straddling), ReadStatus::Ok);
  // The four bytes are FF 00 01 02, low byte first. The FF is the byte at index IoBufferSize - 1,
  // so this value relies on IoBufferSize being a multiple of 256.
  EXPECT_EQ(straddling, 0x020100FFu);
  // IoBufferSize + 3 of the IoBufferSize + 10 bytes are consumed. The count has to cover bytes
  // already buffered as well as those still in the source.
  EXPECT_EQ(in.Remaining(), 7u);
  EXPECT_THAT(source.requests, Each(Le(IoBufferSize)));

  std::uint64_t tooLong = 0;
  // Eight bytes are wanted and seven are left, so a partly available field counts as the end.
  EXPECT_EQ(in.ReadU64(tooLong), ReadStatus::End);
}

TEST(BufferedReader, ReportsTheErrnoOfAFailingSource) {
  class BrokenSource final : public ByteSource {
   public:
    IoResult Read(std::span<std::uint8_t>) override { return {0, EIO}; }
    // Claims that data is left, so the failed read cannot pass for a normal end of input.
    std::uint64_t Remaining() const override { return 100; }
  } source;
  BufferedReader in(source);
  std::int32_t value = 0;
  EXPECT_EQ(in.ReadI32(value), ReadStatus::Error);
  EXPECT_EQ(in.error(), EIO);
}

}  // namespace
}  // namespace kelvaro::project
