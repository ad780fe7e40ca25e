// SPDX-License-Identifier: GPL-3.0-or-later
// The shortcut in the user's Startup folder that starts Kelvaro with a
// project at login (kelvaro-keys autostart on Windows): a shell link made
// through the shell's IShellLinkW, as Explorer makes one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelvaro::tools {

struct StartupShortcut {
  std::filesystem::path program;        // kelvaro.exe
  std::vector<std::string> options;     // kelvaro's options (--input=..., --device=...), UTF-8, before "--"
  std::filesystem::path project;        // the project file, an absolute path
  std::filesystem::path workingFolder;  // where Kelvaro starts (the help page's folder); empty for none
};

// The shortcut's arguments: the options, "--" and the project, each in
// double quotes with the backslashes and quotes escaped so that Windows'
// own parsing (CommandLineToArgvW) gives each back unchanged.
std::wstring ShortcutArguments(const StartupShortcut& shortcut);

// The user's Startup folder (the shell's FOLDERID_Startup); empty when the
// shell does not tell it.
std::filesystem::path StartupFolder();

// The shortcut's name in that folder.
inline constexpr wchar_t StartupShortcutName[] = L"Kelvaro.lnk";

// Writes the shortcut as `folder`\Kelvaro.lnk (creating the folder), through
// a temporary file put over the old shortcut. Returns an empty string when
// done, else why not (UTF-8).
std::string WriteStartupShortcut(const std::filesystem::path& folder, const StartupShortcut& shortcut);

// Removes `folder`\Kelvaro.lnk; one that is not there is no failure. Returns
// an empty string when done, else why not.
std::string RemoveStartupShortcut(const std::filesystem::path& folder);

}  // namespace kelvaro::tools
