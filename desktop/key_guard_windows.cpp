// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include "desktop/key_guard_system.h"

namespace kelvaro::desktop::guard_system {

namespace {

// A command-line argument quoted as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
  // Backslashes are counted and written only once the next character is known, since they are
  // special only before a quote. One backslash and a quote become three backslashes and a quote; a
  // backslash before a letter stays single.
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::string LastError() { return "error " + std::to_string(GetLastError()); }

}  // namespace

std::filesystem::path ExecutableFolder() {
  wchar_t self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A path that does not fit is cut and the length comes back as MAX_PATH, so that counts as
  // unknown too.
  if (length == 0 || length >= MAX_PATH) return {};
  return std::filesystem::path(self).parent_path();
}

const char* GuardianFileName() { return "kelvaro-guardian.exe"; }

Spawned Spawn(const std::filesystem::path& program, const std::vector<std::string>& args, std::string& error) {
  // Both ends begin inheritable because the child needs the read end; the write end loses the flag
  // below, or the guardian would keep its own pipe open and never see it end.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) {
    error = LastError();
    return {};
  }
  // Only the read end goes to the guardian.
  SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = Quoted(program.wstring());
  for (const std::string& arg : args) command += L" " + Quoted(std::filesystem::path(arg).wstring());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = read;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the mutable buffer; TRUE lets the child
  // inherit the read end.
  const BOOL started = CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  // The child has its own copy. If ours stayed open, writes would not fail after the guardian
  // ended.
  CloseHandle(read);
  if (!started) {
    error = LastError();
    CloseHandle(write);
    return {};
  }
  // Closing these handles does not end the process; Close opens it again by its id.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {static_cast<long>(process.dwProcessId), reinterpret_cast<std::intptr_t>(write)};
}

bool Write(std::intptr_t pipe, const std::uint8_t* bytes, std::size_t size) {
  DWORD written = 0;
  return WriteFile(reinterpret_cast<HANDLE>(pipe), bytes, static_cast<DWORD>(size), &written, nullptr) &&
         written == size;
}

void Close(std::intptr_t pipe, long pid, int waitMs) {
  CloseHandle(reinterpret_cast<HANDLE>(pipe));
  if (pid <= 0) return;
  // Waiting needs no right but SYNCHRONIZE. When the process can't be opened there is nothing to
  // wait on.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return;
  WaitForSingleObject(process, static_cast<DWORD>(waitMs));
  CloseHandle(process);
}

}  // namespace kelvaro::desktop::guard_system
