// SPDX-License-Identifier: GPL-3.0-or-later
// The code pages on Windows: the system's own tables (MultiByteToWideChar),
// the ANSI code page of the user's system by default.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "project/ansi_code_page.h"
#include "project/ansi_code_page_table.h"

namespace kelvaro::project {
namespace {

// The codesets of Linux locales that Windows has under a number of its own.
struct NamedCodePage {
  const char* name;
  unsigned number;
};
constexpr NamedCodePage kNamed[] = {
    {"ISO-8859-1", 28591}, {"ISO-8859-2", 28592}, {"ISO-8859-3", 28593},  {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595}, {"ISO-8859-6", 28596}, {"ISO-8859-7", 28597},  {"ISO-8859-8", 28598},
    {"ISO-8859-9", 28599}, {"ISO-8859-13", 28603}, {"ISO-8859-15", 28605}, {"KOI8-R", 20866},
    {"KOI8-U", 21866},
};

// "CP1251", "WINDOWS-1251", "1251" -> 1251, a named codeset -> its number; 0 for anything else.
unsigned CodePageNumber(const char* codeset) {
  for (const NamedCodePage& named : kNamed) {
    if (_stricmp(codeset, named.name) == 0) return named.number;
  }
  const char* digits = codeset;
  if (_strnicmp(codeset, "WINDOWS-", 8) == 0) {
    digits += 8;
  } else if (_strnicmp(codeset, "CP", 2) == 0) {
    digits += 2;
  }
  if (*digits == '\0' || std::strlen(digits) > 5 || std::strspn(digits, "0123456789") != std::strlen(digits)) return 0;
  return static_cast<unsigned>(std::strtoul(digits, nullptr, 10));
}

std::optional<AnsiCodePage> Table(unsigned codePage, std::string name,
                                  AnsiCodePage (*make)(std::string, const std::array<char16_t, 256>&)) {
  CPINFO info{};
  if (!GetCPInfo(codePage, &info) || info.MaxCharSize != 1) return std::nullopt;
  const bool windowsOwn = codePage == 874 || (codePage >= 1250 && codePage <= 1258);
  std::array<char16_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    wchar_t out[2] = {};
    // Each byte on its own: a letter and a following combining mark stay two characters.
    const int written = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &in, 1, out, 2);
    table[b] = written == 1 ? static_cast<char16_t>(out[0]) : kReplacement;
    // Windows' own code pages give the bytes they leave unassigned as the C1
    // control of the same number: they have no character.
    if (windowsOwn && out[0] >= 0x80 && out[0] <= 0x9F) table[b] = kReplacement;
  }
  return make(std::move(name), table);
}

}  // namespace

std::optional<AnsiCodePage> AnsiCodePage::Load(const char* codeset) {
  if (codeset == nullptr || *codeset == '\0') return std::nullopt;
  const unsigned number = CodePageNumber(codeset);
  if (number == 0) return std::nullopt;
  return Table(number, codeset, [](std::string name, const std::array<char16_t, 256>& table) {
    return AnsiCodePage(std::move(name), table);
  });
}

AnsiCodePage AnsiCodePage::ForCodeset(const char* localeCodeset) {
  if (auto page = Load(localeCodeset)) return *page;
  return Windows1252();
}

AnsiCodePage AnsiCodePage::ForCurrentLocale() {
  // The system's ANSI code page, when it is a single-byte one (not UTF-8, not
  // one of the East Asian double-byte pages).
  const std::string name = "CP" + std::to_string(GetACP());
  return ForCodeset(name.c_str());
}

}  // namespace kelvaro::project
