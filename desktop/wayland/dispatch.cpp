// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/wayland/dispatch.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>

namespace kelvaro::desktop::wayland {

namespace {

// Runs a Wayland connection's events for a limited time. DispatchUntil hands queued events to
// their listeners, tests done(), sends waiting requests and polls the socket, over and over until
// the deadline. SyncPoint sends a sync request whose callback sets its flag, and Sync waits for
// that flag through DispatchUntil.
void OnSyncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener = {.done = OnSyncDone};

}  // namespace

bool DispatchUntil(wl_display* display, const std::function<bool()>& done, Clock::time_point deadline) {
  for (;;) {
    if (wl_display_dispatch_pending(display) < 0) return false;
    if (done()) return true;
    // EAGAIN means the socket is full for now; the rest goes out with a later flush.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) return false;
    // Once this succeeds, it must be paired with a read or a cancel, as both branches below do.
    if (wl_display_prepare_read(display) != 0) continue;  // more events already queued
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // With 4.6 ms left the cast gives 4 and poll waits 5.
    const auto wait = left.count() < 0 ? 0 : left.count() + 1;  // round up: never wake just before it
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(wait));
    if (ready > 0) {
      if (wl_display_read_events(display) < 0) return false;
    } else {
      wl_display_cancel_read(display);
      if (ready < 0 && errno != EINTR) return false;
    }
    if (Clock::now() >= deadline) {
      // Events just read are still only queued; they are dispatched before the last done().
      if (wl_display_dispatch_pending(display) < 0) return false;
      return done();
    }
  }
}

SyncPoint::SyncPoint(wl_display* display) : callback_(wl_display_sync(display)) {
  wl_callback_add_listener(callback_, &kSyncListener, &done_);
}

SyncPoint::~SyncPoint() { wl_callback_destroy(callback_); }  // before done_ goes

bool Sync(wl_display* display, std::chrono::milliseconds limit) {
  const SyncPoint sync(display);
  return DispatchUntil(display, [&] { return sync.Done(); }, Clock::now() + limit);
}

}  // namespace kelvaro::desktop::wayland
