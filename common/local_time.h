// SPDX-License-Identifier: GPL-3.0-or-later
// The local time of a moment, with its offset from UTC, on every platform.
#pragma once

#include <ctime>

namespace kelvaro::common {

struct LocalTime {
  std::tm fields{};
  long utcOffsetSeconds = 0;  // east of UTC positive
};

LocalTime ToLocalTime(std::time_t time);

}  // namespace kelvaro::common
