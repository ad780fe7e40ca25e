// SPDX-License-Identifier: GPL-3.0-or-later
// Windows virtual-key codes and the X keysyms that stand for them on Linux.
#pragma once

#include <cstdint>
#include <span>

namespace kelvaro::desktop {

struct VirtualKey {
  std::uint8_t code;      // Windows virtual-key code
  const char* name;       // its Windows name, e.g. "VK_RETURN"
  const char* meaning;    // what the key is, for people
  std::uint32_t keysym;   // X keysym sent for it; 0 = nothing is sent
  const char* xName;      // the keysym's name, for the help page
};

// Every assigned Windows virtual-key code, ascending.
std::span<const VirtualKey> VirtualKeyTable();

// The table's entry for a code; null for an unassigned one.
const VirtualKey* FindVirtualKey(std::uint8_t code);

// The keysym for a virtual-key code, 0 when it has no equivalent here.
std::uint32_t KeysymForVirtualKey(std::uint8_t code);

}  // namespace kelvaro::desktop
