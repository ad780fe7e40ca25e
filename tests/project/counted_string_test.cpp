// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/counted_string.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "project_test_support.h"

// The size of the largest allocation while `watchAllocations` is set, so a test
// can show that a length the file cannot hold never turns into a buffer.
namespace {
std::atomic<bool> watchAllocations{false};
// Set back to 0 before each watched call, so the value belongs to that call alone. Both atomics
// are constant-initialized and therefore usable by allocations that happen during static
// initialization.
std::atomic<std::size_t> largestAllocation{0};
}  // namespace

// free() is right here: these replace the global operators, and new uses malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (watchAllocations.load(std::memory_order_relaxed) && size > largestAllocation.load()) {
    largestAllocation.store(size);
  }
  // malloc(0) may return null, which would be mistaken for exhausted memory here, so a request for
  // 0 bytes becomes one for 1 byte. The default operator new[] calls this operator too, so array
  // allocations are measured as well.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kelvaro::project {
namespace {

using testing::Bytes;
using testing::FileBuilder;
using testing::LocaleGuard;
using ::testing::ElementsAreArray;

const AnsiCodePage& Cp1252() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for all tests.
  static const AnsiCodePage page = AnsiCodePage::Windows1252();
  return page;
}

Bytes Encode(std::u16string_view text) {
  MemorySink sink;
  BufferedWriter out(sink);
  EXPECT_TRUE(WriteCountedString(out, text));
  // The writer buffers, so without this flush the sink could still lack some or all of the encoded
  // bytes.
  EXPECT_TRUE(out.Flush());
  return sink.bytes();
}

// Reads one counted string and then checks that exactly the sentinel byte is left.
ReadStatus DecodeThenSentinel(Bytes bytes, std::u16string& text) {
  // The parameter is a copy, so the caller's bytes stay as they were. A reader that takes one byte
  // too many or too few would miss this marker or leave something behind it.
  bytes.push_back(0x5A);
  MemorySource source(bytes);
  BufferedReader in(source);
  const ReadStatus status = ReadCountedString(in, Cp1252(), text);
  // After a failure the read position means nothing, so only the status goes back. The checks are
  // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value.
  if (status == ReadStatus::Ok) {
    std::uint8_t sentinel = 0;
    EXPECT_EQ(in.ReadU8(sentinel), ReadStatus::Ok);
    EXPECT_EQ(sentinel, 0x5A);
    EXPECT_EQ(in.Remaining(), 0u);
  }
  return status;
}

std::u16string Units(std::size_t n) {
  std::u16string text(n, u'x');
  // Values run from 0x41 to 0x2FC. From index 191 on (0x41 + 191 = 0x100) the high byte is no
  // longer zero, so swapped or dropped bytes show up, and no unit falls in the surrogate range.
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(0x41 + i % 700);
  return text;
}

// A text length in units and the exact bytes expected in front of the text: the tag FF FE FF, then
// the length field.
struct WrittenCase {
  std::size_t units;
  Bytes prefix;
};

TEST(CountedStringWriter, UsesTheTaggedFormWithTheShortestLengthField) {
  // The lengths sit on both sides of each switch. One byte holds up to 254, since FF announces a
  // 16-bit field; that field is used up to 65533, and from 65534 on FF FF announces 32 bits. For
  // example, 70000 is 0x00011170 and is stored as 70 11 01 00.
  const WrittenCase cases[] = {
      {0, {0xFF, 0xFE, 0xFF, 0x00}},
      {254, {0xFF, 0xFE, 0xFF, 0xFE}},
      {255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
      {65533, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const WrittenCase& c : cases) {
    SCOPED_TRACE(c.units);
    const std::u16string text = Units(c.units);
    const Bytes bytes = Encode(text);
    // The length field counts units, not bytes: 254 units give 4 + 508 = 512 bytes.
    ASSERT_EQ(bytes.size(), c.prefix.size() + 2 * c.units);
    EXPECT_THAT(Bytes(bytes.begin(), bytes.begin() + c.prefix.size()), ElementsAreArray(c.prefix));
    // With no units there is no byte after the prefix, and these lookups would run past the end.
    if (c.units > 0) {  // the text follows as UTF-16LE
      EXPECT_EQ(bytes[c.prefix.size()], 0x41);
      EXPECT_EQ(bytes[c.prefix.size() + 1], 0x00);
    }
    std::u16string back;
    ASSERT_EQ(DecodeThenSentinel(bytes, back), ReadStatus::Ok);
    EXPECT_EQ(back, text);
  }
  EXPECT_THAT(Encode(u"ab"), ElementsAreArray({0xFF, 0xFE, 0xFF, 0x02, 0x61, 0x00, 0x62, 0x00}));
}

struct ReadCase {
  const char* form;
  Bytes bytes;
  std::u16string text;
};

TEST(CountedStringReader, AcceptsEveryLengthFormOfBoth8BitAndUtf16Strings) {
  // A length field with all bits set passes on to the next wider one: FF, then FFFF, then
  // FFFFFFFF, then 64 bits. The same chain starts afresh after the tag. Small lengths in wide
  // fields are accepted too, although the writer picks the shortest. Byte 0x81 has no character in
  // Windows-1252 and becomes U+FFFD.
  const ReadCase cases[] = {
      {"8-bit, empty", FileBuilder().U8(0).bytes(), u""},
      {"8-bit, byte length", FileBuilder().Narrow("abc").bytes(), u"abc"},
      {"8-bit, 16-bit length", FileBuilder().U8(0xFF).U16(3).Chars("abc").bytes(), u"abc"},
      {"8-bit, 32-bit length", FileBuilder().U8(0xFF).U16(0xFFFF).U32(3).Chars("abc").bytes(), u"abc"},
      {"8-bit, 64-bit length",
       FileBuilder().U8(0xFF).U16(0xFFFF).U32(0xFFFFFFFF).U64(3).Chars("abc").bytes(), u"abc"},
      {"8-bit, Windows-1252", FileBuilder().Narrow("\x80\xE9\x81\x9F").bytes(), u"\u20AC\u00E9\uFFFD\u0178"},
      {"UTF-16, byte length", FileBuilder().Tagged(u"\u4E2D\u00E9").bytes(), u"\u4E2D\u00E9"},
      {"UTF-16, 16-bit length", FileBuilder().Raw({0xFF, 0xFE, 0xFF, 0xFF}).U16(2).U16(0x4E2D).U16(0x41).bytes(),
       u"\u4E2DA"},
      {"UTF-16, 32-bit length",
       FileBuilder().Raw({0xFF, 0xFE, 0xFF, 0xFF}).U16(0xFFFF).U32(1).U16(0x20AC).bytes(), u"\u20AC"},
      {"UTF-16, 64-bit length",
       FileBuilder().Raw({0xFF, 0xFE, 0xFF, 0xFF}).U16(0xFFFF).U32(0xFFFFFFFF).U64(1).U16(0x42).bytes(), u"B"},
      {"UTF-16, surrogates kept as they are",
       FileBuilder().Raw({0xFF, 0xFE, 0xFF, 0x03}).U16(0xD83D).U16(0xDE00).U16(0xDC00).bytes(),
       u"\xD83D\xDE00\xDC00"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.form);
    // Starts non-empty to show that a successful read replaces the old text instead of appending
    // to it.
    std::u16string text = u"previous";
    ASSERT_EQ(DecodeThenSentinel(c.bytes, text), ReadStatus::Ok);
    EXPECT_EQ(text, c.text);
  }
}

TEST(CountedStringReader, Reads65534UnitsInThe16BitAndThe32BitForm) {
  const std::u16string text = Units(65534);
  FileBuilder word;
  // 65534 is 0xFFFE, which counts as a real length in this field after the tag; only 0xFFFF moves
  // on to 32 bits. The writer uses the 32-bit form for this length, so the round-trip test does
  // not reach this one.
  word.Raw({0xFF, 0xFE, 0xFF, 0xFF}).U16(65534);
  FileBuilder dword;
  dword.Raw({0xFF, 0xFE, 0xFF, 0xFF}).U16(0xFFFF).U32(65534);
  // Pointers, so that the units are appended to the two builders themselves and not to copies.
  for (FileBuilder* form : {&word, &dword}) {
    for (char16_t unit : text) form->U16(unit);
    std::u16string back;
    ASSERT_EQ(DecodeThenSentinel(form->bytes(), back), ReadStatus::Ok);
    EXPECT_EQ(back, text);
  }
}

struct BadCase {
  const char* what;
  Bytes bytes;
  ReadStatus status;
};

TEST(CountedStringReader, RefusesLengthsTheFileCannotHoldWithoutAllocatingForThem) {
  // End means that the data stops before the string does; BadLength means that the length itself
  // is refused. The border is 2147483647: that value is still compared with the bytes present and
  // gives End, while 2147483648 gives BadLength however much data there is.
  const BadCase cases[] = {
      {"nothing at all", {}, ReadStatus::End},
      {"tag cut short", {0xFF, 0xFE}, ReadStatus::End},
      {"32-bit length cut short", {0xFF, 0xFF, 0xFF, 0x01, 0x00}, ReadStatus::End},
      {"8-bit text shorter than its length", FileBuilder().U8(5).Chars("abcd").bytes(), ReadStatus::End},
      {"UTF-16 text shorter than its length", FileBuilder().Raw({0xFF, 0xFE, 0xFF, 0x03, 0x61, 0x00, 0x62, 0x00, 0x63}).bytes(),
       ReadStatus::End},
      {"8-bit 32-bit length near 4 GB",
       FileBuilder().U8(0xFF).U16(0xFFFF).U32(0xFFFFFFFE).Chars("some text").bytes(), ReadStatus::End},
      {"UTF-16 32-bit length near 4 GB",
       FileBuilder().Raw({0xFF, 0xFE, 0xFF, 0xFF}).U16(0xFFFF).U32(0xFFFFFFFE).Chars("some text").bytes(),
       ReadStatus::End},
      {"64-bit length at the limit",
       FileBuilder().U8(0xFF).U16(0xFFFF).U32(0xFFFFFFFF).U64(2147483647).Chars("abc").bytes(), ReadStatus::End},
      {"64-bit length past the limit",
       FileBuilder().U8(0xFF).U16(0xFFFF).U32(0xFFFFFFFF).U64(2147483648).Chars("abc").bytes(),
       ReadStatus::BadLength},
      {"UTF-16 64-bit length past the limit",
       FileBuilder().Raw({0xFF, 0xFE, 0xFF, 0xFF}).U16(0xFFFF).U32(0xFFFFFFFF).U64(~0ull).bytes(),
       ReadStatus::BadLength},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(c.bytes);
    BufferedReader in(source);
    std::u16string text = u"kept";
    // The peak is cleared before watching starts, and watching stops right after the call. The
    // source, the reader and the test's own checks therefore stay outside the measurement.
    largestAllocation = 0;
    watchAllocations = true;
    const ReadStatus status = ReadCountedString(in, Cp1252(), text);
    watchAllocations = false;
    EXPECT_EQ(status, c.status);
    // A failed read leaves the caller's string as it was.
    EXPECT_EQ(text, u"kept");
    // Some small allocations are allowed; a buffer sized from one of the huge lengths would go far
    // beyond this.
    EXPECT_LT(largestAllocation.load(), 4096u);
  }
}

struct CodesetCase {
  const char* localeCodeset;
  const char* chosen;
  std::uint8_t byte;
  char16_t decoded;
};

TEST(AnsiCodePage, UsesASingleByteLocaleCodesetAndOtherwiseWindows1252) {
  // UTF-8 and EUC-JP are multi-byte, ANSI_X3.4-1968 is plain ASCII with nothing above 0x7F, and
  // the last name does not exist, so all four fall back. The bytes lie above 0x7F, where code
  // pages differ.
  const CodesetCase cases[] = {
      {"ISO-8859-15", "ISO-8859-15", 0xA4, u'\u20AC'},
      {"KOI8-R", "KOI8-R", 0xC1, u'\u0430'},
      {"UTF-8", "WINDOWS-1252", 0x80, u'\u20AC'},
      {"EUC-JP", "WINDOWS-1252", 0xE9, u'\u00E9'},
      {"ANSI_X3.4-1968", "WINDOWS-1252", 0x80, u'\u20AC'},
      {"NO-SUCH-CODESET", "WINDOWS-1252", 0x8D, u'\uFFFD'},
  };
  for (const CodesetCase& c : cases) {
    SCOPED_TRACE(c.localeCodeset);
    const AnsiCodePage page = AnsiCodePage::ForCodeset(c.localeCodeset);
    EXPECT_EQ(page.name(), c.chosen);
    EXPECT_EQ(page.Decode(c.byte), c.decoded);
    EXPECT_EQ(page.Decode(std::uint8_t{'A'}), u'A');
  }
}

// Linux locales; Windows reads its ANSI code page instead.
#ifndef _WIN32
TEST(AnsiCodePage, FallsBackToWindows1252UnderTheCAndUtf8Locales) {
  for (const char* locale : {"C", "C.UTF-8"}) {
    LocaleGuard guard(locale);
    // If the locale cannot be set, the checks below would test some other locale, so the test
    // stops here.
    ASSERT_TRUE(guard.active()) << locale;
    const AnsiCodePage page = AnsiCodePage::ForCurrentLocale();
    EXPECT_EQ(page.name(), "WINDOWS-1252") << locale;
    const std::uint8_t bytes[] = {0x80, 0xE9};
    EXPECT_EQ(page.Decode(bytes), u"\u20AC\u00E9") << locale;
  }
}
#endif

// Single bytes with their expected characters, plus a whole name to decode in one go.
struct StatefulCase {
  const char* codeset;
  std::vector<std::pair<std::uint8_t, char16_t>> letters;
  Bytes name;
  std::u16string decodedName;
};

// glibc's CP1255 and CP1258 hold a letter back until they know whether a
// combining mark follows; every such letter must still be in the table.
TEST(AnsiCodePage, CodePagesThatHoldLettersBackStillDecodeEveryLetter) {
  const StatefulCase cases[] = {
      {"CP1255",
       {{0xE0, u'\u05D0'}, {0xFA, u'\u05EA'}, {0xA4, u'\u20AA'}, {0xC8, u'\u05B8'}},
       {0xF9, 0xEC, 0xE5, 0xED, ' ', '2'},
       u"\u05E9\u05DC\u05D5\u05DD 2"},
      {"CP1258",
       {{0xC3, u'\u0102'}, {0xE0, u'\u00E0'}, {0xD5, u'\u01A0'}, {0xF0, u'\u0111'}, {0xCC, u'\u0300'}},
       {0xD0, 0xE0, ' ', 'N', 0xE3, 'n', 'g'},
       u"\u0110\u00E0 N\u0103ng"},
  };
  for (const StatefulCase& c : cases) {
    SCOPED_TRACE(c.codeset);
    const AnsiCodePage page = AnsiCodePage::ForCodeset(c.codeset);  // as for such a locale
    // Without this, a fallback to Windows-1252 would show up only as a list of puzzling letter
    // mismatches.
    ASSERT_EQ(page.name(), c.codeset);
    for (int b = 0x20; b < 0x7F; ++b) {
      EXPECT_EQ(page.Decode(static_cast<std::uint8_t>(b)), static_cast<char16_t>(b)) << "byte " << b;
    }
    for (const auto& [byte, letter] : c.letters) {
      EXPECT_EQ(page.Decode(byte), letter) << "byte " << int{byte};
    }
    // Each byte gives exactly one unit, with no composing across bytes: the 7 bytes of the CP1258
    // name become 7 units.
    EXPECT_EQ(page.Decode(c.name), c.decodedName);
  }
}

TEST(AnsiCodePage, OurWindows1252TableMatchesIconv) {
  const std::optional<AnsiCodePage> iconv = AnsiCodePage::Load("WINDOWS-1252");
  ASSERT_TRUE(iconv.has_value());
  const AnsiCodePage builtIn = AnsiCodePage::BuiltInWindows1252();
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end. Bytes without a character are compared too, so both tables must treat them alike.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(builtIn.Decode(static_cast<std::uint8_t>(b)), iconv->Decode(static_cast<std::uint8_t>(b)))
        << "byte " << b;
  }
}

}  // namespace
}  // namespace kelvaro::project
