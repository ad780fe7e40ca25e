// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own lines on standard error, for whoever started it from a
// terminal or reads the session's journal: a backend or an input saying what it
// did or why it could not. Not for the user's eyes in the program: boxes, the
// status bar and window titles take their words from ui/status_texts.
#pragma once

#include <string_view>

// printf's checks of the arguments (MinGW's C++ runtime formats as GNU does).
#if defined(__MINGW32__)
#define KELVARO_PRINTF_LIKE(formatIndex, firstArgument) __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#else
#define KELVARO_PRINTF_LIKE(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#endif

namespace kelvaro::common {

// The prefix of every line, the program's name.
inline constexpr std::string_view kLogPrefix = "kelvaro: ";

// Writes "kelvaro: " and the formatted text as one line (the newline is
// added) to standard error, in one write, so lines from two threads do not
// mix. Any thread may call it.
void Log(const char* format, ...) KELVARO_PRINTF_LIKE(1, 2);

}  // namespace kelvaro::common
