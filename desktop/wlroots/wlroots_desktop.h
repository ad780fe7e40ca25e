// The desktop on wlroots compositors (sway, Hyprland, labwc, Wayfire, ...):
// keys through a virtual keyboard (zwp_virtual_keyboard_manager_v1), windows
// from the foreign-toplevel list (zwlr_foreign_toplevel_manager_v1).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "desktop/desktop.h"

namespace kelvaro::desktop {

class WlrootsDesktop : public Desktop {
 public:
  // display: the Wayland socket name or path; empty uses $WAYLAND_DISPLAY.
  // Nothing is opened yet.
  explicit WlrootsDesktop(std::string display = {});
  // Releases the held keys and closes the connection.
  ~WlrootsDesktop() override;
  WlrootsDesktop(const WlrootsDesktop&) = delete;
  WlrootsDesktop& operator=(const WlrootsDesktop&) = delete;

  WindowId FindTopLevel(std::u16string_view className, std::u16string_view title) override;
  std::vector<WindowInfo> ListWindows() override;
  void Raise(WindowId window) override;
  bool Focus(WindowId window) override;
  bool FocusInside(WindowId window) override;
  // Sleeps while reading the compositor's events, so the window list stays current.
  void Pause(std::chrono::milliseconds duration) override;
  std::string Name() const override { return "wlroots"; }
  // The active window carries Kelvaro's app id (kOwnAppId).
  bool OwnWindowFocused() override;

  // Connects on first use, binds the globals and creates the virtual keyboard
  // (kept for the object's life: a keyboard that appears just before its first
  // keys loses them). False when there is no compositor or it lacks a global;
  // after a lost connection, the next call connects again.
  bool Available();
  // Why Available() is false, in one line; empty when it is true.
  const std::string& Diagnostic() const { return diagnostic_; }

  // The connection's file descriptor (-1 when not connected). The compositor
  // keeps sending window changes; the owner's event loop should call
  // ProcessEvents() whenever it is readable, so they do not pile up in the
  // socket while nothing else is asked of the desktop.
  int EventFd() const;
  // Reads and handles what the compositor has sent, without blocking.
  // False when the connection is gone (the next call reconnects; until then
  // the descriptor is not worth watching).
  bool ProcessEvents();

  // The window the compositor reports as activated (NoWindow when none).
  WindowId ActiveWindow();

  // How long Focus waits for the compositor to report the window activated.
  std::chrono::milliseconds focusWait{200};

  // The compositor's objects and the window list (defined in the .cpp file).
  struct State;

 protected:
  void InjectKey(std::uint8_t virtualKey, bool keyUp) override;

 private:
  bool Open();
  void Close();
  bool Connected();
  // Sends what is buffered, then handles events until `done` holds or the
  // deadline passes. Reading waits on the connection's fd, never on a sleep.
  template <typename Done>
  bool DispatchUntil(Done done, std::chrono::steady_clock::time_point deadline);
  // A round trip: everything the compositor sent before our request is handled.
  bool Sync(std::chrono::milliseconds limit);

  std::string displayName_;
  std::unique_ptr<State> state_;
  std::string diagnostic_;
};

}  // namespace kelvaro::desktop
