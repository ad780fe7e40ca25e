// The desktop on GNOME Shell (Wayland): keys through Mutter's RemoteDesktop
// D-Bus interface, windows through Kelvaro's GNOME Shell extension
// (desktop/gnome/extension), both on the session bus (sd-bus).
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "desktop/desktop.h"

struct sd_bus;
struct sd_bus_slot;

namespace kelvaro::desktop {

class GnomeDesktop : public Desktop {
 public:
  // Nothing is opened yet.
  GnomeDesktop();
  // Releases the held keys and ends the remote-desktop session.
  ~GnomeDesktop() override;
  GnomeDesktop(const GnomeDesktop&) = delete;
  GnomeDesktop& operator=(const GnomeDesktop&) = delete;

  // Without the extension these find nothing and focus nothing (and say so
  // once on standard error); keys still go to the focused window.
  WindowId FindTopLevel(std::u16string_view className, std::u16string_view title) override;
  void Raise(WindowId window) override;
  bool Focus(WindowId window) override;
  bool FocusInside(WindowId window) override;
  void Pause(std::chrono::milliseconds duration) override;
  std::string Name() const override { return "GNOME"; }

  // On first use: connects to the session bus, creates and starts one
  // remote-desktop session for the object's life, and waits, bounded, until
  // its keyboard is live (Caps Lock pressed twice, confirmed each time by the
  // session's CapsLockState). False when Mutter's RemoteDesktop is not there
  // or the keyboard never answered.
  bool Available() override;
  // Unavailable with the reason; WithoutWindowList when Kelvaro's GNOME Shell
  // extension does not answer (the caller tells the user; FindTopLevel then
  // does not log it again).
  DesktopDiagnostic Diagnostic() override;
  // Whether Kelvaro's GNOME Shell extension answers on the session bus.
  bool HasWindowFinder();
  // Tests: ends the remote-desktop session as GNOME's indicator does ("Turn
  // off"; Mutter takes a Stop only from the session's own connection).
  void EndSessionForTests();

  // How long Focus waits for the window to get the focus (leaving the
  // overview, which GNOME Shell shows at start, takes a short animation).
  std::chrono::milliseconds focusWait{500};

 protected:
  void InjectKey(std::uint8_t virtualKey, bool keyUp) override;

 private:
  bool Open();
  // Forgets a session GNOME has ended (the user turned it off from the
  // indicator), so the next call opens a new one.
  void ForgetSession();
  bool Keysym(std::uint32_t keysym, bool pressed);
  bool Keycode(std::uint32_t keycode, bool pressed);
  // The session's CapsLockState or NumLockState: 1, 0, or -1 on error.
  int LockState(const char* property);
  // Waits, bounded, for the property to become `value` (woken by its change signal).
  bool WaitLock(const char* property, bool value, std::chrono::milliseconds limit);
  // Taps Num Lock and waits until NumLockState is `on`.
  bool SetNumLock(bool on);
  // Taps Caps Lock until the session reports the lock changed (the tap went
  // through Mutter's input thread), then taps it back; false when it never did.
  bool CapsLockRoundTrip(int attempts, std::chrono::milliseconds each);
  // Before the focus moves to another window: the keys sent so far reach the
  // window that has the focus now, not the next one.
  void SettleKeys(WindowId next);

  sd_bus* bus_ = nullptr;
  sd_bus_slot* changes_ = nullptr;  // the session's PropertiesChanged
  std::string session_;             // object path
  bool tried_ = false;
  bool open_ = false;
  bool toldNoFinder_ = false;
  // Num Lock switched on for keypad digits (GNOME's keymap gives them only
  // with it), to be switched off again once no keypad key is held.
  bool numLockBorrowed_ = false;
  std::set<std::uint8_t> keypadDown_;  // keypad keys held (Num Lock is borrowed meanwhile)
  bool keysSinceFocus_ = false;
  WindowId lastFocused_ = NoWindow;
  std::string diagnostic_;
};

}  // namespace kelvaro::desktop
