// SPDX-License-Identifier: GPL-3.0-or-later
// The XDG autostart entry that starts Kelvaro with a project at login
// (kelvaro-keys autostart). The text is made by a pure function so tests can
// check the quoting without touching the user's configuration.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::tools {

struct AutostartEntry {
  std::string program;               // the kelvaro to start: an absolute path, or "kelvaro" from PATH
  std::vector<std::string> options;  // kelvaro's options (--input=..., --device=...), before "--"
  std::string project;               // the project file, an absolute path
  std::string workingFolder;         // Path= (the help page's folder); empty for none
};

// One argument of an Exec line: in double quotes, with ", `, $ and \ escaped by
// a backslash, and % doubled so it is not read as a field code. The result is
// still subject to the string escaping of the whole value (see
// AutostartEntryText).
std::string QuoteExecArgument(std::string_view argument);

// The whole desktop file: program, options, "--" and the project on the Exec
// line, each quoted by QuoteExecArgument, and the value escaped as a desktop
// entry string (backslash, line breaks, tabs).
std::string AutostartEntryText(const AutostartEntry& entry);

// Why the entry cannot be written, in one line; empty when it can. A desktop
// entry is UTF-8 text: a path that is not (a name in an old 8-bit encoding,
// such as "Caf\xe9 show.keys") would make an Exec line that launchers refuse.
std::string AutostartEntryProblem(const AutostartEntry& entry);

// $XDG_CONFIG_HOME/autostart when that is an absolute path, else
// $HOME/.config/autostart; empty when neither can be told. The arguments are
// the variables' values, null when unset.
std::filesystem::path AutostartFolder(const char* xdgConfigHome, const char* home);

// The name of the entry in that folder.
inline constexpr char AutostartFileName[] = "kelvaro.desktop";

// Writes `text` as `folder`/kelvaro.desktop (creating the folder), through a
// temporary file renamed over the old entry. Returns an empty string when
// done, else why not.
std::string WriteAutostartEntry(const std::filesystem::path& folder, const std::string& text);

// Removes `folder`/kelvaro.desktop. An entry that is not there is no failure.
// Returns an empty string when done, else why not.
std::string RemoveAutostartEntry(const std::filesystem::path& folder);

}  // namespace kelvaro::tools
