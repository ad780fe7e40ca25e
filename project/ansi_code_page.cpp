#include "project/ansi_code_page.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

namespace kelvaro::project {
namespace {

constexpr char16_t Replacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; the others are the same as in Latin-1.
// The five unassigned bytes have no character.
constexpr std::array<char16_t, 32> Windows1252High = {
    0x20AC, Replacement, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030,      0x0160, 0x2039, 0x0152, Replacement, 0x017D, Replacement,
    Replacement, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122,      0x0161, 0x203A, 0x0153, Replacement, 0x017E, 0x0178,
};

bool IsAscii(const char* codeset) {
  return std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0 ||
         std::strcmp(codeset, "US-ASCII") == 0;
}

}  // namespace

std::optional<AnsiCodePage> AnsiCodePage::Load(const char* codeset) {
  if (codeset == nullptr || *codeset == '\0') return std::nullopt;
  iconv_t cd = iconv_open("UTF-16LE", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

  std::array<char16_t, 256> table{};
  bool singleByte = true;
  for (int b = 0; b < 256 && singleByte; ++b) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char in = static_cast<char>(b);
    std::array<unsigned char, 8> out{};
    char* inPtr = &in;
    std::size_t inLeft = 1;
    char* outPtr = reinterpret_cast<char*>(out.data());
    std::size_t outLeft = out.size();
    std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    const int error = errno;
    // Stateful code pages (CP1255, CP1258) hold a letter back in case a
    // combining mark follows; the flush writes it out.
    if (done != static_cast<std::size_t>(-1)) done = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    const std::size_t written = out.size() - outLeft;
    if (done != static_cast<std::size_t>(-1) && inLeft == 0 && written == 2) {
      table[b] = static_cast<char16_t>(out[0] | (out[1] << 8));
    } else if (done == static_cast<std::size_t>(-1) && error == EINVAL) {
      singleByte = false;  // the byte starts a longer sequence
    } else {
      table[b] = Replacement;
    }
  }
  iconv_close(cd);
  if (!singleByte) return std::nullopt;
  return AnsiCodePage(codeset, table);
}

AnsiCodePage AnsiCodePage::BuiltInWindows1252() {
  std::array<char16_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<char16_t>(b);
  for (int b = 0x80; b < 0xA0; ++b) table[b] = Windows1252High[b - 0x80];
  return AnsiCodePage("WINDOWS-1252", table);
}

AnsiCodePage AnsiCodePage::Windows1252() {
  if (auto page = Load("WINDOWS-1252")) return *page;
  if (auto page = Load("CP1252")) return *page;
  return BuiltInWindows1252();
}

AnsiCodePage AnsiCodePage::ForCodeset(const char* localeCodeset) {
  if (localeCodeset != nullptr && !IsAscii(localeCodeset)) {
    if (auto page = Load(localeCodeset)) return *page;
  }
  return Windows1252();
}

AnsiCodePage AnsiCodePage::ForCurrentLocale() {
  return ForCodeset(nl_langinfo(CODESET));
}

std::u16string AnsiCodePage::Decode(std::span<const std::uint8_t> bytes) const {
  std::u16string text(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = table_[bytes[i]];
  return text;
}

}  // namespace kelvaro::project
