// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/shift_filter.h"

#include <algorithm>

namespace kelvaro {

bool ShiftFilter::Accept(const std::uint8_t* frame, int n, const DmxLevels& previous) {
  // lit: slots not at 0. shifted: slots that changed last time, or that hold
  // what the previous frame had one slot earlier.
  int lit = 0;
  for (int i = 0; i < n; ++i) lit += frame[i] != 0;
  int shifted = 0;
  for (int i = 0; i + 1 < n; ++i) shifted += changeMap_[i] != 0 || previous[i] == frame[i + 1];
  const int tolerance = std::min(lit / 5 + 1, 6);
  if (shifted >= n - tolerance && lit > 0 && dropCount_ < 4) {
    ++dropCount_;
    return false;
  }
  dropCount_ = 0;
  for (int i = 0; i < n; ++i) changeMap_[i] = previous[i] != frame[i] ? 1 : 0;
  return true;
}

}  // namespace kelvaro
