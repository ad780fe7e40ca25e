// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/windows/windows_desktop.h"

#include <windows.h>

#include <thread>

namespace kelvaro::desktop {
namespace {

HWND Hwnd(WindowId window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
WindowId Id(HWND window) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)); }

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::u16string WindowText(HWND window) {
  wchar_t buffer[512] = {};
  const int length = GetWindowTextW(window, buffer, static_cast<int>(std::size(buffer)));
  return std::u16string(buffer, buffer + (length > 0 ? length : 0));
}

std::u16string ClassText(HWND window) {
  wchar_t buffer[256] = {};
  const int length = GetClassNameW(window, buffer, static_cast<int>(std::size(buffer)));
  return std::u16string(buffer, buffer + (length > 0 ? length : 0));
}

// The window (or one of its children) is in front.
bool InFront(WindowId window) {
  if (window == NoWindow) return false;
  HWND front = GetForegroundWindow();
  if (front == nullptr) return false;
  return front == Hwnd(window) || GetAncestor(front, GA_ROOT) == Hwnd(window);
}

bool OfThisProcess(HWND window) {
  if (window == nullptr) return false;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process == GetCurrentProcessId();
}

// An input event of our own that types nothing: an Alt release without a
// press (a press and release would open the menu of the window in front).
void SendAltRelease() {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = VK_MENU;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_MENU, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof(INPUT));
}

}  // namespace

WindowsDesktop::~WindowsDesktop() { ReleaseHeldKeys(); }

WindowId WindowsDesktop::DoFindTopLevel(std::u16string_view className, std::u16string_view title) {
  const std::wstring wideClass = Wide(className);
  const std::wstring wideTitle = Wide(title);
  HWND found = FindWindowW(className.empty() ? nullptr : wideClass.c_str(), title.empty() ? nullptr : wideTitle.c_str());
  return Id(found);
}

void WindowsDesktop::DoRaise(WindowId window) {
  HWND target = Hwnd(window);
  if (window == NoWindow || !IsWindow(target)) return;
  if (IsIconic(target)) ShowWindow(target, SW_RESTORE);
  if (GetForegroundWindow() == target) return;
  // Granted: the switch may complete a moment later (Focus waits for it).
  if (SetForegroundWindow(target)) return;
  // Refused: the last input event becomes ours, which is one of the cases in
  // which Windows grants the foreground.
  SendAltRelease();
  if (SetForegroundWindow(target)) return;
  // Still refused: for the moment of the request our thread shares its input
  // state with the thread whose window is in front.
  HWND front = GetForegroundWindow();
  const DWORD frontThread = front ? GetWindowThreadProcessId(front, nullptr) : 0;
  const DWORD ownThread = GetCurrentThreadId();
  const bool attached = frontThread != 0 && frontThread != ownThread && AttachThreadInput(ownThread, frontThread, TRUE);
  BringWindowToTop(target);
  SetForegroundWindow(target);
  if (attached) AttachThreadInput(ownThread, frontThread, FALSE);
}

bool WindowsDesktop::DoFocus(WindowId window) {
  if (window == NoWindow) return false;
  const auto deadline = std::chrono::steady_clock::now() + focusWait;
  for (;;) {
    if (!IsWindow(Hwnd(window))) return false;
    if (InFront(window)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The foreground change is a single call away; the check is cheap.
    Sleep(1);
  }
}

FocusCheck WindowsDesktop::DoCheckFocus(WindowId window, bool) {
  return InFront(window) ? FocusCheck::Inside : FocusCheck::Left;
}

void WindowsDesktop::DoPause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

bool WindowsDesktop::DoOwnWindowFocused() { return OfThisProcess(GetForegroundWindow()); }

std::vector<WindowInfo> WindowsDesktop::DoListWindows() {
  std::vector<WindowInfo> list;
  // EnumWindows goes from the top of the Z order down.
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& windows = *reinterpret_cast<std::vector<WindowInfo>*>(context);
        if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) return TRUE;
        WindowInfo info{Id(window), WindowText(window), ClassText(window), OfThisProcess(window), {}};
        if (!info.title.empty()) windows.push_back(std::move(info));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&list));
  return list;
}

bool WindowsDesktop::IsExtendedKey(std::uint8_t key) {
  switch (key) {
    case VK_CANCEL:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_SNAPSHOT:
    case VK_INSERT:
    case VK_DELETE:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_RCONTROL:
    case VK_RMENU:
      return true;
    default:
      // Browser, volume, media and launch keys (0xA6-0xB7).
      return key >= VK_BROWSER_BACK && key <= VK_LAUNCH_APP2;
  }
}

namespace {

INPUT KeyInput(std::uint8_t virtualKey, bool keyUp) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = (keyUp ? KEYEVENTF_KEYUP : 0) |
                     (WindowsDesktop::IsExtendedKey(virtualKey) ? KEYEVENTF_EXTENDEDKEY : 0);
  return input;
}

}  // namespace

bool WindowsDesktop::DoIsOwnWindow(WindowId window) { return OfThisProcess(Hwnd(window)); }

void WindowsDesktop::InjectKey(std::uint8_t virtualKey, bool keyUp) {
  StartGuardian({});
  const GuardKey guarded{virtualKey, IsExtendedKey(virtualKey)};
  if (!keyUp) Guard().Pressing(guarded);
  INPUT input = KeyInput(virtualKey, keyUp);
  if (SendInput(1, &input, sizeof(INPUT)) != 1 && !keyUp) NoteUndelivered();
  if (keyUp) Guard().Released(guarded);
}

void WindowsDesktop::InjectTap(std::uint8_t virtualKey) {
  StartGuardian({});
  const GuardKey guarded{virtualKey, IsExtendedKey(virtualKey)};
  Guard().Pressing(guarded);
  // One call: SendInput puts the events into the input stream together,
  // with no other input between them.
  INPUT inputs[2] = {KeyInput(virtualKey, false), KeyInput(virtualKey, true)};
  if (SendInput(2, inputs, sizeof(INPUT)) != 2) NoteUndelivered();
  Guard().Released(guarded);
}

}  // namespace kelvaro::desktop
