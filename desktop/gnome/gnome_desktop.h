// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop on GNOME Shell (Wayland): windows and keys through Kelvaro's
// GNOME Shell extension (desktop/gnome/extension) on the session bus (sd-bus).
// The extension types on a virtual keyboard of its own inside the Shell, so
// the focus check and the key happen in one place, in order: no remote-desktop
// session, no indicator, no lock key touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "desktop/desktop.h"

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace kelvaro::desktop {

// One key press or release sent to the extension, or a cue's way to its
// window (with its first press, or none), until its answer is in.
struct GnomeKeyCall {
  sd_bus_slot* slot = nullptr;
  std::uint8_t virtualKey = 0;
  std::uint32_t keysym = 0;
  bool pressed = false;
  bool tap = false;         // the release went with the press
  bool target = false;      // the extension's Target: window, focused, result
  std::uint64_t window = 0;
  int focused = 0;
  bool answered = false;
  bool failed = false;     // an error instead of a result
  bool noService = false;  // the error says the extension is gone
  bool oldService = false;  // the error says the extension lacks the method
  std::uint32_t result = 0;
};

class GnomeDesktop : public Desktop {
 public:
  // Nothing is opened yet.
  GnomeDesktop();
  // Releases the held keys and waits, bounded, until the Shell has them.
  ~GnomeDesktop() override;
  GnomeDesktop(const GnomeDesktop&) = delete;
  GnomeDesktop& operator=(const GnomeDesktop&) = delete;

  // Without the extension the lookups find nothing, focus nothing and type
  // nothing (and say so once on standard error). ListWindows: the windows the
  // extension lists (those a lookup looks through), top-most first, Kelvaro's
  // own marked; empty without the extension.
  std::string Name() const override { return "GNOME"; }

  // On first use: connects to the session bus. False when there is none or
  // GNOME Shell is not on it.
  bool Available() override;
  // Unavailable with the reason; WithoutWindowList when Kelvaro's GNOME Shell
  // extension does not answer: then nothing can be found, focused or typed
  // (the caller tells the user; FindTopLevel then does not log it again).
  DesktopDiagnostic Diagnostic() override;
  // Whether Kelvaro's GNOME Shell extension answers on the session bus.
  bool HasWindowFinder();

  // How long Focus waits for the window to get the focus; when the overview
  // (which GNOME Shell shows at login) must go first, the extension waits up
  // to 1.5 s.
  std::chrono::milliseconds focusWait{500};
  // How long any other call waits for the Shell's answer. A key whose answer
  // has not come by then counts as not delivered; it is never sent again.
  std::chrono::milliseconds callLimit{1000};

 protected:
  WindowId DoFindTopLevel(std::u16string_view className, std::u16string_view title) override;
  std::vector<WindowInfo> DoListWindows() override;
  void DoRaise(WindowId window) override;
  bool DoFocus(WindowId window) override;
  // NoAnswer when the extension does not answer (the Shell stopped, the
  // extension off). Confirmed: no call; the press that follows goes only
  // while the window still has the focus, which the extension checks as it
  // presses.
  FocusCheck DoCheckFocus(WindowId window, bool confirmed) override;
  // Listed by the extension as the caller's.
  bool DoIsOwnWindow(WindowId window) override;
  // One call to the extension: it finds the window, refuses it when it is
  // Kelvaro's own, activates it, and, once the focus is confirmed, presses
  // the first key (or tap) into it (a first event that is a release, or
  // while an earlier press is unanswered: the caller sends it, the
  // confirmation standing for its check).
  TargetFocus DoFocusTopLevel(std::u16string_view className, std::u16string_view title,
                              const KeyEvent* first) override;
  void DoPause(std::chrono::milliseconds duration) override;
  // Asked of the extension: the focused window is Kelvaro's (same process, or
  // its app id).
  bool DoOwnWindowFocused() override;
  void InjectKey(std::uint8_t virtualKey, bool keyUp) override;
  // One call: the extension presses and releases in one step.
  void InjectTap(std::uint8_t virtualKey) override;

 private:
  using KeyCall = GnomeKeyCall;

  bool Open();
  // A method call of the extension's, answered within `limit`; null on error
  // (its text in `error` when given).
  sd_bus_message* CallFinder(const char* method, std::chrono::microseconds limit, const char* types, ...);
  // Sends one key to the extension; the call stays in calls_ until answered.
  // A press goes with its last moment (and its release, given tap), unless
  // the extension is an older one.
  KeyCall* SendKeyCall(std::uint8_t virtualKey, std::uint32_t keysym, bool pressed, WindowId window,
                       bool tap = false, std::int64_t notAfterUs = 0);
  // A press (tap: with its release) into the window FocusInside confirmed.
  void PressKey(std::uint8_t virtualKey, bool tap);
  // Handles what the bus has brought (late answers among it) without waiting,
  // then sends again the releases whose answer was an error.
  void Drain();
  // Waits, at most until `deadline`, until `call` is answered (null: all calls).
  bool WaitAnswered(const KeyCall* call, std::chrono::steady_clock::time_point deadline);
  // Sends a cue's Target call; keysym 0: without a key.
  KeyCall* SendTargetCall(const std::string& className, const std::string& title, std::uint8_t virtualKey,
                          std::uint32_t keysym, bool tap, std::int64_t notAfterUs);
  // What a press the extension answered (not with an error) leaves to do:
  // the release to follow, the note of what became of it, a line on standard error.
  void PressAnswered(std::uint8_t virtualKey, std::uint32_t keysym, std::uint32_t result, bool tap);
  // The limit of a call that activates a window, overview included.
  std::chrono::microseconds ActivateLimit() const;
  // Removes the answered calls, keeping note of releases to send again.
  void Collect();
  bool PressPending() const;

  sd_bus* bus_ = nullptr;
  bool tried_ = false;
  bool open_ = false;
  bool toldNoFinder_ = false;
  std::list<KeyCall> calls_;
  KeysDown<std::uint8_t> sentDown_;      // presses sent whose releases are still to go
  std::set<std::uint8_t> releaseAgain_;  // releases the extension answered with an error
  // The window FocusInside confirmed last; the next press goes only while it
  // has the focus (checked by the extension as it types). NoWindow: any
  // window but Kelvaro's own.
  WindowId pressInto_ = NoWindow;
  std::string diagnostic_;
  // The extension running is one from before TargetPress and Press (GNOME
  // Shell keeps the old one until the next login after an update): cues
  // take its older calls (Find, Activate, Key), taps go as two keys.
  bool oldExtension_ = false;
};

}  // namespace kelvaro::desktop
