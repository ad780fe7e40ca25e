// SPDX-License-Identifier: GPL-3.0-or-later
// The levels of one DMX512 frame, and the sizes every input and window shares.
#pragma once

#include <array>
#include <cstdint>

namespace kelvaro {

inline constexpr int DmxSlots = 512;                     // slots after the start code
inline constexpr std::int32_t DefaultChannelCount = 24;  // slots handed on until a project says otherwise

// Index 0 is the first slot after the start code; slots not received are 0.
using DmxLevels = std::array<std::uint8_t, DmxSlots>;

}  // namespace kelvaro
