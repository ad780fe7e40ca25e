// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kelvaro::common {

void Log(const char* format, ...) {
  std::string line(kLogPrefix);
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs a copy taken before it.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    const std::size_t start = line.size();
    // One byte extra for vsnprintf's terminating null, which the newline then overwrites: "abc"
    // adds four bytes.
    line.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(line.data() + start, static_cast<std::size_t>(length) + 1, format, again);
    line.back() = '\n';
  } else {
    // Empty text (0) or a formatting error (negative) leaves the prefix alone.
    line += '\n';
  }
  va_end(again);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kelvaro::common
