// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktop.h"

#include <ostream>

#include "common/latency_trace.h"

namespace kelvaro::desktop {

std::ostream& operator<<(std::ostream& out, const DesktopDiagnostic& diagnostic) {
  switch (diagnostic.state) {
    case DesktopState::Ready:
      out << "ready";
      break;
    case DesktopState::WithoutWindowList:
      out << "without a window list";
      break;
    case DesktopState::Unavailable:
      out << "unavailable";
      break;
  }
  // A reason follows after a colon; without one the state stands alone, as in "ready".
  if (!diagnostic.reason.empty()) out << ": " << diagnostic.reason;
  return out;
}

bool Matches(const WindowInfo& window, std::u16string_view className, std::u16string_view title) {
  if (!title.empty() && window.title != title) return false;
  if (className.empty() || window.className == className) return true;
  // Reached only with a class name that differs from the window's own, so the instance name is the
  // last chance: class "Editor" with instance "editor" matches both spellings.
  return !window.instance.empty() && window.instance == className;
}

WindowId Desktop::FindTopLevel(std::u16string_view className, std::u16string_view title) {
  confirmed_ = NoWindow;
  return DoFindTopLevel(className, title);
}

std::vector<WindowInfo> Desktop::ListWindows() {
  confirmed_ = NoWindow;
  return DoListWindows();
}

void Desktop::Raise(WindowId window) {
  confirmed_ = NoWindow;
  DoRaise(window);
}

bool Desktop::Focus(WindowId window) {
  confirmed_ = NoWindow;
  const bool focused = DoFocus(window);
  // Set only after DoFocus succeeds, so a failed Focus leaves no older confirmation behind.
  // NoWindow is left out because it marks "none confirmed".
  if (focused && window != NoWindow) confirmed_ = window;
  return focused;
}

// After Focus(7), the first CheckFocus(7) passes true and the second false; CheckFocus(8) in
// between passes false and spends the confirmation as well.
FocusCheck Desktop::CheckFocus(WindowId window) {
  // Spent by this check whichever window it asks about.
  const bool confirmed = std::exchange(confirmed_, NoWindow) == window && window != NoWindow;
  return DoCheckFocus(window, confirmed);
}

bool Desktop::IsOwnWindow(WindowId window) {
  confirmed_ = NoWindow;
  return DoIsOwnWindow(window);
}

TargetFocus Desktop::FocusTopLevel(std::u16string_view className, std::u16string_view title, const KeyEvent* first) {
  confirmed_ = NoWindow;
  const TargetFocus found = DoFocusTopLevel(className, title, first);
  // A key the backend sent itself did not go through SendKey, so it is noted here. A tap is noted
  // as press and release, which leaves nothing held.
  if (found.firstSent && first) {
    Sent(first->virtualKey, first->keyUp);
    if (first->tap) Sent(first->virtualKey, true);
  }
  return found;
}

TargetFocus Desktop::DoFocusTopLevel(std::u16string_view className, std::u16string_view title, const KeyEvent*) {
  TargetFocus result;
  result.window = FindTopLevel(className, title);
  if (result.window == NoWindow) return result;
  common::trace::Mark(common::trace::Point::WindowFound);
  // Asked before Raise, so a window of the program itself is not brought forward.
  if (IsOwnWindow(result.window)) {
    result.own = true;
    return result;
  }
  Raise(result.window);
  // Focus comes last because each of the other public calls clears the confirmation, which the
  // caller's next check can then use.
  result.focused = Focus(result.window);
  return result;
}

void Desktop::Pause(std::chrono::milliseconds duration) {
  confirmed_ = NoWindow;
  DoPause(duration);
}

bool Desktop::OwnWindowFocused() {
  confirmed_ = NoWindow;
  return DoOwnWindowFocused();
}

bool Desktop::ProcessEvents() {
  confirmed_ = NoWindow;
  return DoProcessEvents();
}

KeySent Desktop::SendKey(std::uint8_t virtualKey, bool keyUp) {
  // Resets the result to Delivered; InjectKey may then note a failure, and the first note is what
  // the caller gets.
  BeginEvent();
  InjectKey(virtualKey, keyUp);
  // Noted whatever the result, so a press reported as NotDelivered still counts as held and gets
  // its release from ReleaseHeldKeys.
  Sent(virtualKey, keyUp);
  return sent_;
}

KeySent Desktop::SendTap(std::uint8_t virtualKey) {
  BeginEvent();
  InjectTap(virtualKey);
  Sent(virtualKey, false);
  Sent(virtualKey, true);
  return sent_;
}

void Desktop::Sent(std::uint8_t virtualKey, bool keyUp) {
  common::trace::Mark(common::trace::Point::FirstKey);
  confirmed_ = NoWindow;
  held_.Note(virtualKey, !keyUp);
}

void Desktop::ReleaseHeldKeys() {
  // Cleared once for the whole loop, since the releases go straight to InjectKey and so do not
  // pass through Sent.
  confirmed_ = NoWindow;
  while (!held_.Empty()) InjectKey(held_.TakeLast(), true);
}

}  // namespace kelvaro::desktop
