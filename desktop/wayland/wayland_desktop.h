// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop on a Wayland compositor, for every family (wlroots, KDE): the
// connection and its registry, round trips, the window list the compositor
// reports, the focus wait, pauses that keep reading, and one rule for the
// active window and the window a lookup answers. A family's Protocols bind its
// globals, say what is missing, finish the connection (keymap,
// authentication), ask for a window to be activated and inject keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.h"

struct wl_display;
struct wl_registry;

namespace kelvaro::desktop::wayland {

// One top-level window as the compositor describes it. A member keeps its
// protocol object in a record derived from this one, whose destructor
// destroys it.
struct Window {
  virtual ~Window() = default;
  WindowId id = NoWindow;
  std::u16string title, appId;
  bool active = false;
  // Its first complete description (title, app id, state) has arrived. Until
  // then it takes part in nothing: no lookup finds it and it is never the
  // active window (its fields are still partial).
  bool described = false;
  // Changes announced but not applied yet (a compositor that applies them
  // together): its state is about to change, so it does not count as active.
  bool changing = false;
};

// The windows the compositor reports, oldest first. Ids are never given twice
// by one list, across connections too.
class WindowList {
 public:
  Window* Find(WindowId id);
  // A window the compositor announced gets a new id and its place at the end.
  Window& Add(std::unique_ptr<Window> window);
  // A window the compositor closed: its record and protocol object go.
  void Remove(const Window* window);
  void Clear() { windows_.clear(); }
  auto begin() const { return windows_.begin(); }
  auto end() const { return windows_.end(); }
  auto rbegin() const { return windows_.rbegin(); }
  auto rend() const { return windows_.rend(); }

 private:
  std::vector<std::unique_ptr<Window>> windows_;
  WindowId nextId_ = 1;
};

// What one family of compositors supplies. Called by the desktop only, on
// its thread; `windows` is the desktop's list, for the family's window events.
class Protocols {
 public:
  virtual ~Protocols() = default;
  // The backend's name for messages ("wlroots", "kde").
  virtual std::string Name() const = 0;
  // A global the registry announces: bound when it is one the family uses.
  virtual void BindGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version) = 0;
  // After the registry's round trip: why the globals bound are not enough,
  // empty when they are.
  virtual std::string Missing() const = 0;
  // Finishes the connection (keymap, authentication); its requests are
  // answered by the round trips that follow. Empty, or why it failed.
  virtual std::string Prepare() = 0;
  // Asks the compositor to make the window active.
  virtual void Activate(Window& window) = 0;
  // One key event; false (nothing sent) when the key has no equivalent here.
  virtual bool InjectKey(std::uint8_t virtualKey, bool keyUp) = 0;
  // What the user can do when the globals bound are not enough or Prepare
  // failed (KWin withholds them from a program no desktop entry names).
  virtual DesktopWarning Hint() const { return DesktopWarning::None; }
  // Where a key this process holds outlives it (KWin), the guardian's name
  // of the window system ("kde") and of the key (its code); empty and none
  // where the compositor lets go of them itself (wlroots: the virtual
  // keyboard goes with its client).
  virtual std::string GuardianSystem() const { return {}; }
  virtual std::optional<GuardKey> GuardedKey(std::uint8_t) const { return std::nullopt; }
  // Destroys what BindGlobal and Prepare made (the windows are gone already).
  virtual void Unbind() = 0;

  WindowList* windows = nullptr;
};

// All methods on one thread (see Desktop).
class WaylandDesktop : public Desktop {
 public:
  // display: the Wayland socket name or path; empty uses $WAYLAND_DISPLAY.
  // Nothing is opened yet.
  WaylandDesktop(std::unique_ptr<Protocols> protocols, std::string display);
  // Releases the held keys and closes the connection.
  ~WaylandDesktop() override;
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  std::string Name() const override { return protocols_->Name(); }

  // Connects on first use, binds the globals and finishes the connection.
  // False when there is no compositor or it lacks what the family needs;
  // after a lost connection, the next call connects again.
  bool Available() override;
  DesktopDiagnostic Diagnostic() override;
  // The connection's descriptor while connected, else -1.
  int EventFd() const override;

  // The active window (NoWindow when none is, or it is not described yet).
  WindowId ActiveWindow();

  // How long Focus waits for the compositor to report the window active.
  std::chrono::milliseconds focusWait{200};
  // How long the first connection waits for each of the compositor's first
  // answers (later ones wait 2 s).
  std::chrono::milliseconds firstAnswerWait{10000};

 protected:
  // The first described window, newest first, whose whole title and app id
  // equal the given ones (an empty one matches any); the active one when it
  // is among them.
  WindowId DoFindTopLevel(std::u16string_view className, std::u16string_view title) override;
  // The described windows, newest first; Kelvaro's own by their app id.
  std::vector<WindowInfo> DoListWindows() override;
  void DoRaise(WindowId window) override;
  // Gives up at once when the window closes meanwhile: it will never take the focus.
  bool DoFocus(WindowId window) override;
  // NoAnswer when the compositor does not answer the round trip in time.
  // Confirmed: Focus's round trip answered, and the list as read since holds.
  FocusCheck DoCheckFocus(WindowId window, bool confirmed) override;
  // The window carries Kelvaro's app id (kOwnAppId).
  bool DoIsOwnWindow(WindowId window) override;
  // Sleeps while reading the compositor's events, so the window list stays current.
  void DoPause(std::chrono::milliseconds duration) override;
  // The active window carries Kelvaro's app id (kOwnAppId).
  bool DoOwnWindowFocused() override;
  bool DoProcessEvents() override;
  void InjectKey(std::uint8_t virtualKey, bool keyUp) override;
  // Press and release in one flush of the connection.
  void InjectTap(std::uint8_t virtualKey) override;
  // The window list (tests write records of their own into it).
  WindowList& Windows() { return windows_; }

 private:
  static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
  // Connected and ready, or connects (again).
  bool Open();
  bool Connected() const;
  void Close();
  // The connection broke: say so once, close it, and tell the descriptor's watcher.
  void NoteLost();
  // A round trip: everything the compositor sent before our request is handled.
  bool Sync(std::chrono::milliseconds limit);
  // Connected, and everything the compositor sent so far is handled.
  bool Current();
  // The one rule for "this window is the active one".
  static bool IsActive(const Window& window);

  std::unique_ptr<Protocols> protocols_;
  std::string displayName_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  bool ready_ = false;  // Open() finished on this connection
  bool everReady_ = false;  // on any connection
  WindowList windows_;
  std::string diagnostic_;
  DesktopWarning hint_ = DesktopWarning::None;  // with diagnostic_
};

}  // namespace kelvaro::desktop::wayland
