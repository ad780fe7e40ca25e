// The desktop on KDE Plasma's Wayland session (KWin): keys through KWin's fake
// input (org_kde_kwin_fake_input), windows from Plasma's window management
// (org_kde_plasma_window_management). KWin offers both only to a program
// whose executable is the Exec of a desktop entry that asks for them
// (X-KDE-Wayland-Interfaces), which Kelvaro's installed entry does.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "desktop/desktop.h"

namespace kelvaro::desktop {

class KdeDesktop : public Desktop {
 public:
  // display: the Wayland socket name or path; empty uses $WAYLAND_DISPLAY.
  // Nothing is opened yet.
  explicit KdeDesktop(std::string display = {});
  // Releases the held keys and closes the connection.
  ~KdeDesktop() override;
  KdeDesktop(const KdeDesktop&) = delete;
  KdeDesktop& operator=(const KdeDesktop&) = delete;

  WindowId FindTopLevel(std::u16string_view className, std::u16string_view title) override;
  std::vector<WindowInfo> ListWindows() override;
  void Raise(WindowId window) override;
  bool Focus(WindowId window) override;
  bool FocusInside(WindowId window) override;
  // Sleeps while reading the compositor's events, so the window list stays current.
  void Pause(std::chrono::milliseconds duration) override;
  std::string Name() const override { return "kde"; }
  // The active window carries Kelvaro's app id (kOwnAppId).
  bool OwnWindowFocused() override;

  // Connects on first use, binds the two globals and authenticates for fake
  // input once. False when there is no compositor or it does not offer both
  // globals to this program; after a lost connection, the next call connects
  // again.
  bool Available();
  // Why Available() is false, in one line; empty when it is true.
  const std::string& Diagnostic() const { return diagnostic_; }

  // The connection's file descriptor (-1 when not connected). KWin keeps
  // sending window changes; the owner's event loop should call
  // ProcessEvents() whenever it is readable.
  int EventFd() const;
  // Reads and handles what the compositor has sent, without blocking.
  // False when the connection is gone (the next call reconnects; until then
  // the descriptor is not worth watching).
  bool ProcessEvents();

  // The window KWin reports as active (NoWindow when none).
  WindowId ActiveWindow();

  // How long Focus waits for KWin to report the window active.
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
