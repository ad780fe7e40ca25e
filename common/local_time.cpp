// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/local_time.h"

namespace kelvaro::common {

LocalTime ToLocalTime(std::time_t time) {
  LocalTime local;
#ifdef _WIN32
  if (localtime_s(&local.fields, &time) != 0) return local;
  // The same fields read as UTC give the moment shifted by the offset.
  std::tm copy = local.fields;
  const std::time_t shifted = _mkgmtime(&copy);
  if (shifted != static_cast<std::time_t>(-1)) local.utcOffsetSeconds = static_cast<long>(shifted - time);
#else
  localtime_r(&time, &local.fields);
  local.utcOffsetSeconds = local.fields.tm_gmtoff;
#endif
  return local;
}

}  // namespace kelvaro::common
