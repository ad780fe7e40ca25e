// SPDX-License-Identifier: GPL-3.0-or-later
// Keys pressed in Kelvaro's own windows as the Windows virtual-key codes the
// key list stores, so a recorded key is the code one would type in hex.
#pragma once

#include <QString>
#include <Qt>
#include <cstdint>

namespace kelvaro::ui {

// The virtual-key code for a Qt key (with its modifiers, of which only the
// keypad flag matters); 0 when it has none. Shifted characters of a US
// keyboard give their key's code ("!" is the 1 key).
std::uint8_t VirtualKeyForQtKey(int key, Qt::KeyboardModifiers modifiers);

// The key's name for people ("Enter", "Letter A"); empty for an unassigned code.
QString VirtualKeyName(std::uint8_t code);

}  // namespace kelvaro::ui
