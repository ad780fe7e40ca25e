// SPDX-License-Identifier: GPL-3.0-or-later
#include "weston_target.h"

#include <sys/stat.h>

#include <fstream>

namespace kelvaro::test {

// Runs a generated reader script as weston-terminal's shell; when there is no directory to hold
// it, nothing starts.
WestonTarget::WestonTarget(std::string title) : TerminalTarget(std::move(title), "weston") {
  if (dir().empty()) return;
  const std::string script = dir() + "/reader.sh";
  // The temporary stream closes at the semicolon, so the script is complete before the terminal
  // runs it.
  std::ofstream(script) << "#!/bin/sh\n" << ReaderScript(true);
  chmod(script.c_str(), 0700);
  Start({"weston-terminal", "--shell=" + script});
}

}  // namespace kelvaro::test
