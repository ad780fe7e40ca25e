// SPDX-License-Identifier: GPL-3.0-or-later
// Windows virtual-key codes as Linux evdev key codes, for desktops that take
// key codes and apply their own keymap (KWin's fake input). The codes are
// chosen for KWin's default keymap (evdev rules, pc105, us layout): each one
// types the key its virtual-key code names there.
#pragma once

#include <cstdint>

namespace kelvaro::desktop {

// The evdev key code (linux/input-event-codes.h) for a virtual-key code, 0
// when the us keymap has no key that gives it; such keys are not sent.
//  - The keypad digits VK_NUMPAD0..9 give the main-row digits: the keypad's
//    own keys type digits only while Num Lock is on, and the compositor's Num
//    Lock state is not ours to know. VK_DECIMAL gives the keypad's comma key
//    (KEY_KPCOMMA), which is KP_Decimal at every level in the us keymap.
//  - F13..F24 are not sent: the us keymap puts XF86Tools, XF86Launch5, ...
//    on KEY_F13..KEY_F24, not F13..F24.
//  - Neither are VK_CLEAR, VK_SELECT, VK_EXECUTE, VK_SEPARATOR, the IME keys
//    Kana, Junja, Kanji and Mode Change, Browser Refresh and Browser Stop (their keys give
//    other keysyms there), nor the mouse buttons and the codes with no key.
std::uint16_t EvdevKeyForVirtualKey(std::uint8_t virtualKey);

}  // namespace kelvaro::desktop
