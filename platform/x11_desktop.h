// The desktop over Xlib and the XTEST extension.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace kelvaro::platform {

class X11Desktop : public Desktop {
 public:
  // display: the X display name; empty uses $DISPLAY. Nothing is opened yet.
  explicit X11Desktop(std::string display = {});
  ~X11Desktop() override;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  WindowId FindTopLevel(std::u16string_view className, std::u16string_view title) override;
  void Raise(WindowId window) override;
  bool Focus(WindowId window) override;
  bool FocusInside(WindowId window) override;
  void Pause(std::chrono::milliseconds duration) override;
  std::string Name() const override { return "X11"; }

  // Opens the display on first use. False when there is no display or no XTEST.
  bool Available();
  // Why Available() is false, in one line; empty when it is true.
  const std::string& Diagnostic() const { return diagnostic_; }
  // The window that has the keyboard focus now (or NoWindow).
  WindowId FocusedWindow();
  // How long Focus waits for the window manager to move the focus.
  std::chrono::milliseconds focusWait{200};

 protected:
  void InjectKey(std::uint8_t virtualKey, bool keyUp) override;

 private:
  struct Atoms;
  bool Open();
  std::vector<unsigned long> TopLevelWindows();
  bool IsFocusInside(unsigned long window);
  WindowId ActiveWindow();
  unsigned KeycodeFor(std::uint32_t keysym);
  void RestoreSpareKeycodes();

  std::string displayName_;
  void* display_ = nullptr;  // Display*
  bool tried_ = false;
  bool xtest_ = false;
  std::string diagnostic_;
  WindowId activationPending_ = NoWindow;  // asked the window manager to activate it
  std::map<unsigned, std::uint32_t> spare_;        // keycode -> keysym bound for now
  std::map<unsigned, bool> spareDown_;             // keycode -> still held
  std::vector<unsigned> spareFree_;                // keycodes with no symbols
};

}  // namespace kelvaro::platform
