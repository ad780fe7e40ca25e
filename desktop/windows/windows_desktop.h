// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop on Windows: windows found with FindWindowW, brought forward with
// SetForegroundWindow, keys sent with SendInput by virtual-key code.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "desktop/desktop.h"

namespace kelvaro::desktop {

class WindowsDesktop : public Desktop {
 public:
  WindowsDesktop() = default;
  // Releases the keys still held.
  ~WindowsDesktop() override;
  WindowsDesktop(const WindowsDesktop&) = delete;
  WindowsDesktop& operator=(const WindowsDesktop&) = delete;

  std::string Name() const override { return "Windows"; }
  // Starts the guardian (UseGuardian) now rather than with the first key.
  bool Available() override {
    StartGuardian({});
    return true;
  }

  // True for the keys SendInput must flag KEYEVENTF_EXTENDEDKEY (the right-hand
  // Ctrl and Alt, the navigation block, the arrows, keypad divide, Num Lock,
  // the Windows and menu keys, the browser and media keys).
  static bool IsExtendedKey(std::uint8_t virtualKey);

  // How long Focus waits for the foreground to move.
  std::chrono::milliseconds focusWait{200};

 protected:
  // FindWindowW(class, title), an empty one passed as "any".
  WindowId DoFindTopLevel(std::u16string_view className, std::u16string_view title) override;
  // The visible top-level windows with a title and no owner (EnumWindows:
  // front first), this process's own marked.
  std::vector<WindowInfo> DoListWindows() override;
  // Restores a minimised window and asks for the foreground. Windows lets a
  // process take the foreground only in some cases (it received the last
  // input event, its own window is in front, ...); when the plain request is
  // refused, Raise uses the documented ways within those rules: it makes the
  // last input its own (an Alt release without a press, which types
  // nothing), then shares the input state with the thread of the window in
  // front (AttachThreadInput) for the moment of the request.
  void DoRaise(WindowId window) override;
  // Waits, up to focusWait, until GetForegroundWindow is the window.
  bool DoFocus(WindowId window) override;
  // The window (or one of its children) is in front. Asked every time: the
  // question costs no round trip.
  FocusCheck DoCheckFocus(WindowId window, bool confirmed) override;
  void DoPause(std::chrono::milliseconds duration) override;
  // The window in front belongs to this process.
  bool DoOwnWindowFocused() override;
  // The window belongs to this process (GetWindowThreadProcessId).
  bool DoIsOwnWindow(WindowId window) override;
  void InjectKey(std::uint8_t virtualKey, bool keyUp) override;
  // Press and release in one SendInput call.
  void InjectTap(std::uint8_t virtualKey) override;
};

}  // namespace kelvaro::desktop
