// kelvaro-keys: show, export and import Kelvaro project files.
//
//   kelvaro-keys show FILE.keys            the mapping list lines, then "channels: N"
//   kelvaro-keys export FILE.keys          the project as JSON on standard output
//   kelvaro-keys import FILE.json FILE.keys  a version 3 project from JSON
//
// Exit status: 0 done; 1 failed, with the program's message text (or the
// JSON problem) on standard error; 2 bad arguments.
#include <clocale>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/mapping_table.h"
#include "project/project_file.h"
#include "tools/project_json.h"

namespace {

using namespace kelvaro;

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// The channel count the program starts with; a version 2 file without records
// stores none, so this is what such a file shows.
constexpr std::int32_t StartChannelCount = DefaultChannelCount;

constexpr char Usage[] =
    "Usage: kelvaro-keys show FILE.keys\n"
    "       kelvaro-keys export FILE.keys > FILE.json\n"
    "       kelvaro-keys import FILE.json FILE.keys\n"
    "\n"
    "show    prints each mapping as the main window lists it, then the number of\n"
    "        received channels\n"
    "export  writes the project as JSON to standard output\n"
    "import  checks the JSON and writes it as a version 3 project file\n";

int Failed(const std::u16string& text) {
  std::cerr << U16ToUtf8(text) << '\n';
  return ExitFailed;
}

int Show(const char* path) {
  MappingTable table;
  const project::ProjectResult result = project::LoadProject(path, table);
  if (!result.ok()) return Failed(result.text);
  std::string out;
  for (int i = 0; i < table.GetCount(); ++i) out += U16ToUtf8(table.GetLine(i)) + '\n';
  out += "channels: " + std::to_string(result.channelCount.value_or(StartChannelCount)) + '\n';
  std::cout << out;
  return 0;
}

int Export(const char* path) {
  MappingTable table;
  const project::ProjectResult result = project::LoadProject(path, table);
  if (!result.ok()) return Failed(result.text);
  std::cout << tools::ExportJson(table, result.channelCount.value_or(StartChannelCount), result.version);
  return 0;
}

int Import(const char* jsonPath, const char* keysPath) {
  std::ifstream in(jsonPath, std::ios::binary);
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
  const tools::ImportResult imported = tools::ImportJson(text.str(), table, channelCount);
  if (!imported.ok) {
    std::cerr << jsonPath << ": " << imported.error << '\n';
    return ExitFailed;
  }
  const project::ProjectResult saved = project::SaveProject(keysPath, table, channelCount);
  if (!saved.ok()) return Failed(saved.text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // 8-bit names in old project files follow the user's locale.
  std::setlocale(LC_ALL, "");

  const std::string_view command = argc > 1 ? argv[1] : "";
  if (argc == 2 && (command == "-h" || command == "--help")) {
    std::cout << Usage;
    return 0;
  }
  if (command == "show" && argc == 3) return Show(argv[2]);
  if (command == "export" && argc == 3) return Export(argv[2]);
  if (command == "import" && argc == 4) return Import(argv[2], argv[3]);
  std::cerr << Usage;
  return ExitUsage;
}
