// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for kelvaro.exe that a test's shortcut starts: writes the folder
// it was started in and each argument, one a line in UTF-8, to the file
// named by KELVARO_ARGV_FILE, then ends.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {
std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  wchar_t file[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"KELVARO_ARGV_FILE", file, MAX_PATH) == 0) return 1;
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string text = "cwd " + Utf8(folder) + "\n";
  for (int i = 1; i < count; ++i) text += Utf8(args[i]) + "\n";
  LocalFree(args);
  // Written whole under another name, then renamed: the test sees all or nothing.
  const std::wstring partial = std::wstring(file) + L".part";
  std::ofstream(std::filesystem::path(partial), std::ios::binary) << text;
  MoveFileExW(partial.c_str(), file, MOVEFILE_REPLACE_EXISTING);
  return 0;
}
