// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/ansi_code_page.h"

#include "project/ansi_code_page_table.h"

namespace kelvaro::project {

// Makes Windows-1252 tables and decodes bytes by looking each one up, so the text has as many
// units as the input has bytes.
AnsiCodePage AnsiCodePage::BuiltInWindows1252() {
  std::array<char16_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<char16_t>(b);
  for (int b = 0x80; b < 0xA0; ++b) table[b] = kWindows1252High[b - 0x80];
  return AnsiCodePage("WINDOWS-1252", table);
}

AnsiCodePage AnsiCodePage::Windows1252() {
  // Two spellings are tried, as a converter may know only one; the built-in table needs neither.
  if (auto page = Load("WINDOWS-1252")) return *page;
  if (auto page = Load("CP1252")) return *page;
  return BuiltInWindows1252();
}

std::u16string AnsiCodePage::Decode(std::span<const std::uint8_t> bytes) const {
  std::u16string text(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = table_[bytes[i]];
  return text;
}

}  // namespace kelvaro::project
