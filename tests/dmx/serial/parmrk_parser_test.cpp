// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "dmx/serial/parmrk_parser.h"

namespace kelvaro::dmx::serial {
namespace {

// Writes what the parser finds as text: data in hex, "|" for a break, "!xx" for a bad byte.
class TextSink : public ParmrkParser::Sink {
 public:
  void OnData(std::uint8_t byte) override { text += Hex(byte); }
  void OnBreak() override { text += "|"; }
  void OnBadByte(std::uint8_t byte) override { text += "!" + Hex(byte); }
  std::string text;

 private:
  // Two digits and a space, high half first: 0x5A gives "5A ". The break mark has no space, so a
  // break and then 00 reads "|00 ".
  static std::string Hex(std::uint8_t b) {
    const char* digits = "0123456789ABCDEF";
    return {digits[b >> 4], digits[b & 15], ' '};
  }
};

// Feeds the same raw bytes in different portions and expects the same text each time, so the
// parser has to remember a half-read marker from one Feed to the next.
TEST(ParmrkParser, DecodesMarkersWhereverTheReadsSplitThem) {
  // FF 00 00 is a break, FF 00 and another byte is a bad byte, and FF FF is one data FF. Markers
  // are taken from the left: in FF FF FF 00 00 the first two make data FF and the other three a
  // break.
  const struct {
    const char* name;
    std::vector<std::uint8_t> raw;
    std::string decoded;
  } cases[] = {
      {"frame", {0xFF, 0x00, 0x00, 0x00, 0x10, 0x20}, "|00 10 20 "},
      {"doubled FF is one data byte", {0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x01}, "|00 FF 01 "},
      {"garbage before the first break", {0x12, 0x34, 0xFF, 0x00, 0x00, 0x00, 0x07}, "12 34 |00 07 "},
      {"framing error byte", {0x01, 0xFF, 0x00, 0x55, 0x02}, "01 !55 02 "},
      {"two breaks in a row", {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x05}, "||05 "},
      {"FF followed by something unexpected", {0xFF, 0x41, 0x42}, "FF 41 42 "},
      {"FF FF FF 00 00 is data FF then a break", {0xFF, 0xFF, 0xFF, 0x00, 0x00}, "FF |"},
  };
  for (const auto& c : cases) {
    // Both ends are included, so the first or the second Feed may be empty. In "frame", a split at
    // 2 cuts the break into FF 00 and 00.
    for (std::size_t split = 0; split <= c.raw.size(); ++split) {
      ParmrkParser parser;
      TextSink sink;
      parser.Feed(std::span(c.raw).first(split), sink);
      parser.Feed(std::span(c.raw).subspan(split), sink);
      EXPECT_EQ(sink.text, c.decoded) << c.name << ", split at " << split;
    }
    // One byte per read as well.
    ParmrkParser parser;
    TextSink sink;
    for (const std::uint8_t byte : c.raw) parser.Feed(std::span(&byte, 1), sink);
    EXPECT_EQ(sink.text, c.decoded) << c.name << ", byte by byte";
  }
}

}  // namespace
}  // namespace kelvaro::dmx::serial
