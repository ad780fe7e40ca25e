// SPDX-License-Identifier: GPL-3.0-or-later
// A desktop that records every call in order, for tests and headless runs.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop.h"

namespace kelvaro::desktop {

class RecordingDesktop : public Desktop {
 public:
  enum class Kind { Find, Raise, Focus, Key, Pause };
  struct Call {
    Kind kind = Kind::Find;
    std::u16string className;  // Find
    std::u16string title;      // Find
    WindowId window = NoWindow;  // Find (result), Raise, Focus
    int virtualKey = 0;          // Key
    bool keyUp = false;          // Key
    long long milliseconds = 0;  // Pause
  };

  // A window that FindTopLevel can find.
  WindowId AddWindow(std::u16string className, std::u16string title);
  void RemoveWindow(WindowId window);

  // ListWindows: the windows added and not removed, in the order they were added.
  // How many times ListWindows was called.
  int listCalls = 0;
  std::string Name() const override { return "recording"; }

  const std::vector<Call>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // Key events only, as "+41" (press) and "-41" (release) in hex.
  std::vector<std::string> KeyLog() const;
  WindowId Focused() const { return focused_; }
  // Moves the focus as a click on another window would.
  void SetFocused(WindowId window) { focused_ = window; }
  // When true, Focus records the call but the focus never arrives.
  bool refuseFocus = false;
  // Virtual keys whose presses are recorded but reported as not delivered.
  std::set<int> undeliverable;
  // What OwnWindowFocused answers.
  bool ownWindowFocused = false;
  // Windows that are Kelvaro's own.
  std::set<WindowId> own;
  // When true, the desktop answers nothing: lookups find nothing, focus
  // checks and keys go unanswered (a stopped compositor).
  bool silent = false;

  // Called after each recorded call (tests use it to observe timing or reentrancy).
  std::function<void(const Call&)> onCall;
  // When true, Pause really sleeps.
  bool realPauses = false;

 protected:
  WindowId DoFindTopLevel(std::u16string_view className, std::u16string_view title) override;
  std::vector<WindowInfo> DoListWindows() override;
  void DoRaise(WindowId window) override;
  bool DoFocus(WindowId window) override;
  // Asks its own note of the focus every time (that costs nothing here).
  FocusCheck DoCheckFocus(WindowId window, bool confirmed) override;
  bool DoIsOwnWindow(WindowId window) override { return own.count(window) != 0; }
  void DoPause(std::chrono::milliseconds duration) override;
  bool DoOwnWindowFocused() override { return ownWindowFocused; }
  void InjectKey(std::uint8_t virtualKey, bool keyUp) override;

 private:
  void Record(Call call);
  std::map<WindowId, std::pair<std::u16string, std::u16string>> windows_;
  std::vector<Call> calls_;
  WindowId next_ = 1;
  WindowId focused_ = NoWindow;
};

}  // namespace kelvaro::desktop
