// SPDX-License-Identifier: GPL-3.0-or-later
// The 8-bit code page that untagged strings in project files are read with.
//
// Files written on Windows may hold 8-bit strings in the writer's ANSI code
// page. We read them with the locale's codeset when that is a single-byte one
// (ISO-8859-15, KOI8-R, CP1251, ...); otherwise (UTF-8, other multi-byte
// codesets, plain ASCII of the C/POSIX locale, or a codeset iconv does not
// know) with Windows-1252. A byte with no character becomes U+FFFD, so
// decoding never fails. Each byte decodes on its own, also under the code
// pages with combining marks (CP1255, CP1258): a letter followed by a mark
// gives the two characters, not their precomposed form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace kelvaro::project {

class AnsiCodePage {
 public:
  // The code page for the current locale's codeset (nl_langinfo(CODESET)), so
  // the program should have called setlocale() first.
  static AnsiCodePage ForCurrentLocale();
  // The code page chosen for a locale codeset by the rule above.
  static AnsiCodePage ForCodeset(const char* localeCodeset);
  // Windows-1252 from iconv, or from our own table when iconv lacks it.
  static AnsiCodePage Windows1252();
  // Windows-1252 from our own table, without iconv.
  static AnsiCodePage BuiltInWindows1252();
  // A single-byte codeset known to iconv; nothing for others.
  static std::optional<AnsiCodePage> Load(const char* codeset);

  char16_t Decode(std::uint8_t byte) const { return table_[byte]; }
  std::u16string Decode(std::span<const std::uint8_t> bytes) const;
  // The codeset the table came from, e.g. "WINDOWS-1252".
  const std::string& name() const { return name_; }

 private:
  AnsiCodePage(std::string name, const std::array<char16_t, 256>& table)
      : name_(std::move(name)), table_(table) {}

  std::string name_;
  std::array<char16_t, 256> table_;
};

}  // namespace kelvaro::project
