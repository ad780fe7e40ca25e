// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "desktop/virtual_keys.h"

namespace kelvaro::desktop {
namespace {

// Checks the order of the virtual-key table, then spot-checks the lookup against X11 keysyms,
// expecting 0 for codes that have none.
TEST(VirtualKeys, TableIsSortedAndCoversTheUsualKeys) {
  const auto table = VirtualKeyTable();
  // Strictly less, so a duplicate code fails as well as a misplaced one.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].code, table[i].code);
  // Letters expect the lower-case keysym: 0x41 gives XK_a, not XK_A.
  const struct {
    // An int, so a failure prints a number; a std::uint8_t would stream as a character.
    int code;
    std::uint32_t keysym;
  } cases[] = {
      {0x0D, XK_Return},   {0x1B, XK_Escape},      {0x20, XK_space},        {0x41, XK_a},
      {0x5A, XK_z},        {0x30, XK_0},           {0x70, XK_F1},           {0x87, XK_F24},
      {0x25, XK_Left},     {0xA1, XK_Shift_R},     {0xA5, XK_Alt_R},        {0x5B, XK_Super_L},
      {0x60, XK_KP_0},     {0x6B, XK_KP_Add},      {0xBA, XK_semicolon},    {0xDE, XK_apostrophe},
      {0xB3, XF86XK_AudioPlay}, {0xAF, XF86XK_AudioRaiseVolume}, {0x01, 0}, {0x07, 0}, {0xFF, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(KeysymForVirtualKey(static_cast<std::uint8_t>(c.code)), c.keysym) << c.code;
}

}  // namespace
}  // namespace kelvaro::desktop
