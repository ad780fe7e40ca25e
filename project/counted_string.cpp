// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/counted_string.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <vector>

namespace kelvaro::project {
namespace {

// Turns counted strings into UTF-16 text and back. Reading climbs through length fields of one,
// two, four and eight bytes: a field with all bits set leads to the next wider one, and a tag in
// the first 16-bit place switches to UTF-16 and restarts the climb. The step that settles the
// length hands over to ReadText. Writing puts down tag, length and units without testing each
// call, since the writer keeps its first error until the end.
constexpr std::uint8_t ByteMarker = 0xFF;
constexpr std::uint16_t Utf16Tag = 0xFFFE;
constexpr std::uint16_t WordMarker = 0xFFFF;
constexpr std::uint32_t DwordMarker = 0xFFFFFFFF;
constexpr std::uint64_t LargestLength = 2147483647;

// `text` is assigned after a complete read, so a short or failing source leaves it as it was.
// Lengths reach 4294967294 at most, so doubling one fits in 64 bits.
ReadStatus ReadText(BufferedReader& in, const AnsiCodePage& codePage, std::uint64_t length,
                    bool utf16, std::u16string& text) {
  const std::uint64_t byteCount = utf16 ? length * 2 : length;
  if (byteCount > in.Remaining()) return ReadStatus::End;
  try {
    if (utf16) {
      std::u16string units(static_cast<std::size_t>(length), u'\0');
      auto* raw = reinterpret_cast<std::uint8_t*>(units.data());
      const ReadStatus status = in.Read(std::span(raw, static_cast<std::size_t>(byteCount)));
      if (status != ReadStatus::Ok) return status;
      // The units were read straight into the string's memory, which holds them correctly on a
      // little-endian machine. Elsewhere 41 00 arrives as 0x4100 and is swapped to 0x0041.
      if constexpr (std::endian::native == std::endian::big) {
        for (char16_t& unit : units) unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
      }
      text = std::move(units);
    } else {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
      const ReadStatus status = in.Read(bytes);
      if (status != ReadStatus::Ok) return status;
      text = codePage.Decode(bytes);
    }
  } catch (const std::bad_alloc&) {
    return ReadStatus::NoMemory;
  } catch (const std::length_error&) {
    return ReadStatus::NoMemory;
  }
  return ReadStatus::Ok;
}

}  // namespace

ReadStatus ReadCountedString(BufferedReader& in, const AnsiCodePage& codePage,
                             std::u16string& text) {
  std::uint8_t b = 0;
  if (const ReadStatus s = in.ReadU8(b); s != ReadStatus::Ok) return s;
  if (b < ByteMarker) return ReadText(in, codePage, b, false, text);

  bool utf16 = false;
  std::uint16_t w = 0;
  if (const ReadStatus s = in.ReadU16(w); s != ReadStatus::Ok) return s;
  // The bytes FF FE FF 03 give b = FF, w = FFFE, then b = 3: three code units. The second w is not
  // compared with the tag, so FFFE there is a length of 65534.
  if (w == Utf16Tag) {
    utf16 = true;
    if (const ReadStatus s = in.ReadU8(b); s != ReadStatus::Ok) return s;
    if (b < ByteMarker) return ReadText(in, codePage, b, utf16, text);
    if (const ReadStatus s = in.ReadU16(w); s != ReadStatus::Ok) return s;
  }
  if (w < WordMarker) return ReadText(in, codePage, w, utf16, text);

  std::uint32_t d = 0;
  if (const ReadStatus s = in.ReadU32(d); s != ReadStatus::Ok) return s;
  if (d < DwordMarker) return ReadText(in, codePage, d, utf16, text);

  std::uint64_t q = 0;
  if (const ReadStatus s = in.ReadU64(q); s != ReadStatus::Ok) return s;
  if (q > LargestLength) return ReadStatus::BadLength;
  return ReadText(in, codePage, q, utf16, text);
}

bool WriteCountedString(BufferedWriter& out, std::u16string_view text) {
  const std::size_t n = text.size();
  if (n >= DwordMarker) return out.Fail(EOVERFLOW);
  out.WriteU8(ByteMarker);
  out.WriteU16(Utf16Tag);
  if (n < ByteMarker) {
    out.WriteU8(static_cast<std::uint8_t>(n));
  } else if (n < Utf16Tag) {
    out.WriteU8(ByteMarker);
    out.WriteU16(static_cast<std::uint16_t>(n));
  } else {
    // A length of 65534 comes here although 16 bits could hold it, because FFFE is the tag.
    out.WriteU8(ByteMarker);
    out.WriteU16(WordMarker);
    out.WriteU32(static_cast<std::uint32_t>(n));
  }
  // The code units go out little-endian, a piece at a time.
  std::array<std::uint8_t, 512> piece{};
  for (std::size_t i = 0; i < n;) {
    const std::size_t count = std::min(n - i, piece.size() / 2);
    for (std::size_t k = 0; k < count; ++k) {
      piece[2 * k] = static_cast<std::uint8_t>(text[i + k]);
      piece[2 * k + 1] = static_cast<std::uint8_t>(text[i + k] >> 8);
    }
    out.Write(std::span(piece.data(), count * 2));
    // Moves on even when the write failed, so the loop ends; 600 units go as 256, 256 and 88.
    i += count;
  }
  return out.error() == 0;
}

}  // namespace kelvaro::project
