// SPDX-License-Identifier: GPL-3.0-or-later
// Key timing of the Windows desktop (run under Wine here, see
// docs/benchmarks.md): from SendInput to the character arriving in a Win32
// window, and from bringing a window forward to its first character. The
// target windows live on a thread of their own, with their own message loop,
// as another program's would.
//
//   windows_bench.exe [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "desktop/windows/windows_desktop.h"

namespace {

std::atomic<long long> charArrived{0};
std::atomic<HWND> charWindow{nullptr};

long long Now() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

double Milliseconds(long long ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_CHAR) {
    charWindow = window;
    charArrived = Now();
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

struct Targets {
  HWND first = nullptr;
  HWND second = nullptr;
  DWORD thread = 0;
};

void RunTargets(Targets& targets, std::atomic<bool>& ready) {
  WNDCLASSW type{};
  type.lpfnWndProc = Procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"KelvaroBenchTarget";
  RegisterClassW(&type);
  targets.first = CreateWindowExW(0, type.lpszClassName, L"Bench one", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                  200, nullptr, nullptr, type.hInstance, nullptr);
  targets.second = CreateWindowExW(0, type.lpszClassName, L"Bench two", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 320, 0, 300,
                                   200, nullptr, nullptr, type.hInstance, nullptr);
  targets.thread = GetCurrentThreadId();
  ready = true;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Waits, bounded, for a character in `window` after `since`; its arrival time or 0.
long long WaitForChar(HWND window, long long since) {
  const auto deadline = GetTickCount64() + 1000;
  while (GetTickCount64() < deadline) {
    if (charWindow == window && charArrived > since) return charArrived;
    std::this_thread::yield();
  }
  return 0;
}

struct Summary {
  double median = 0, p90 = 0, max = 0;
  int lost = 0;
};

Summary Summarise(std::vector<double> values, int lost) {
  Summary summary;
  summary.lost = lost;
  if (values.empty()) return summary;
  std::sort(values.begin(), values.end());
  summary.median = values[values.size() / 2];
  summary.p90 = values[values.size() * 9 / 10];
  summary.max = values.back();
  return summary;
}

void Print(const char* what, const Summary& s, std::size_t rounds) {
  std::printf("%-34s median %.3f ms  p90 %.3f ms  max %.3f ms  (%zu rounds, %d without a character)\n", what,
              s.median, s.p90, s.max, rounds, s.lost);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  Targets targets;
  std::atomic<bool> ready{false};
  std::thread windows(RunTargets, std::ref(targets), std::ref(ready));
  while (!ready) Sleep(1);

  kelvaro::desktop::WindowsDesktop desktop;
  desktop.focusWait = std::chrono::milliseconds(1000);
  const auto id = [](HWND window) {
    return static_cast<kelvaro::desktop::WindowId>(reinterpret_cast<std::uintptr_t>(window));
  };

  // A key into the window already in front (a new window may take a moment
  // to be shown and accept the foreground).
  bool inFront = false;
  for (int attempt = 0; attempt < 10 && !inFront; ++attempt) {
    desktop.Raise(id(targets.first));
    inFront = desktop.Focus(id(targets.first));
  }
  // Under Wine the window manager's focus for a window just mapped may come
  // a moment later and move the foreground again: wait until it stays put.
  const DWORD settleStart = GetTickCount();
  DWORD steadySince = settleStart;
  while (inFront && GetTickCount() - steadySince < 300) {
    if (GetForegroundWindow() != targets.first) {
      if (GetTickCount() - settleStart > 5000) inFront = false;
      desktop.Raise(id(targets.first));
      desktop.Focus(id(targets.first));
      steadySince = GetTickCount();
    }
    Sleep(5);
  }
  if (!inFront) {
    std::fprintf(stderr, "windows_bench: the target window did not come to the front\n");
    return 1;
  }
  std::vector<double> typed;
  int lost = 0;
  for (int i = 0; i < rounds; ++i) {
    const long long start = Now();
    desktop.SendKey('A', false);
    const long long arrived = WaitForChar(targets.first, start);
    desktop.SendKey('A', true);
    if (arrived) typed.push_back(Milliseconds(arrived - start)); else ++lost;
    Sleep(2);
  }
  Print("key event -> character", Summarise(typed, lost), typed.size());

  // Bring the other window forward, then its first key.
  std::vector<double> switched;
  lost = 0;
  for (int i = 0; i < rounds; ++i) {
    HWND to = i % 2 ? targets.first : targets.second;
    const long long start = Now();
    desktop.Raise(id(to));
    const bool focused = desktop.Focus(id(to));
    desktop.SendKey('A', false);
    const long long arrived = focused ? WaitForChar(to, start) : 0;
    desktop.SendKey('A', true);
    if (arrived) switched.push_back(Milliseconds(arrived - start)); else ++lost;
    Sleep(5);
  }
  Print("focus switch + first key", Summarise(switched, lost), switched.size());

  PostThreadMessageW(targets.thread, WM_QUIT, 0, 0);
  windows.join();
  return 0;
}
