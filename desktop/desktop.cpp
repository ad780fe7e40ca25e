// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktop.h"

#include <algorithm>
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
  if (!diagnostic.reason.empty()) out << ": " << diagnostic.reason;
  return out;
}

bool Matches(const WindowInfo& window, std::u16string_view className, std::u16string_view title) {
  if (!title.empty() && window.title != title) return false;
  if (className.empty() || window.className == className) return true;
  return !window.instance.empty() && window.instance == className;
}

TargetFocus Desktop::FocusTopLevel(std::u16string_view className, std::u16string_view title, const KeyEvent*) {
  TargetFocus result;
  result.window = FindTopLevel(className, title);
  if (result.window == NoWindow) return result;
  common::trace::Mark(common::trace::Point::WindowFound);
  if (IsOwnWindow(result.window)) {
    result.own = true;
    return result;
  }
  Raise(result.window);
  result.focused = Focus(result.window);
  return result;
}

KeySent Desktop::SendKey(std::uint8_t virtualKey, bool keyUp) {
  BeginEvent();
  InjectKey(virtualKey, keyUp);
  NoteSent(virtualKey, keyUp);
  return sent_;
}

KeySent Desktop::SendTap(std::uint8_t virtualKey) {
  BeginEvent();
  InjectTap(virtualKey);
  NoteSent(virtualKey, false);
  NoteSent(virtualKey, true);
  return sent_;
}

void Desktop::NoteSent(std::uint8_t virtualKey, bool keyUp) {
  common::trace::Mark(common::trace::Point::FirstKey);
  const auto it = std::find(held_.begin(), held_.end(), virtualKey);
  if (keyUp) {
    if (it != held_.end()) held_.erase(it);
  } else if (it == held_.end()) {
    held_.push_back(virtualKey);
  }
}

void Desktop::ReleaseHeldKeys() {
  while (!held_.empty()) {
    const std::uint8_t key = held_.back();
    held_.pop_back();
    InjectKey(key, true);
  }
}

}  // namespace kelvaro::desktop
