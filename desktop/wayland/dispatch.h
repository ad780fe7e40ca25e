// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a Wayland connection's events with a deadline, and round trips: what
// every Wayland desktop (wlroots, KDE) needs the same way.
#pragma once

#include <chrono>
#include <functional>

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

}  // namespace kelvaro::desktop::wayland
