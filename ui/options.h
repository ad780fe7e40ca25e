// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: leading options, then the project file (the rest of the
// arguments joined with single blanks, as one path).
#pragma once

#include <filesystem>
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

// The project the command line names: the whole text (UTF-8 on Windows),
// quotes removed as a command line's quotes around a path are, except from
// a file whose own name holds quotes (an autostart entry passes it whole).
// None when the command line names nothing.
std::optional<std::filesystem::path> ProjectOnCommandLine(const std::string& commandLine);
// The input the program starts on: the real input a start-up project names
// (a show opens with its input, a demo it names is never started), else
// the one of --input.
InputChoice StartUpInput(const InputChoice& fromOptions, const std::optional<std::filesystem::path>& project);

}  // namespace kelvaro::ui
