// SPDX-License-Identifier: GPL-3.0-or-later
// A target window for the Windows tests: a plain Win32 window of class
// "KelvaroKeyTarget" with the title given as the first argument. It writes
// every key message it receives to the file given as the second argument, one
// line each, at once: "down 41", "up 41", "char 61" (hexadecimal), and
// "ready" when the window is up.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

namespace {

FILE* record = nullptr;

void Write(const char* what, unsigned value) {
  std::fprintf(record, "%s %02X\n", what, value);
  std::fflush(record);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      Write((l & (1 << 24)) ? "down+ext" : "down", static_cast<unsigned>(w));
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      Write((l & (1 << 24)) ? "up+ext" : "up", static_cast<unsigned>(w));
      return 0;
    case WM_CHAR:
      Write("char", static_cast<unsigned>(w));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 3) return 2;
  record = _wfopen(args[2], L"w");
  if (record == nullptr) return 2;
  WNDCLASSW type{};
  type.lpfnWndProc = Procedure;
  type.hInstance = instance;
  type.lpszClassName = L"KelvaroKeyTarget";
  type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&type);
  HWND window = CreateWindowExW(0, L"KelvaroKeyTarget", args[1], WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320, 200,
                                nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 2;
  std::fprintf(record, "ready\n");
  std::fflush(record);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  std::fclose(record);
  return 0;
}
