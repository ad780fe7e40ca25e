// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/number.h"

#include <limits>

namespace kelvaro {

namespace {

// Parses a signed integer in one pass: blanks, sign, base prefix, then digits. DigitValue maps
// letters beyond F too, and the caller compares the result with its base to find where the number
// ends.
int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

}  // namespace

std::int32_t ParseAutoBase(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == u'0') {
    // Needs a hex digit after the x: "0x1F" gives 31, while "0xg" is read as octal and gives 0.
    if (i + 2 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        DigitValue(text[i + 2]) < 16) {
      base = 16;
      i += 2;
    } else {
      base = 8;
    }
  }
  // Accumulate the magnitude with saturation; 2^31 is the largest magnitude we need.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                      : std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  bool saturated = false;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i]);
    if (d >= base) break;
    // Once the limit is reached, further digits are consumed but no longer multiplied in, so the
    // 64-bit value cannot overflow.
    if (!saturated) {
      value = value * base + d;
      if (value > limit) {
        value = limit;
        saturated = true;
      }
    }
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace kelvaro
