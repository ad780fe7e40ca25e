// SPDX-License-Identifier: GPL-3.0-or-later
// kelvaro-keys.exe autostart on Windows (under Wine in scripts/test.sh): a
// shortcut in the user's Startup folder that starts Kelvaro (here a stand-in
// that writes down how it was started) with the project and the options, in
// Kelvaro's folder; "autostart --off" takes it away; a project Kelvaro could
// not open, or an option it does not know, gets no shortcut.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/file_path.h"
#include "project/project_file.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

struct Result {
  DWORD status = 1000;
  std::string output;  // standard output and error
};

// What the pipe holds now, without waiting for more.
std::string Available(HANDLE pipe) {
  std::string text;
  DWORD waiting = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
    char buffer[512];
    DWORD read = 0;
    if (!ReadFile(pipe, buffer, std::min<DWORD>(waiting, sizeof buffer), &read, nullptr) || read == 0) break;
    text.append(buffer, read);
  }
  return text;
}

// Runs kelvaro-keys.exe with these arguments (each quoted) and its output in a pipe.
Result RunTool(const std::vector<std::wstring>& arguments) {
  std::wstring command = L"\"" + fs::path(KELVARO_KEYS_TOOL).wstring() + L"\"";
  for (const std::wstring& argument : arguments) command += L" \"" + argument + L"\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE reader = nullptr, writer = nullptr;
  Result result;
  if (!CreatePipe(&reader, &writer, &inherit, 0)) return result;
  SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writer;
  startup.hStdError = writer;
  PROCESS_INFORMATION process{};
  const bool started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(writer);
  if (started) {
    // Read until the tool has ended: a helper process Wine starts beside it
    // may hold the pipe open, so its end is not waited for.
    for (bool ended = false; !ended;) {
      ended = WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0;
      result.output += Available(reader);
    }
    GetExitCodeProcess(process.hProcess, &result.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(reader);
  return result;
}

fs::path StartupShortcut() {
  wchar_t* folder = nullptr;
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Startup, 0, nullptr, &folder), S_OK);
  const fs::path path = fs::path(folder) / L"Kelvaro.lnk";
  CoTaskMemFree(folder);
  return path;
}

std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class WindowsAutostart : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // Blanks and a letter beyond ASCII in the path, as show folders have.
    folder_ = fs::path(temp) / (L"Show f\u00f6lder " + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(folder_);
    project_ = folder_ / L"Main show \u00dc.keys";
    MappingTable table;
    auto mapping = std::make_unique<Mapping>();
    mapping->dmxChannel = 0;
    mapping->keys = {{0x41, false}};
    table.Add(std::move(mapping));
    ASSERT_TRUE(project::SaveProject(project_, table, 24).ok());
    // The build gives a path from the root of the current drive: made whole, as the shell stores it.
    standIn_ = fs::absolute(fs::path(KELVARO_ARGV_RECORDER));
    SetEnvironmentVariableW(L"KELVARO_AUTOSTART_EXEC", standIn_.c_str());
    SetEnvironmentVariableW(L"KELVARO_ARGV_FILE", (folder_ / L"started.txt").c_str());
    std::error_code ignored;
    fs::remove(StartupShortcut(), ignored);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(StartupShortcut(), ignored);
    fs::remove_all(folder_, ignored);
    SetEnvironmentVariableW(L"KELVARO_AUTOSTART_EXEC", nullptr);
  }
  fs::path folder_, project_, standIn_;
};

TEST_F(WindowsAutostart, OnPutsAShortcutThatStartsTheShowAndOffRemovesIt) {
  const Result on = RunTool({L"autostart", project_.wstring(), L"--input=demo"});
  ASSERT_EQ(on.status, 0u) << on.output;
  EXPECT_NE(on.output.find("at login"), std::string::npos) << on.output;
  const fs::path shortcut = StartupShortcut();
  ASSERT_TRUE(fs::exists(shortcut));

  // Started as the shell starts it at login (the shell resolves the link through COM).
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)));
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"open";
  execute.lpFile = shortcut.c_str();
  execute.nShow = SW_SHOWNORMAL;
  ASSERT_TRUE(ShellExecuteExW(&execute));
  if (execute.hProcess != nullptr) {
    WaitForSingleObject(execute.hProcess, 60000);
    CloseHandle(execute.hProcess);
  }
  CoUninitialize();
  const fs::path started = folder_ / L"started.txt";
  for (int i = 0; i < 600 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::vector<std::string> expected = {"cwd " + common::PathToUtf8(standIn_.parent_path()), "--input=demo", "--",
                                             common::PathToUtf8(project_)};
  EXPECT_EQ(Lines(started), expected);

  // Again: the shortcut is replaced, not doubled.
  ASSERT_EQ(RunTool({L"autostart", L"--", project_.wstring()}).status, 0u);
  EXPECT_TRUE(fs::exists(shortcut));

  const Result off = RunTool({L"autostart", L"--off"});
  EXPECT_EQ(off.status, 0u) << off.output;
  EXPECT_FALSE(fs::exists(shortcut));
  EXPECT_EQ(RunTool({L"autostart", L"--off"}).status, 0u) << "no shortcut to take away is no failure";
}

TEST_F(WindowsAutostart, AProjectKelvaroCannotOpenOrAnUnknownOptionGetsNoShortcut) {
  const fs::path broken = folder_ / L"broken.keys";
  std::ofstream(broken, std::ios::binary) << "not a project";
  struct Case {
    const char* name;
    std::vector<std::wstring> arguments;
    DWORD status;
  } cases[] = {
      {"broken project", {L"autostart", broken.wstring()}, 1},
      {"missing project", {L"autostart", (folder_ / L"none.keys").wstring()}, 1},
      {"OLA, which Windows has not", {L"autostart", project_.wstring(), L"--input=ola:1"}, 2},
      {"no project", {L"autostart", L"--input=demo"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = RunTool(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_FALSE(result.output.empty());
    EXPECT_FALSE(fs::exists(StartupShortcut()));
  }
}

}  // namespace
}  // namespace kelvaro
