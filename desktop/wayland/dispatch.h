// Reading a Wayland connection's events with a deadline, and round trips: what
// every Wayland desktop (wlroots, KDE) needs the same way.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"

struct wl_callback;
struct wl_display;

namespace kelvaro::desktop::wayland {

using Clock = std::chrono::steady_clock;

// Dispatches events, waiting on the connection (poll, no fixed sleeps), until
// done() is true or the deadline has passed; then answers done(). False at
// once when the connection failed.
bool DispatchUntil(wl_display* display, const std::function<bool()>& done, Clock::time_point deadline);

// A sync request; Done() once the compositor has answered it, and so every
// request sent before it.
class SyncPoint {
 public:
  explicit SyncPoint(wl_display* display);
  ~SyncPoint();
  SyncPoint(const SyncPoint&) = delete;
  SyncPoint& operator=(const SyncPoint&) = delete;
  bool Done() const { return done_; }

 private:
  wl_callback* callback_;
  bool done_ = false;
};

// A round trip, bounded: true when the compositor answered in time.
bool Sync(wl_display* display, std::chrono::milliseconds limit);

// The window a lookup answers from a compositor's window list (oldest first,
// each entry a pointer to a record with `described`, `title`, `appId`, `id`):
// whole title and app id as given (an empty one matches any), the active
// window first, else the newest.
template <typename List, typename IsActive>
WindowId PickWindow(const List& windows, std::u16string_view className, std::u16string_view title,
                    IsActive isActive) {
  WindowId newest = NoWindow;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const auto& w = **it;
    if (!w.described || (!title.empty() && w.title != title) || (!className.empty() && w.appId != className)) {
      continue;
    }
    if (isActive(w)) return w.id;
    if (newest == NoWindow) newest = w.id;
  }
  return newest;
}

// A compositor's window list (as PickWindow takes it) as a window list shows
// it: the described windows, newest first; Kelvaro's own by their app id.
template <typename List>
std::vector<WindowInfo> ListedWindows(const List& windows) {
  const std::string_view own = Desktop::kOwnAppId;
  const auto isOwn = [own](std::u16string_view appId) {
    return std::equal(appId.begin(), appId.end(), own.begin(), own.end(),
                      [](char16_t a, char b) { return a == static_cast<unsigned char>(b); });
  };
  std::vector<WindowInfo> list;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const auto& w = **it;
    if (w.described) list.push_back({w.id, w.title, w.appId, isOwn(w.appId)});
  }
  return list;
}

}  // namespace kelvaro::desktop::wayland
