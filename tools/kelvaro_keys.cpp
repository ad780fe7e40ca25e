// SPDX-License-Identifier: GPL-3.0-or-later
// kelvaro-keys: show, export and import Kelvaro project files.
//
//   kelvaro-keys show FILE.keys            the mapping list lines, then "channels: N"
//   kelvaro-keys export FILE.keys          the project as JSON on standard output
//   kelvaro-keys import FILE.json FILE.keys  a version 3 project from JSON
//   kelvaro-keys autostart FILE.keys [--input=...] [--device=...] [--desktop=...]
//                                          start Kelvaro with FILE.keys at login
//   kelvaro-keys autostart --off           no longer
//   kelvaro-keys --version                 the version of Kelvaro it belongs to
//
// Exit status: 0 done; 1 failed, with the program's message text (or the
// JSON problem) on standard error; 2 bad arguments.
#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_path.h"
#include "engine/mapping_table.h"
#include "project/project_file.h"
#ifdef _WIN32
#include "tools/startup_shortcut.h"
#else
#include "desktop/desktop_choice.h"
#include "tools/autostart_entry.h"
#endif
#include "tools/project_json.h"
#include "kelvaro_version.h"

namespace {

using namespace kelvaro;

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// The channel count the program starts with; a version 2 file without records
// stores none, so this is what such a file shows.
constexpr std::int32_t StartChannelCount = DefaultChannelCount;

#ifdef _WIN32
// Windows starts programs at login from the Startup folder: autostart puts a
// shortcut there.
constexpr char Usage[] =
    "Usage: kelvaro-keys show FILE.keys\n"
    "       kelvaro-keys export FILE.keys > FILE.json\n"
    "       kelvaro-keys import FILE.json FILE.keys\n"
    "       kelvaro-keys autostart FILE.keys [--input=usb|demo] [--device=COMn]\n"
    "       kelvaro-keys autostart --off\n"
    "       kelvaro-keys --version\n"
    "\n"
    "show    prints each mapping as the main window lists it, then the number of\n"
    "        received channels\n"
    "export  writes the project as JSON to standard output\n"
    "import  checks the JSON and writes it as a version 3 project file\n"
    "autostart  starts Kelvaro with the project and these options when you log in\n"
    "           (the shortcut Kelvaro.lnk in your Startup folder); --off removes it\n";
#else
constexpr char Usage[] =
    "Usage: kelvaro-keys show FILE.keys\n"
    "       kelvaro-keys export FILE.keys > FILE.json\n"
    "       kelvaro-keys import FILE.json FILE.keys\n"
    "       kelvaro-keys autostart FILE.keys [--input=usb|demo|ola[:N]] [--device=PATH]\n"
    "                                        [--desktop=auto|x11|wlroots|kde|gnome]\n"
    "       kelvaro-keys autostart --off\n"
    "       kelvaro-keys --version\n"
    "\n"
    "show    prints each mapping as the main window lists it, then the number of\n"
    "        received channels\n"
    "export  writes the project as JSON to standard output\n"
    "import  checks the JSON and writes it as a version 3 project file\n"
    "autostart  starts Kelvaro with the project and these options when you log in\n"
    "           ($XDG_CONFIG_HOME/autostart/kelvaro.desktop); --off removes that\n";
#endif

int Failed(const std::u16string& text) {
  std::cerr << U16ToUtf8(text) << '\n';
  return ExitFailed;
}

int Show(const char* path) {
  MappingTable table;
  const project::ProjectResult result = project::LoadProject(common::PathFromUtf8(path), table);
  if (!result.ok()) return Failed(result.text);
  std::string out;
  for (int i = 0; i < table.size(); ++i) out += U16ToUtf8(table.GetLine(i)) + '\n';
  out += "channels: " + std::to_string(result.channelCount.value_or(StartChannelCount)) + '\n';
  if (result.extras.input) out += "input: " + *result.extras.input + '\n';
  std::cout << out;
  return 0;
}

int Export(const char* path) {
  MappingTable table;
  const project::ProjectResult result = project::LoadProject(common::PathFromUtf8(path), table);
  if (!result.ok()) return Failed(result.text);
  std::cout << tools::ExportJson(table, result.channelCount.value_or(StartChannelCount), result.version,
                                 result.extras);
  return 0;
}

int Import(const char* jsonPath, const char* keysPath) {
  std::ifstream in(common::PathFromUtf8(jsonPath), std::ios::binary);
  if (!in) {
    std::cerr << jsonPath << ": cannot be read\n";
    return ExitFailed;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    std::cerr << jsonPath << ": cannot be read\n";
    return ExitFailed;
  }
  MappingTable table;
  std::int32_t channelCount = 0;
  project::ProjectExtras extras;
  const tools::ImportResult imported = tools::ImportJson(text.str(), table, channelCount, &extras);
  if (!imported.ok) {
    std::cerr << jsonPath << ": " << imported.error << '\n';
    return ExitFailed;
  }
  const project::ProjectResult saved = project::SaveProject(common::PathFromUtf8(keysPath), table, channelCount, extras);
  if (!saved.ok()) return Failed(saved.text);
  return 0;
}

#ifndef _WIN32
// The options of kelvaro that an autostart entry may carry.
bool IsAutostartOption(std::string_view arg) {
  if (arg.starts_with("--device=")) return arg.size() > 9;
  if (arg.starts_with("--desktop=")) {
    // One of the values kelvaro takes, as a whole word of the list.
    const std::string_view value = arg.substr(10);
    std::string_view values = desktop::kDesktopOptionValues;
    while (!values.empty()) {
      const std::size_t bar = values.find('|');
      if (values.substr(0, bar) == value) return true;
      values = bar == std::string_view::npos ? std::string_view() : values.substr(bar + 1);
    }
    return false;
  }
  if (arg == "--input=usb" || arg == "--input=demo" || arg == "--input=ola") return true;
  if (!arg.starts_with("--input=ola:")) return false;
  const std::string_view number = arg.substr(12);
  return !number.empty() && number.size() <= 9 && number.find_first_not_of("0123456789") == std::string_view::npos;
}

// The kelvaro installed next to this program, else the one on PATH. Tests set
// KELVARO_AUTOSTART_EXEC to start a stand-in instead.
std::string KelvaroProgram() {
  if (const char* standIn = std::getenv("KELVARO_AUTOSTART_EXEC"); standIn != nullptr && standIn[0] != '\0') {
    return standIn;
  }
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path beside = self.parent_path() / "kelvaro";
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return "kelvaro";
}

// The folder that holds the help page of the kelvaro at `program` (bin/../share/kelvaro),
// where the menu entry starts it too; empty when it is not there.
std::string HelpFolder(const std::string& program) {
  if (!program.starts_with('/')) return {};
  const std::filesystem::path folder =
      std::filesystem::path(program).parent_path().parent_path() / "share" / "kelvaro";
  std::error_code error;
  return std::filesystem::is_directory(folder, error) ? folder.string() : std::string();
}

// The user's autostart folder; empty, with a message, when it cannot be told.
std::filesystem::path UserAutostartFolder() {
  std::filesystem::path folder = tools::AutostartFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (folder.empty()) std::cerr << "kelvaro-keys: neither XDG_CONFIG_HOME nor HOME is set\n";
  return folder;
}

std::string RemoveEntry(const std::filesystem::path& folder) { return tools::RemoveAutostartEntry(folder); }

// Writes the desktop's autostart entry for `project` (an absolute path) into
// `folder`; returns why not, else an empty string, and where it went.
std::string WriteEntry(const std::filesystem::path& folder, std::vector<std::string> options,
                       const std::filesystem::path& project, std::filesystem::path& written) {
  tools::AutostartEntry entry;
  entry.program = KelvaroProgram();
  entry.options = std::move(options);
  entry.project = project.string();
  entry.workingFolder = HelpFolder(entry.program);
  if (const std::string problem = tools::AutostartEntryProblem(entry); !problem.empty()) {
    return "kelvaro-keys: " + problem;
  }
  written = folder / tools::AutostartFileName;
  return tools::WriteAutostartEntry(folder, tools::AutostartEntryText(entry));
}

#else
// The options of kelvaro.exe that a Startup shortcut may carry.
bool IsAutostartOption(std::string_view arg) {
  if (arg.starts_with("--device=")) return arg.size() > 9;
  return arg == "--input=usb" || arg == "--input=demo";
}

// kelvaro.exe beside this program. Tests set KELVARO_AUTOSTART_EXEC to start
// a stand-in instead.
std::filesystem::path KelvaroProgram() {
  wchar_t path[MAX_PATH] = {};
  const DWORD standIn = GetEnvironmentVariableW(L"KELVARO_AUTOSTART_EXEC", path, MAX_PATH);
  if (standIn > 0 && standIn < MAX_PATH) return path;
  const DWORD self = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (self == 0 || self >= MAX_PATH) return L"kelvaro.exe";
  return std::filesystem::path(path).parent_path() / L"kelvaro.exe";
}

// The user's Startup folder; empty, with a message, when Windows does not tell it.
std::filesystem::path UserAutostartFolder() {
  std::filesystem::path folder = tools::StartupFolder();
  if (folder.empty()) std::cerr << "kelvaro-keys: Windows does not tell where your Startup folder is\n";
  return folder;
}

std::string RemoveEntry(const std::filesystem::path& folder) { return tools::RemoveStartupShortcut(folder); }

// Puts the shortcut to Kelvaro with `project` (an absolute path) into the
// Startup `folder`; returns why not, else an empty string, and where it went.
std::string WriteEntry(const std::filesystem::path& folder, std::vector<std::string> options,
                       const std::filesystem::path& project, std::filesystem::path& written) {
  tools::StartupShortcut shortcut;
  shortcut.program = KelvaroProgram();
  shortcut.options = std::move(options);
  shortcut.project = project;
  // Kelvaro starts in its own folder, where its help page is.
  shortcut.workingFolder = shortcut.program.parent_path();
  written = folder / tools::StartupShortcutName;
  return tools::WriteStartupShortcut(folder, shortcut);
}
#endif

int AutostartOff() {
  const std::filesystem::path folder = UserAutostartFolder();
  if (folder.empty()) return ExitFailed;
  const std::string error = RemoveEntry(folder);
  if (!error.empty()) {
    std::cerr << error << '\n';
    return ExitFailed;
  }
  return 0;
}

int Autostart(const char* path, std::vector<std::string> options) {
  // The entry is only written for a project Kelvaro will open.
  const std::filesystem::path project = common::PathFromUtf8(path);
  MappingTable table;
  const project::ProjectResult result = project::LoadProject(project, table);
  if (!result.ok()) return Failed(result.text);

  const std::filesystem::path folder = UserAutostartFolder();
  if (folder.empty()) return ExitFailed;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(project, error);
  if (error) {
    std::cerr << path << ": " << error.message() << '\n';
    return ExitFailed;
  }
  std::filesystem::path written;
  if (const std::string failure = WriteEntry(folder, std::move(options), absolute, written); !failure.empty()) {
    std::cerr << failure << '\n';
    return ExitFailed;
  }
  std::cout << "Kelvaro opens " << common::PathToUtf8(absolute) << " at login (" << common::PathToUtf8(written)
            << ").\n";
  return 0;
}

// autostart --off, or autostart with one project and kelvaro options in any
// order; "--" before the project lets its name begin with dashes.
int AutostartCommand(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[2]) == "--off") return AutostartOff();
  const char* project = nullptr;
  std::vector<std::string> options;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (IsAutostartOption(arg)) {
      options.emplace_back(arg);
    } else if (arg == "--" && project == nullptr && i + 2 == argc) {
      project = argv[++i];
    } else if (!arg.starts_with("--") && project == nullptr) {
      project = argv[i];
    } else {
      std::cerr << "kelvaro-keys: " << (arg.starts_with("--") ? "not an autostart option: " : "a second project: ")
                << arg << "\n\n"
                << Usage;
      return ExitUsage;
    }
  }
  if (project == nullptr) {
    std::cerr << "kelvaro-keys: autostart needs a project file\n\n" << Usage;
    return ExitUsage;
  }
  return Autostart(project, std::move(options));
}

int Run(int argc, char** argv) {
  // 8-bit names in old project files follow the user's locale.
  std::setlocale(LC_ALL, "");

  const std::string_view command = argc > 1 ? argv[1] : "";
  if (argc == 2 && (command == "-h" || command == "--help")) {
    std::cout << Usage;
    return 0;
  }
  if (argc == 2 && command == "--version") {
    std::cout << "kelvaro-keys " KELVARO_VERSION "\n";
    return 0;
  }
  if (command == "show" && argc == 3) return Show(argv[2]);
  if (command == "export" && argc == 3) return Export(argv[2]);
  if (command == "import" && argc == 4) return Import(argv[2], argv[3]);
  if (command == "autostart") return AutostartCommand(argc, argv);
  std::cerr << Usage;
  return ExitUsage;
}

}  // namespace

#ifdef _WIN32
// The arguments as UTF-8 whatever the ANSI code page (names in any script),
// and the output byte for byte as on Linux (no CR before each LF).
int main() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return ExitUsage;
  std::vector<std::string> utf8;
  for (int i = 0; i < count; ++i) {
    const std::wstring arg(wide[i]);
    utf8.push_back(U16ToUtf8(std::u16string(arg.begin(), arg.end())));
  }
  LocalFree(wide);
  std::vector<char*> argv;
  for (std::string& arg : utf8) argv.push_back(arg.data());
  argv.push_back(nullptr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return Run(count, argv.data());
}
#else
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
