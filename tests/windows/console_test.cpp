// SPDX-License-Identifier: GPL-3.0-or-later
// kelvaro.exe is a windowed program: what --help, --version and a wrong
// option print must reach the console of the prompt it was started from
// (under Wine in scripts/test.sh). The test is that prompt: it has a console
// of its own, starts kelvaro.exe without handing it any output handle, as a
// prompt does, and reads what appeared on its screen; and it starts it with
// its output sent into a pipe, where the text must go instead.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "kelvaro_version.h"

namespace kelvaro {
namespace {

// The whole text of this process's console screen, the lines joined by "\n"
// without their trailing blanks.
std::wstring ConsoleText() {
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return {};
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::wstring text;
  if (GetConsoleScreenBufferInfo(screen, &info)) {
    const SHORT width = info.dwSize.X;
    std::wstring line(static_cast<std::size_t>(width), L' ');
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
      DWORD read = 0;
      ReadConsoleOutputCharacterW(screen, line.data(), width, COORD{0, row}, &read);
      std::wstring trimmed = line.substr(0, read);
      trimmed.erase(trimmed.find_last_not_of(L' ') + 1);
      text += trimmed + L"\n";
    }
  }
  CloseHandle(screen);
  return text;
}

// Runs kelvaro.exe with `arguments` and waits for it; `output` (when given)
// receives its standard output and error. Returns the exit code.
DWORD RunKelvaro(const std::wstring& arguments, HANDLE output = nullptr) {
  std::wstring command = L"\"" + std::filesystem::path(KELVARO_PROGRAM).wstring() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (output != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, output != nullptr, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 1000;
  }
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 1001;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code;
}

class StartingConsole : public testing::Test {
 protected:
  void SetUp() override {
    // A console of our own, as a command prompt window has.
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
  }
  void TearDown() override { FreeConsole(); }
};

TEST_F(StartingConsole, HelpVersionAndAWrongOptionAppearInIt) {
  const std::wstring version = L"Kelvaro " + std::wstring(KELVARO_VERSION, KELVARO_VERSION + strlen(KELVARO_VERSION));
  struct Case {
    const wchar_t* arguments;
    DWORD status;
    const wchar_t* shown;
  } cases[] = {
      {L"--version", 0, version.c_str()},
      {L"--help", 0, L"Usage: "},
      {L"--frobnicate", 2, L"kelvaro: unknown option: --frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::filesystem::path(c.arguments).string());
    EXPECT_EQ(RunKelvaro(c.arguments), c.status);
    const std::wstring screen = ConsoleText();
    EXPECT_NE(screen.find(c.shown), std::wstring::npos) << std::filesystem::path(screen).string();
  }
  // --help tells the options of this system: no OLA, no desktop choice.
  const std::wstring screen = ConsoleText();
  EXPECT_NE(screen.find(L"--device=COMn"), std::wstring::npos);
  EXPECT_EQ(screen.find(L"--input=ola"), std::wstring::npos);
  EXPECT_EQ(screen.find(L"--desktop="), std::wstring::npos);
}

TEST_F(StartingConsole, RedirectedOutputGoesWhereItWasSentNotToTheScreen) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE reader = nullptr, writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, &inherit, 0));
  SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
  EXPECT_EQ(RunKelvaro(L"--version", writer), 0u);
  CloseHandle(writer);
  // Kelvaro has ended: what it wrote is in the pipe (a helper process Wine
  // starts beside it may hold the pipe open, so its end is not waited for).
  std::string piped;
  DWORD waiting = 0;
  while (PeekNamedPipe(reader, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
    char buffer[256];
    DWORD read = 0;
    if (!ReadFile(reader, buffer, sizeof buffer < waiting ? sizeof buffer : waiting, &read, nullptr) || read == 0) break;
    piped.append(buffer, read);
  }
  CloseHandle(reader);
  EXPECT_NE(piped.find(std::string("Kelvaro ") + KELVARO_VERSION), std::string::npos) << piped;
  EXPECT_EQ(ConsoleText().find(L"Kelvaro "), std::wstring::npos);
}

}  // namespace
}  // namespace kelvaro
