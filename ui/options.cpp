// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/options.h"

#include <system_error>

#include "common/file_path.h"
#include "engine/mapping_table.h"
#include "project/project_file.h"
#include "ui/status_texts.h"

#ifndef _WIN32
#include "desktop/desktop_choice.h"
#endif

namespace kelvaro::ui {

// Turns the arguments into Options, writes the usage text, finds the project path and settles the
// input to start on. ParseOptions returns at the first bad option with `error` set; otherwise it
// joins what follows the options into commandLine. ProjectOnCommandLine makes a path of that text,
// and StartUpInput lets the project at that path replace the input parsed from the options. The
// functions share no state, so the caller passes each result on.
ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The bare -- is skipped itself, so a project name that starts with two dashes can follow it.
    if (a == "--") {
      ++i;
      break;
    }
    // The first argument without leading dashes stays at i for the join below; a --help after it
    // becomes part of the path.
    if (a.rfind("--", 0) != 0) break;
    if (a == "--help") {
      result.options.help = true;
    } else if (a == "--version") {
      result.options.version = true;
    } else if (a.rfind("--input=", 0) == 0) {
      // 8 is the length of "--input="; the 10 and 9 further down match their prefixes in the same
      // way. A repeated option overwrites the earlier one.
      const std::string name = a.substr(8);
      const InputNameParse input = ParseInputName(name);
      if (!input.choice) {
        result.error = status::BadInputName(name, input.error);
        return result;
      }
      result.options.input = *input.choice;
#ifndef _WIN32
    } else if (a.rfind("--desktop=", 0) == 0) {
      if (!desktop::ParseDesktopOption(std::string_view(a).substr(10), result.options.desktop)) {
        result.error = "not a desktop: " + a.substr(10) + " (one of " + std::string(desktop::kDesktopOptionValues) + ")";
        return result;
      }
#endif
    } else if (a.rfind("--device=", 0) == 0 && a.size() > 9) {
      // A bare "--device=" fails the size test and is reported as an unknown option.
      result.options.device = a.substr(9);
    } else {
      result.error = "unknown option: " + a;
      return result;
    }
  }
  // Puts back together a path the shell split at its blanks: "my" and "show.keys" become "my
  // show.keys". A run of several blanks comes back as one.
  for (std::size_t first = i; i < args.size(); ++i) {
    if (i > first) result.options.commandLine += ' ';
    result.options.commandLine += args[i];
  }
  return result;
}

// Only the input part depends on the platform. The universe ranges are plain text here and must be
// changed by hand if the limits change.
std::string Usage(const std::string& program) {
#ifdef _WIN32
  // Windows has no OLA daemon and one way to type: neither is offered.
  const std::string inputs =
      "  --input=usb       receive from the USB-DMX512 interface (default): FTDI's\n"
      "                    D2XX driver, else its virtual COM port\n"
      "  --input=demo      a built-in chase over channels 1-24 instead of an interface\n"
      "  --input=demo:sweep  channel 1 stepped through 0 %, 10 % ... 100 % and back,\n"
      "                    2 s a step, to try level ranges without hardware\n"
      "  --input=artnet:N[@IFACE]  Art-Net Port-Address N (0-32767) from the network,\n"
      "                    on interface IFACE (a name or IPv4 address; default: all)\n"
      "  --input=sacn:N[@IFACE]    sACN (E1.31) universe N (1-63999), likewise\n"
      "  --device=COMn     use this COM port as the USB-DMX512 interface\n";
#else
  const std::string inputs =
      "  --input=usb       receive from the USB-DMX512 interface (default)\n"
      "  --input=demo      a built-in chase over channels 1-24 instead of an interface\n"
      "  --input=demo:sweep  channel 1 stepped through 0 %, 10 % ... 100 % and back,\n"
      "                    2 s a step, to try level ranges without hardware\n"
      "  --input=ola[:N]   DMX universe N (default 1) from the local OLA daemon (olad)\n"
      "  --input=artnet:N[@IFACE]  Art-Net Port-Address N (0-32767) from the network,\n"
      "                    on interface IFACE (a name or IPv4 address; default: all)\n"
      "  --input=sacn:N[@IFACE]    sACN (E1.31) universe N (1-63999), likewise\n"
      "  --device=PATH     use this tty as the USB-DMX512 interface\n"
      "  --desktop=" + std::string(desktop::kDesktopOptionValues) + "\n"
      "                    how keys reach other windows: X11, a wlroots Wayland\n"
      "                    compositor, GNOME or KDE Plasma (default auto: from the session)\n";
#endif
  return "Usage: " + program + " [OPTIONS] [--] [PROJECT.keys]\n"
         "Turns DMX512 levels into keystrokes for other windows.\n\n"
         "Options:\n" + inputs +
         "  --help            show this text\n"
         "  --version         show the version\n\n"
         "Everything after the options is one project file path.\n";
}

std::optional<std::filesystem::path> ProjectOnCommandLine(const std::string& commandLine) {
  if (commandLine.empty()) return std::nullopt;
  // The bytes as given, no round trip through text.
  std::string path = commandLine;
  std::error_code error;
  // Quotes stay only when the path with them names an existing regular file; otherwise all of them
  // go, not just an outer pair. With the error_code, a failed lookup counts as no such file
  // instead of throwing.
  if (path.find('"') == std::string::npos || !std::filesystem::is_regular_file(common::PathFromUtf8(path), error)) {
    std::erase(path, '"');
  }
  return common::PathFromUtf8(path);
}

InputChoice StartUpInput(const InputChoice& fromOptions, const std::optional<std::filesystem::path>& project) {
  if (!project) return fromOptions;
  // The mappings are loaded only to reach the project's extras and are dropped on return.
  MappingTable scratch;
  const project::ProjectResult result = project::LoadProject(*project, scratch);
  if (!result.ok() || !result.extras.input) return fromOptions;
  const std::optional<InputChoice> choice = ParseInputName(*result.extras.input).choice;
  // A real input in the project wins even over an explicit option: --input=demo with a project
  // naming artnet:5 starts on Art-Net. An unreadable name or a demo leaves the option's choice.
  return choice && !choice->IsDemo() ? *choice : fromOptions;
}

}  // namespace kelvaro::ui
