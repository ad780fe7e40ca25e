// SPDX-License-Identifier: GPL-3.0-or-later
// Counted strings: the form the text fields of a project file are stored in.
//
// Written form (the only one we write): the UTF-16 tag FF FE FF, the length n
// in UTF-16 code units, then n code units little-endian, no terminator. The
// length is one byte when n < 255; FF and 16 bits when n < 65534; otherwise
// FF, FF FF and 32 bits.
//
// Read forms, decided in this order:
//   b < 255                          8-bit string, length b
//   FF w, w = FFFE (the tag)         UTF-16: then b < 255 is the length, or
//                                    FF and a new w that goes on below
//   w < FFFF                         length w
//   FF FF d, d < FFFFFFFF            length d
//   FF FF FFFFFFFF q                 length q; q above 2147483647 is refused
// An 8-bit string's bytes are converted with the ANSI code page; a UTF-16
// string's code units are taken as they are.
#pragma once

#include <string>
#include <string_view>

#include "project/ansi_code_page.h"
#include "project/byte_io.h"

namespace kelvaro::project {

// Reads one counted string into `text`. ReadStatus::End also covers a length
// for which the source does not hold enough bytes: no buffer is taken for it.
ReadStatus ReadCountedString(BufferedReader& in, const AnsiCodePage& codePage,
                             std::u16string& text);

// Writes `text` in the written form. A text of 4294967295 or more code units
// has no such form and fails with EOVERFLOW.
bool WriteCountedString(BufferedWriter& out, std::u16string_view text);

}  // namespace kelvaro::project
