// SPDX-License-Identifier: GPL-3.0-or-later
// The code pages on Linux: iconv's tables, chosen by the locale's codeset.
#include "project/ansi_code_page.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

#include "project/ansi_code_page_table.h"

namespace kelvaro::project {
namespace {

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
      table[b] = kReplacement;
    }
  }
  iconv_close(cd);
  if (!singleByte) return std::nullopt;
  return AnsiCodePage(codeset, table);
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

}  // namespace kelvaro::project
