// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/recording_desktop.h"

#include <cstdio>
#include <thread>

namespace kelvaro::desktop {

// Plays a desktop in memory: a map of windows, a note of the focus and a log of the calls made on
// it. The overrides for finding, raising, focusing, keys and pauses build a Call and pass it to
// Record, which appends it and then tells onCall; listing and focus checks leave no entry.
// Switches such as silent and refuseFocus change the answers, but the calls are still logged. Ids
// count up from 1, so the map's order is the order of adding.
WindowId RecordingDesktop::AddWindow(std::u16string className, std::u16string title) {
  const WindowId id = next_++;
  windows_[id] = {std::move(className), std::move(title)};
  return id;
}

void RecordingDesktop::RemoveWindow(WindowId window) { windows_.erase(window); }

std::vector<WindowInfo> RecordingDesktop::DoListWindows() {
  ++listCalls;
  std::vector<WindowInfo> list;
  // The map holds class name then title, while WindowInfo takes the title first.
  for (const auto& [id, names] : windows_) list.push_back({id, names.second, names.first, own.count(id) != 0, {}});
  return list;
}

WindowId RecordingDesktop::DoFindTopLevel(std::u16string_view className, std::u16string_view title) {
  WindowId found = NoWindow;
  if (silent) NoteNoAnswer();
  for (const auto& [id, names] : windows_) {
    if (silent) break;
    // An empty argument matches any window, and the lowest id wins: with 1 (Edit, A) and 2 (Edit,
    // B), class Edit alone finds 1, title B alone finds 2.
    if ((className.empty() || names.first == className) && (title.empty() || names.second == title)) {
      found = id;
      break;
    }
  }
  Call call;
  call.kind = Kind::Find;
  call.className = className;
  call.title = title;
  call.window = found;
  Record(std::move(call));
  return found;
}

void RecordingDesktop::DoRaise(WindowId window) {
  Call call;
  call.kind = Kind::Raise;
  call.window = window;
  Record(std::move(call));
}

bool RecordingDesktop::DoFocus(WindowId window) {
  // Changed before Record, so onCall already sees the new focus.
  if (!refuseFocus) focused_ = window;
  Call call;
  call.kind = Kind::Focus;
  call.window = window;
  Record(std::move(call));
  return !refuseFocus && window != NoWindow;
}

FocusCheck RecordingDesktop::DoCheckFocus(WindowId window, bool) {
  if (silent) {
    NoteNoAnswer();
    return FocusCheck::NoAnswer;
  }
  // NoWindow is never Inside, even while nothing has the focus.
  return window != NoWindow && focused_ == window ? FocusCheck::Inside : FocusCheck::Left;
}

void RecordingDesktop::InjectKey(std::uint8_t virtualKey, bool keyUp) {
  Call call;
  call.kind = Kind::Key;
  call.virtualKey = virtualKey;
  call.keyUp = keyUp;
  // The window that had the focus when the key went out.
  call.window = focused_;
  if (silent) NoteNoAnswer();
  if (!keyUp && undeliverable.count(virtualKey)) NoteUndelivered();
  Record(std::move(call));
}

void RecordingDesktop::DoPause(std::chrono::milliseconds duration) {
  if (realPauses) std::this_thread::sleep_for(duration);
  Call call;
  call.kind = Kind::Pause;
  call.milliseconds = duration.count();
  Record(std::move(call));
}

std::vector<std::string> RecordingDesktop::KeyLog() const {
  std::vector<std::string> log;
  for (const Call& call : calls_) {
    if (call.kind != Kind::Key) continue;
    // Sign, at most two hex digits and the terminator fit. Digits are not padded: a release of 13
    // reads -D.
    char text[8];
    std::snprintf(text, sizeof text, "%c%X", call.keyUp ? '-' : '+', static_cast<unsigned>(call.virtualKey));
    log.emplace_back(text);
  }
  return log;
}

void RecordingDesktop::Record(Call call) {
  calls_.push_back(std::move(call));
  // The reference is into calls_, so it holds only until the callback causes another call to be
  // recorded or clears the log.
  if (onCall) onCall(calls_.back());
}

}  // namespace kelvaro::desktop
