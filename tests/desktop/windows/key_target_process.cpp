// SPDX-License-Identifier: GPL-3.0-or-later
#include "key_target_process.h"

#include <fstream>
#include <thread>

namespace kelvaro::test {

// Launches a helper program with a window title and a temporary record file, then learns which
// keys reached it by rereading that file. The constructor blocks until the window is found or 60
// seconds pass, and Ready() tells which. Lines reads the whole file on each call, and WaitForLines
// and Typed build on it, so no read position is kept.
std::filesystem::path ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

KeyTargetProcess::KeyTargetProcess(const std::filesystem::path& program, const std::wstring& title) {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  record_ = std::filesystem::path(folder) /
            (L"kelvaro-keys-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) + L".txt");
  std::wstring command = L"\"" + program.wstring() + L"\" \"" + title + L"\" \"" + record_.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // CreateProcessW may write to its command line argument, hence the mutable buffer from data().
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_)) {
    // The null process handle tells the destructor that there is nothing to wait for or close.
    process_ = {};
    return;
  }
  // The first start in a fresh Wine prefix can be slow.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    window_ = FindWindowW(L"KelvaroKeyTarget", title.c_str());
    if (window_ != nullptr) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

KeyTargetProcess::~KeyTargetProcess() {
  if (process_.hProcess != nullptr) {
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
    // The helper gets 5 seconds to act on WM_CLOSE before it is ended by force. This comes before
    // the record is removed, as an open file may refuse deletion.
    if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  std::error_code ignored;
  std::filesystem::remove(record_, ignored);
}

std::vector<std::string> KeyTargetProcess::Lines() const {
  std::vector<std::string> lines;
  std::ifstream in(record_);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != "ready") lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> KeyTargetProcess::WaitForLines(std::size_t count, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> lines = Lines();
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = Lines();
  }
  return lines;
}

std::string KeyTargetProcess::Typed() const {
  std::string text;
  for (const std::string& line : Lines()) {
    // The digits after the prefix are hexadecimal, so "char 61" gives 0x61, the letter a; "down"
    // and "up" lines add nothing.
    if (line.rfind("char ", 0) == 0) text += static_cast<char>(std::stoul(line.substr(5), nullptr, 16));
  }
  return text;
}

}  // namespace kelvaro::test
