// The desktop as the key player needs it: find a top-level window, bring it
// forward with the focus confirmed, and inject key presses and releases by
// Windows virtual-key code. One backend per window system (X11, wlroots,
// GNOME, ...) implements it; a recording one serves the tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::desktop {

using WindowId = std::uint64_t;
inline constexpr WindowId NoWindow = 0;

// One open top-level window as a window list shows it.
struct WindowInfo {
  WindowId id = NoWindow;
  std::u16string title;
  // The class name a lookup matches (X11: WM_CLASS's class; Wayland: the app id).
  std::u16string className;
  // A window of this process (Kelvaro's own).
  bool own = false;
};

// All methods are called on one thread (the user-interface thread).
class Desktop {
 public:
  virtual ~Desktop() = default;
  // A top-level window whose whole class name (on Wayland: app id) and whole
  // title equal the given ones; an empty string matches any. NoWindow when
  // there is none.
  virtual WindowId FindTopLevel(std::u16string_view className, std::u16string_view title) = 0;
  // The open top-level windows, top-most or newest first where the backend
  // knows the order. Backends that cannot list windows give none.
  virtual std::vector<WindowInfo> ListWindows() { return {}; }
  // Brings the window to the foreground.
  virtual void Raise(WindowId window) = 0;
  // Gives the window the keyboard focus and waits, bounded, until the focus is
  // confirmed inside it. True when it is; false when it never arrived or the
  // window is gone.
  virtual bool Focus(WindowId window) = 0;
  // True while the keyboard focus is inside the window (asked before every
  // key event of a sequence).
  virtual bool FocusInside(WindowId window) = 0;
  // Pauses the calling thread.
  virtual void Pause(std::chrono::milliseconds duration) = 0;
  // The backend's name for messages ("X11", "wlroots", ...).
  virtual std::string Name() const = 0;
  // True when the keyboard focus is in a window of this process (Kelvaro's
  // own): a cue's keys must not go there, where Enter or Escape could quit the
  // program. Backends that cannot tell say false.
  virtual bool OwnWindowFocused() { return false; }
  // The app id Kelvaro's own windows carry on Wayland (the program sets it).
  static constexpr const char* kOwnAppId = "kelvaro";

  // Joins a press or release of the virtual key to the keyboard input, and
  // keeps track of the keys held down (pressed, not released since).
  void SendKey(std::uint8_t virtualKey, bool keyUp);
  // Releases every held key, last pressed first. Called at every way out of
  // the program, before the connection to the window system closes.
  void ReleaseHeldKeys();
  // The keys held down now, in the order they were pressed.
  const std::vector<std::uint8_t>& HeldKeys() const { return held_; }

 protected:
  // The backend's injection of one event.
  virtual void InjectKey(std::uint8_t virtualKey, bool keyUp) = 0;

 private:
  std::vector<std::uint8_t> held_;
};

}  // namespace kelvaro::desktop
