// SPDX-License-Identifier: GPL-3.0-or-later
// The keymap of Kelvaro's virtual keyboard on Wayland: one key for every keysym
// the virtual-key table can send, so no key ever needs a spare keycode.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kelvaro::desktop {

struct VirtualKeymap {
  // The whole keymap in XKB text form (xkb_keycodes, xkb_types, xkb_compat,
  // xkb_symbols), self-contained: it includes nothing from the system.
  std::string text;
  // Keysym -> evdev key code (XKB keycode minus 8) of the key that has the
  // keysym on its first level.
  std::map<std::uint32_t, std::uint32_t> keyFor;
};

// Builds the keymap. Letters have their capital on the second level and the
// digits and punctuation keys their US shifted sign, so Shift with a key gives
// what it gives on a US keyboard; Shift, Control, Alt and Super set the Shift,
// Control, Mod1 and Mod4 modifiers, Caps Lock locks Lock, Num Lock locks Mod2.
VirtualKeymap BuildVirtualKeymap();

}  // namespace kelvaro::desktop
