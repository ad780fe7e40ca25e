// SPDX-License-Identifier: GPL-3.0-or-later
// Frames that look like the previous one moved one slot later are a known
// fault of these interfaces (a slot lost at the frame start). The filter drops
// them, at most four in a row, so a real change still gets through.
#pragma once

#include <array>
#include <cstdint>

#include "dmx/dmx_levels.h"

namespace kelvaro {

class ShiftFilter {
 public:
  // Decides on `frame` (its first n slots, 1 <= n <= 512) against the last
  // accepted levels. True: accept it (the filter remembers which slots
  // changed); false: drop it.
  bool Accept(const std::uint8_t* frame, int n, const DmxLevels& previous);
  // Frames dropped in a row so far.
  int DropsInARow() const { return dropCount_; }

 private:
  std::array<std::uint8_t, DmxSlots> changeMap_{};  // 1 where the last accepted frame changed a slot
  int dropCount_ = 0;
};

}  // namespace kelvaro
