// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/wayland/wayland_desktop.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "common/log.h"
#include "common/text_utf.h"
#include "desktop/wayland/dispatch.h"

namespace kelvaro::desktop::wayland {

namespace {

// Handles windows and keys over one Wayland connection and leaves what differs between compositors
// to a Protocols object. Open connects when needed, also after a loss, and marks the connection
// ready only after the globals are bound and the first round trips are answered. Sending a key or
// raising a window goes through Open; lookups that need fresh state go through Current, which adds
// a round trip. Events change windows_ while they are dispatched, so a Window pointer must not be
// kept across a dispatch: look the id up again.
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

}  // namespace

Window* WindowList::Find(WindowId id) {
  for (auto& w : windows_) {
    if (w->id == id) return w.get();
  }
  return nullptr;
}

Window& WindowList::Add(std::unique_ptr<Window> window) {
  // The id is given here, whatever the caller had set. The returned reference stays good as the
  // vector grows, because each Window has its own allocation, and ends with its removal.
  window->id = nextId_++;
  windows_.push_back(std::move(window));
  return *windows_.back();
}

// Compares addresses and destroys the match, so the caller's pointer is dead afterwards; an
// unknown one changes nothing.
void WindowList::Remove(const Window* window) {
  const auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == window; });
  if (it != windows_.end()) windows_.erase(it);
}

void WaylandDesktop::OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                              std::uint32_t version) {
  // data is the pointer to this object that Open gave the registry listener.
  static_cast<WaylandDesktop*>(data)->protocols_->BindGlobal(registry, name, interface, version);
}

WaylandDesktop::WaylandDesktop(std::unique_ptr<Protocols> protocols, std::string display)
    : protocols_(std::move(protocols)), displayName_(std::move(display)) {
  protocols_->windows = &windows_;
}

WaylandDesktop::~WaylandDesktop() {
  // Held keys are let go while there is still a connection to send the releases on.
  if (Connected()) ReleaseHeldKeys();
  Close();
}

// ready_ is set only at the end of Open, so a half-made connection does not count. A display error
// is final in libwayland: only a new connection clears it.
bool WaylandDesktop::Connected() const { return display_ && ready_ && wl_display_get_error(display_) == 0; }

int WaylandDesktop::EventFd() const { return Connected() ? wl_display_get_fd(display_) : -1; }

// Asking connects if need be, and a failure leaves its reason for Diagnostic.
bool WaylandDesktop::Available() { return Open(); }

DesktopDiagnostic WaylandDesktop::Diagnostic() {
  if (diagnostic_.empty()) return {};
  return {DesktopState::Unavailable, diagnostic_, hint_};
}

void WaylandDesktop::Close() {
  windows_.Clear();  // their protocol objects first
  // Each step tests what exists, since Open also calls Close on a connection that got only part of
  // the way. Objects made on the display go before the disconnect frees it.
  if (display_) protocols_->Unbind();
  if (registry_) wl_registry_destroy(registry_);
  registry_ = nullptr;
  if (display_) {
    // Requests still buffered, such as key releases, would be lost by the disconnect.
    wl_display_flush(display_);
    wl_display_disconnect(display_);
  }
  display_ = nullptr;
  ready_ = false;
}

void WaylandDesktop::NoteLost() {
  // The error has to be read before Close, which drops display_. EventFdChanged comes last, when
  // EventFd already answers -1.
  common::Log("the connection to the Wayland compositor was lost (%s)", std::strerror(wl_display_get_error(display_)));
  Close();
  EventFdChanged();
}

bool WaylandDesktop::Open() {
  if (Connected()) return true;
  // Only a connection that once was ready is reported as lost.
  if (display_ && ready_) NoteLost();
  Close();
  diagnostic_.clear();
  hint_ = DesktopWarning::None;
  auto fail = [&](std::string why, DesktopWarning hint = DesktopWarning::None) {
    diagnostic_ = std::move(why);
    hint_ = hint;
    Close();
    return false;
  };

  display_ = wl_display_connect(displayName_.empty() ? nullptr : displayName_.c_str());
  if (!display_) {
    return fail("cannot connect to the Wayland compositor" +
                (displayName_.empty() ? std::string(" ($WAYLAND_DISPLAY)") : " " + displayName_));
  }
  // Static because libwayland keeps the pointer to the listener instead of copying it.
  static const wl_registry_listener registryListener = {.global = OnGlobal, .global_remove = OnGlobalRemove};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &registryListener, this);
  // The first connection is made at start-up, perhaps at login, while the
  // compositor is still busy starting the session: it may take its time
  // there. A connection made again later is made on the way to a cue.
  const std::chrono::milliseconds wait = everReady_ ? std::chrono::seconds(2) : firstAnswerWait;
  // The globals arrive during this round trip and are bound by OnGlobal, so Missing can be asked
  // only after it.
  if (!Sync(wait)) return fail("the Wayland compositor does not answer");
  if (std::string missing = protocols_->Missing(); !missing.empty()) return fail(missing, protocols_->Hint());
  if (std::string failed = protocols_->Prepare(); !failed.empty()) return fail(failed, protocols_->Hint());
  // Two round trips: the window list, then each window's first description.
  if (!Sync(wait) || !Sync(wait)) {
    if (wl_display_get_error(display_) == EPROTO) {
      return fail("the Wayland compositor refused Kelvaro's requests (protocol error)");
    }
    return fail("the Wayland compositor does not answer");
  }
  // Set before the calls below, so that EventFd gives the new descriptor when EventFdChanged runs.
  ready_ = everReady_ = true;
  if (const std::string system = protocols_->GuardianSystem(); !system.empty()) {
    std::vector<std::string> args = {system};
    // The guardian makes its own connection and needs the same display name to reach the same
    // compositor.
    if (!displayName_.empty()) args.push_back(displayName_);
    StartGuardian(std::move(args));
  }
  EventFdChanged();
  return true;
}

bool WaylandDesktop::Sync(std::chrono::milliseconds limit) { return wayland::Sync(display_, limit); }

// Answers whether windows_ is up to date: events sent before the compositor's reply have been
// dispatched. It can take up to 500 ms and is false when no answer came in that time.
bool WaylandDesktop::Current() { return Open() && Sync(std::chrono::milliseconds(500)); }

bool WaylandDesktop::DoProcessEvents() {
  if (!Connected()) return false;
  // done() is never true and the deadline is now, so this takes in what has arrived with next to
  // no wait. Its false result is therefore normal, and the display's error tells whether the
  // connection broke.
  DispatchUntil(display_, [] { return false; }, Clock::now());
  if (wl_display_get_error(display_) == 0) return true;
  NoteLost();
  return false;
}

bool WaylandDesktop::IsActive(const Window& window) {
  // A window not yet described, or one in the middle of a change, does not count as active.
  return window.described && window.active && !window.changing;
}

std::vector<WindowInfo> WaylandDesktop::DoListWindows() {
  if (!Current()) return {};
  const std::u16string own = common::Utf8ToU16(kOwnAppId);
  std::vector<WindowInfo> list;
  // Add appends, so going backwards lists the newest window first.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    const Window& w = **it;
    if (w.described) list.push_back({w.id, w.title, w.appId, w.appId == own, {}});
  }
  return list;
}

WindowId WaylandDesktop::DoFindTopLevel(std::u16string_view className, std::u16string_view title) {
  if (!Current()) {
    NoteNoAnswer();
    return NoWindow;
  }
  WindowId newest = NoWindow;
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    const Window& w = **it;
    if (!w.described || (!title.empty() && w.title != title) || (!className.empty() && w.appId != className)) {
      continue;
    }
    // An active match wins over a newer one: if 3, 5 and 7 match and 5 is active, 5 is returned;
    // with none active it is 7.
    if (IsActive(w)) return w.id;
    if (newest == NoWindow) newest = w.id;
  }
  return newest;
}

void WaylandDesktop::DoRaise(WindowId window) {
  if (!Open()) return;
  if (Window* w = windows_.Find(window)) {
    protocols_->Activate(*w);
    // Activate is followed by no dispatch here, so the flush is what sends the request.
    wl_display_flush(display_);
  }
}

bool WaylandDesktop::DoFocus(WindowId window) {
  if (!Open()) {
    NoteNoAnswer();
    return false;
  }
  Window* w = windows_.Find(window);
  if (!w) return false;
  protocols_->Activate(*w);
  // The round trip makes sure the answer is to this request, not an older state.
  const SyncPoint sync(display_);
  bool focused = false;
  DispatchUntil(
      display_,
      [&] {
        // Looked up on each turn, because the dispatch just before may have removed the window and
        // freed what w points to.
        const Window* now = windows_.Find(window);  // null once it closed
        focused = sync.Done() && now && IsActive(*now);
        // A closed window ends the wait early with false. One that is merely not active yet is
        // waited for until focusWait runs out, even after the round trip.
        return focused || !now;
      },
      Clock::now() + focusWait);
  // Not even the round trip came back: the compositor did not answer.
  if (!sync.Done()) NoteNoAnswer();
  return focused;
}

FocusCheck WaylandDesktop::DoCheckFocus(WindowId window, bool confirmed) {
  // Focus has just confirmed it after a round trip of its own, and nothing
  // was sent or read since: that answer holds for the first key, without
  // another round trip.
  if (confirmed ? !Connected() : !Current()) {
    NoteNoAnswer();
    return FocusCheck::NoAnswer;
  }
  const Window* w = windows_.Find(window);
  // A window that has closed is no longer found and counts as Left.
  return w && IsActive(*w) ? FocusCheck::Inside : FocusCheck::Left;
}

bool WaylandDesktop::DoIsOwnWindow(WindowId window) {
  // Uses the list as last read, without a round trip; an unknown id is not our own.
  const Window* w = windows_.Find(window);
  return w && w->appId == common::Utf8ToU16(kOwnAppId);
}

WindowId WaylandDesktop::ActiveWindow() {
  if (!Current()) return NoWindow;
  for (const auto& w : windows_) {
    if (IsActive(*w)) return w->id;
  }
  return NoWindow;
}

bool WaylandDesktop::DoOwnWindowFocused() {
  const WindowId active = ActiveWindow();
  // ActiveWindow may have answered NoWindow, for no active window or no answer; both give false.
  const Window* w = active == NoWindow ? nullptr : windows_.Find(active);
  return w && w->appId == common::Utf8ToU16(kOwnAppId);
}

void WaylandDesktop::InjectKey(std::uint8_t virtualKey, bool keyUp) {
  if (!Open()) {
    NoteNoAnswer();
    return;
  }
  const std::optional<GuardKey> guarded = protocols_->GuardedKey(virtualKey);
  // The guardian hears of a press before it goes out and of a release only after the flush. If
  // this process ends in between, the key is still noted and gets released once more, rather than
  // staying down.
  if (guarded && !keyUp) Guard().Pressing(*guarded);
  // Only a press that fails is reported; a failed release is not.
  if (!protocols_->InjectKey(virtualKey, keyUp) && !keyUp) NoteUndelivered();
  wl_display_flush(display_);
  if (guarded && keyUp) Guard().Released(*guarded);
}

void WaylandDesktop::InjectTap(std::uint8_t virtualKey) {
  if (!Open()) {
    NoteNoAnswer();
    return;
  }
  // Empty when there is no key for the guardian to note; the tap then goes out without it.
  const std::optional<GuardKey> guarded = protocols_->GuardedKey(virtualKey);
  if (guarded) Guard().Pressing(*guarded);
  // Both in one flush: the compositor reads them together, nothing comes between.
  if (!protocols_->InjectKey(virtualKey, false)) NoteUndelivered();
  // Sent even if the press failed, and its own result is not used.
  protocols_->InjectKey(virtualKey, true);
  wl_display_flush(display_);
  if (guarded) Guard().Released(*guarded);
}

void WaylandDesktop::DoPause(std::chrono::milliseconds duration) {
  const auto deadline = Clock::now() + duration;
  // Events are read during the pause, so the window list keeps up. When the full time was spent
  // here, the sleep below returns at once.
  if (Connected()) DispatchUntil(display_, [] { return false; }, deadline);
  // Not connected, or the connection broke while waiting: sleep out the rest.
  std::this_thread::sleep_until(deadline);
}

}  // namespace kelvaro::desktop::wayland
