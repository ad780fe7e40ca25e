// The command line: leading options, then the project file (the rest of the
// arguments joined with single blanks, as one path).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvaro::ui {

enum class InputKind { Usb, Demo, Ola };

struct Options {
  InputKind input = InputKind::Usb;
  std::optional<std::string> device;  // a tty to use instead of searching
  unsigned universe = 1;               // --input=ola:UNIVERSE
  bool demoSweep = false;              // --input=demo:sweep
  std::string desktop = "auto";        // --desktop=auto|x11|wlroots|gnome|kde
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
