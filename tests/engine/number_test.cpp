// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <limits>

#include "engine/number.h"

namespace kelvaro {
namespace {

TEST(ParseAutoBase, DetectsTheBaseAndStopsAtTheFirstStrangeCharacter) {
  constexpr auto max = std::numeric_limits<std::int32_t>::max();
  constexpr auto min = std::numeric_limits<std::int32_t>::min();
  // A leading 0 means octal: 0512 is 5*64 + 1*8 + 2 = 330, and 08 stops at the 8 and gives 0.
  // Values out of range are held at max or min.
  const struct {
    std::u16string text;
    std::int32_t value;
  } cases[] = {
      {u"5", 5},           {u" 5", 5},        {u"\t 7", 7},        {u"012", 10},
      {u"08", 0},          {u"0512", 330},    {u"010", 8},         {u"0x1FF", 511},
      {u"0X1f", 31},       {u"24abc", 24},    {u"abc", 0},         {u"", 0},
      {u"-1", -1},         {u"+12", 12},      {u"-5", -5},         {u"- 5", 0},
      {u"0x", 0},          {u"0xg", 0},       {u"0x0x1b", 0},      {u"0x1b", 27},
      {u"0x1g", 1},        {u"0xff", 255},    {u"0x100", 256},     {u"2147483647", max},
      {u"2147483648", max}, {u"99999999999999999999", max}, {u"-2147483648", min},
      {u"-2147483649", min}, {u"0xFFFFFFFFFFFF", max}, {u"512", 512}, {u"0", 0},
  };
  for (const auto& c : cases) {
    // The texts are plain ASCII, so narrowing them for the message loses nothing.
    EXPECT_EQ(ParseAutoBase(c.text), c.value) << std::string(c.text.begin(), c.text.end());
  }
}

}  // namespace
}  // namespace kelvaro
