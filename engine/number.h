// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers typed by the user: automatic base detection like C's strtol with base 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvaro {

// Leading blanks and one sign are skipped; "0x"/"0X" selects hexadecimal, a
// leading 0 octal, anything else decimal; conversion stops at the first
// character that is not a digit of that base; no digit gives 0; values beyond
// the signed 32-bit range give the nearest limit.
std::int32_t ParseAutoBase(std::u16string_view text);

}  // namespace kelvaro
