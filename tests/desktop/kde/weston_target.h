// SPDX-License-Identifier: GPL-3.0-or-later
// A real target window on KWin for key-injection tests and the bench: a
// weston-terminal (foot exits at once under the virtual KWin) whose reader
// sets the window title with an OSC sequence (see TerminalTarget).
#pragma once

#include <string>

#include "terminal_target.h"

namespace kelvaro::test {

class WestonTarget : public TerminalTarget {
 public:
  // Starts `weston-terminal --shell=SCRIPT`; the script titles the window.
  explicit WestonTarget(std::string title);
  // weston-terminal's app id.
  static constexpr const char* kAppId = "org.freedesktop.weston.wayland-terminal";
};

}  // namespace kelvaro::test
