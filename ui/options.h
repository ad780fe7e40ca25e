// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: leading options, then the project file (the rest of the
// arguments joined with single blanks, as one path).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dmx/input_choice.h"

namespace kelvaro::ui {

struct Options {
  InputChoice input;                  // --input=NAME (usb when not given)
  std::optional<std::string> device;  // a tty to use instead of searching
  std::string desktop = "auto";        // --desktop=auto|x11|wlroots|kde|gnome
  bool help = false;
  bool version = false;
  std::string commandLine;  // everything after the options, joined with blanks
};

struct ParseResult {
  Options options;
  std::string error;  // not empty: print usage, exit with status 2
};

ParseResult ParseOptions(const std::vector<std::string>& args);  // args without the program name
std::string Usage(const std::string& program);

}  // namespace kelvaro::ui
