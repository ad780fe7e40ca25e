// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop over Xlib and the XTEST extension.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/desktop.h"

namespace kelvaro::desktop {

class X11Desktop : public Desktop {
 public:
  // display: the X display name; empty uses $DISPLAY. Nothing is opened yet.
  explicit X11Desktop(std::string display = {});
  // Releases the keys still held, gives back borrowed keycodes, closes.
  ~X11Desktop() override;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  std::string Name() const override { return "X11"; }
  // OwnWindowFocused: the focused window's top-level carries this process's
  // id (_NET_WM_PID). IsOwnWindow: the window carries this process's id, or,
  // without one, its client leader (WM_CLIENT_LEADER) does.

  // Opens the display on first use. False when there is no display or no XTEST.
  bool Available() override;
  // Unavailable, with why, when Available() is false.
  DesktopDiagnostic Diagnostic() override {
    return diagnostic_.empty() ? DesktopDiagnostic{} : DesktopDiagnostic{DesktopState::Unavailable, diagnostic_};
  }
  // The window that has the keyboard focus now (or NoWindow).
  WindowId FocusedWindow();
  // Events read from the server and not yet handled (tests: they must not pile up).
  std::size_t QueuedEvents();
  // True when a window manager runs (its marker on the root is not stale).
  bool WindowManagerRuns();
  // What the last lookup asked: of how many windows it asked titles or
  // classes, in how many round trips (tests: a lookup asks no more than the
  // windows that can decide its answer).
  struct LookupCount {
    std::size_t windowsAsked = 0;
    int roundTrips = 0;
  };
  LookupCount LastLookupCount() const { return lookupCount_; }
  // How long Focus waits for the window manager to move the focus.
  std::chrono::milliseconds focusWait{200};
  // How long Focus leaves a requested activation to the window manager alone
  // before it sets the focus itself (at most a quarter of focusWait).
  std::chrono::milliseconds managerHeadStart{50};
  // How long a borrowed keycode keeps its key after its last event before it
  // may be given to another key (a busy program may read its events late).
  // When more different keys need one than there are free keycodes, the
  // next such key waits for the longest idle one's hold to end.
  std::chrono::milliseconds spareHold{1000};

 protected:
  WindowId DoFindTopLevel(std::u16string_view className, std::u16string_view title) override;
  std::vector<WindowInfo> DoListWindows() override;
  void DoRaise(WindowId window) override;
  bool DoFocus(WindowId window) override;
  // Confirmed: that answer holds, no question to the server.
  FocusCheck DoCheckFocus(WindowId window, bool confirmed) override;
  void DoPause(std::chrono::milliseconds duration) override;
  bool DoOwnWindowFocused() override;
  bool DoIsOwnWindow(WindowId window) override;
  void InjectKey(std::uint8_t virtualKey, bool keyUp) override;
  // Press and release in one write to the server.
  void InjectTap(std::uint8_t virtualKey) override;

 private:
  struct Atoms {
    unsigned long netWmName = 0, utf8String = 0, clientList = 0, clientListStacking = 0, activeWindow = 0,
                  supportingWmCheck = 0, wmPid = 0, clientLeader = 0;
  };
  // A keycode without symbols of its own, lent to a key the keymap lacks.
  struct Spare {
    std::uint32_t keysym = 0;  // 0: free
    bool down = false;
    std::chrono::steady_clock::time_point lastUse{};
  };

  // What a window says of the process it belongs to: its _NET_WM_PID, and
  // its client leader (WM_CLIENT_LEADER), whose id counts when it has none.
  struct Owner {
    bool asked = false;  // the answers are here
    bool hasPid = false;
    unsigned long pid = 0;
    unsigned long leader = 0;  // 0: none
  };
  // Where the focus was, which window was active and whether a window manager
  // ran, as one round trip told it, for the window a lookup found, with that
  // window's owner as the same round trip told it.
  struct Snapshot {
    WindowId window = NoWindow;
    unsigned long focus = 0;
    unsigned long active = 0;
    bool manager = false;
    Owner owner;
  };

  bool Open();
  void LoadKeymap();
  std::vector<unsigned long> UnmanagedTopLevels();
  Snapshot Look(WindowId window);
  Owner AskOwner(WindowId window);
  bool OwnedHere(WindowId window, const Owner& owner);
  // Any step but the own-window question and the raise that follow a lookup:
  // the lookup's answers are of the past from here on.
  void Spend() { snapshot_ = {}; }
  bool FocusWithin(unsigned long focus, unsigned long window);
  bool IsFocusInside(unsigned long window);
  unsigned KeycodeFor(std::uint32_t keysym);
  void Watch(WindowId window);
  void WaitForEvents(std::chrono::steady_clock::time_point deadline);
  void DrainEvents();
  void RestoreSpareKeycodes();

  std::string displayName_;
  void* display_ = nullptr;  // Display*
  bool tried_ = false;
  bool xtest_ = false;
  std::string diagnostic_;
  Atoms atoms_;
  WindowId activationPending_ = NoWindow;  // asked the window manager to activate it
  WindowId watched_ = NoWindow;            // a window whose focus changes we listen to
  // A FocusIn of the watched window was read since the last activation request,
  // and no FocusOut after it: the focus is inside it as far as the events tell.
  bool focusArrived_ = false;
  // An activation request the window manager was not seen to carry out (the
  // wait ran out, or the focus was set from here): it may still be in its
  // queue, so a FocusIn alone does not confirm the next switch.
  bool managerBehind_ = false;
  // From the last lookup, for the IsOwnWindow and the Raise that follow it
  // at once; any other step spends it (Spend).
  Snapshot snapshot_;
  std::vector<unsigned long> knownWindows_;  // the top-level windows the last lookup saw, top-most first
  unsigned long knownMarker_ = 0;            // and the window manager's check window
  // The window each search (class name, title) found last: the next lookup
  // asks first of the windows at or above it, and whom it belongs to (only
  // which windows to ask is taken from here). A search that finds nothing
  // drops its entry.
  std::map<std::pair<std::u16string, std::u16string>, WindowId> foundBefore_;
  LookupCount lookupCount_;
  WindowId settled_ = NoWindow;            // Raise found it active with the focus; Focus takes that
  // Keysyms that sit on the first level of a key (no modifier needed) -> keycode.
  std::unordered_map<std::uint32_t, unsigned> firstLevel_;
  std::map<unsigned, Spare> spares_;  // keycode -> what it lends now
  std::map<std::uint8_t, unsigned> pressedCodes_;  // virtual key held down -> the keycode it went to
};

}  // namespace kelvaro::desktop
