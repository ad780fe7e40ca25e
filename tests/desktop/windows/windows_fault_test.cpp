// SPDX-License-Identifier: GPL-3.0-or-later
// Faults a show must survive on Windows, injected for real (under Wine):
// Kelvaro (the key_holder.exe stand-in with the real Windows desktop and the
// real kelvaro-guardian.exe) ended by TerminateProcess, as Task Manager or a
// crash ends it, while a cue holds a key and in the middle of a cue with
// Shift down; the next instance's keys must come out as typed, lower case.
// And a cue naming a window of Kelvaro's own process types nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "desktop/windows/windows_desktop.h"
#include "engine/frame_trigger.h"
#include "key_target_process.h"

namespace kelvaro {
namespace {

using test::KeyTargetProcess;

std::filesystem::path Helper(const char* name) { return test::ProgramFolder() / name; }

// key_holder.exe windows TITLE EVENTS [--hold], its standard output read here.
class KeyHolder {
 public:
  KeyHolder(const std::wstring& title, const std::wstring& events, bool hold) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&out_, &write, &inherit, 0)) return;
    SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = L"\"" + Helper("key_holder.exe").wstring() + L"\" windows \"" + title + L"\" " + events +
                           (hold ? L" --hold" : L"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process_)) {
      process_ = {};
    }
    CloseHandle(write);
  }
  ~KeyHolder() {
    Kill();
    if (out_) CloseHandle(out_);
  }
  // The next line it prints; empty at its end.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    DWORD read = 0;
    while (ReadFile(out_, &c, 1, &read, nullptr) && read == 1 && c != '\n') {
      if (c != '\r') line += c;
    }
    return line;
  }
  // TerminateProcess: nothing of its own runs.
  void Kill() {
    if (!process_.hProcess) return;
    TerminateProcess(process_.hProcess, 9);
    Wait();
  }
  DWORD Wait() {
    if (!process_.hProcess) return 1;
    WaitForSingleObject(process_.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process_.hProcess, &code);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = {};
    return code;
  }

 private:
  PROCESS_INFORMATION process_{};
  HANDLE out_ = nullptr;
};

// The lines after the first `from`, once none has come for a while (a key
// held down is never let go), within the limit.
std::vector<std::string> LinesOnceQuiet(const KeyTargetProcess& target, std::size_t from) {
  std::size_t count = target.Lines().size();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline &&
         std::chrono::steady_clock::now() - since < std::chrono::milliseconds(1500)) {
    const std::size_t now = target.WaitForLines(count + 1, std::chrono::milliseconds(100)).size();
    if (now != count) {
      count = now;
      since = std::chrono::steady_clock::now();
    }
  }
  const std::vector<std::string> all = target.Lines();
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

TEST(WindowsFault, KilledHoldingAKeyLetsGoAndTheNextInstanceTypesLowerCase) {
  KeyTargetProcess target(Helper(KELVARO_KEY_TARGET), L"Kelvaro Fault Target");
  ASSERT_TRUE(target.Ready());
  const struct {
    const char* name;
    const wchar_t* held;
    std::vector<std::string> seen;  // what the window reads of the killed cue and the guardian
  } cases[] = {
      {"a key held", L"41+", {"down 41", "char 61", "up 41"}},
      {"Shift down in the middle of a cue", L"10+,42+,42-", {"down 10", "down 42", "char 42", "up 42", "up 10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = target.Lines().size();
    KeyHolder killed(L"Kelvaro Fault Target", c.held, true);
    ASSERT_EQ(killed.ReadLine().substr(0, 6), "typed ");
    ASSERT_EQ(killed.ReadLine(), "holding");
    killed.Kill();
    const std::vector<std::string> afterKill = LinesOnceQuiet(target, before);
    EXPECT_EQ(afterKill, c.seen);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);

    const std::size_t next = target.Lines().size();
    KeyHolder again(L"Kelvaro Fault Target", L"41+,41-", false);
    EXPECT_EQ(again.ReadLine(), "typed 2");
    EXPECT_EQ(again.Wait(), 0u);
    const std::vector<std::string> lines = target.WaitForLines(next + 3);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(next), lines.end()),
              (std::vector<std::string>{"down 41", "char 61", "up 41"}));
  }
}

TEST(WindowsFault, ACueNamingAWindowOfKelvarosOwnProcessTypesNothing) {
  // A window of this process stands for Kelvaro's own.
  const wchar_t* kClass = L"KelvaroOwnWindow";
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClass;
  RegisterClassW(&windowClass);
  HWND own = CreateWindowW(kClass, L"Kelvaro Own Window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(own, nullptr);
  desktop::WindowsDesktop desktop;
  Mapping mapping;
  mapping.appName = u"Kelvaro Own Window";
  for (const bool up : {false, true}) {
    mapping.keys.push_back({0x0D, up});
  }
  EXPECT_EQ(Fire(desktop, mapping).outcome, FireOutcome::OwnWindow);
  EXPECT_TRUE(desktop.HeldKeys().empty());
  DestroyWindow(own);
}

}  // namespace
}  // namespace kelvaro
