// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop as the key player needs it: find a top-level window, bring it
// forward with the focus confirmed, and inject key presses and releases by
// Windows virtual-key code. One backend per window system (X11, wlroots,
// GNOME, ...) implements it; a recording one serves the tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/key_guard.h"
#include "desktop/keys_down.h"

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
  // Another name a lookup's class matches too (X11: WM_CLASS's instance
  // name); empty where the window has none.
  std::u16string instance;
};

// Whether FindTopLevel(className, title) could answer with this listed
// window: the whole title, the whole class name or instance name; an empty
// one matches any. (GNOME's lookup also takes names its list does not give:
// the instance and the GTK application id.)
bool Matches(const WindowInfo& window, std::u16string_view className, std::u16string_view title);

// One key event: a Windows virtual-key code, pressed or released.
struct KeyEvent {
  std::uint8_t virtualKey = 0;
  bool keyUp = false;
  // A press sent whole with its own release (a tap, as SendTap sends it).
  bool tap = false;
};

// What became of a key event (or a tap) sent.
enum class KeySent {
  Delivered,     // handed to the window system (GNOME: the focused window took it)
  NotDelivered,  // refused or lost: no key for it here, a keypad digit without Num Lock, not confirmed
  FocusLeft,     // not sent: the window had lost the focus when the desktop checked, as it pressed
  NoAnswer,      // the desktop did not answer (a stopped Shell or compositor, a disabled extension)
};

// Where the keyboard focus is, as the check before a key finds it.
enum class FocusCheck { Inside, Left, NoAnswer };

// What FocusTopLevel did.
struct TargetFocus {
  WindowId window = NoWindow;  // the window found; NoWindow: none
  bool own = false;            // the window found is Kelvaro's own: left alone, nothing sent
  bool focused = false;        // brought forward with the focus confirmed inside it
  bool firstSent = false;      // the first key event went into it, as SendKey sends it
  KeySent first = KeySent::Delivered;  // what became of it, when sent
};

// How a backend stands after Available().
enum class DesktopState {
  Ready,              // windows are found and keys are sent
  WithoutWindowList,  // keys reach the focused window, but no window can be found or focused
  Unavailable,        // nothing works: no window system to talk to, or it lacks what is needed
};

// Something the user can act on, for a message box at start-up.
enum class DesktopWarning {
  None,
  // The backend finds no windows (GNOME without Kelvaro's extension, which
  // then types nothing either) until the user enables what it needs.
  GnomeExtensionOff,
  // KDE Plasma where KWin keeps its globals from Kelvaro: how to get them.
  KwinGlobalsWithheld,
};

// A backend's state and, when it is not Ready, the technical reason (what
// the window system lacks or answered), for the log and for the user
// interface to put into its own words; with what the user can do about it,
// when the backend knows (said when the backend is used, or when it is the
// one made for the session's desktop and cannot be).
struct DesktopDiagnostic {
  DesktopState state = DesktopState::Ready;
  std::string reason;
  DesktopWarning hint = DesktopWarning::None;
};
std::ostream& operator<<(std::ostream& out, const DesktopDiagnostic& diagnostic);

// All methods are called on one thread (the user-interface thread).
//
// The desktop keeps one rule for every backend: a focus confirmation serves
// only the next key. Focus() that confirms a window stands in for the check
// that follows it at once (CheckFocus or FocusInside of that same window),
// which then needs no new question to the window system; any other call in
// between (a lookup, a list, a raise, a key, a pause, events read, a question
// about Kelvaro's own windows) spends it, and the check after that asks
// again. The public calls keep the rule; a backend implements the steps
// behind them (the protected Do... methods).
class Desktop {
 public:
  virtual ~Desktop() = default;
  // A top-level window whose whole class name (on Wayland: app id) and whole
  // title equal the given ones; an empty string matches any. NoWindow when
  // there is none.
  WindowId FindTopLevel(std::u16string_view className, std::u16string_view title);
  // The open top-level windows, top-most or newest first where the backend
  // knows the order, Kelvaro's own marked. Backends that cannot list windows
  // give none.
  std::vector<WindowInfo> ListWindows();
  // Brings the window to the foreground.
  void Raise(WindowId window);
  // Gives the window the keyboard focus and waits, bounded, until the focus is
  // confirmed inside it. True when it is; false when it never arrived or the
  // window is gone.
  bool Focus(WindowId window);
  // True while the keyboard focus is inside the window (asked before every
  // key event of a sequence).
  bool FocusInside(WindowId window) { return CheckFocus(window) == FocusCheck::Inside; }
  // The same, telling a focus that left from a desktop that did not answer
  // the question.
  FocusCheck CheckFocus(WindowId window);
  // A window of this process (Kelvaro's own): a cue never types into it,
  // named or not. Backends that cannot tell say false.
  bool IsOwnWindow(WindowId window);
  // A cue's way to its window: FindTopLevel, Raise and Focus, and, when the
  // focus is confirmed and `first` is given, that key event sent into the
  // window while it still has the focus (as FocusInside then SendKey, or
  // SendTap for a tap). A window of Kelvaro's own is found but left alone
  // (own). The plain way does the lookup, raise and focus and leaves the key
  // to the caller (firstSent false); a backend that can do all in one request
  // to its window system does it so, with the same outcome.
  TargetFocus FocusTopLevel(std::u16string_view className, std::u16string_view title,
                            const KeyEvent* first = nullptr);
  // Pauses the calling thread.
  void Pause(std::chrono::milliseconds duration);
  // The backend's name for messages ("X11", "wlroots", ...).
  virtual std::string Name() const = 0;
  // True when the keyboard focus is in a window of this process (Kelvaro's
  // own): a cue's keys must not go there, where Enter or Escape could quit the
  // program. Backends that cannot tell say false.
  bool OwnWindowFocused();
  // The app id Kelvaro's own windows carry on Wayland (the program sets it).
  static constexpr const char* kOwnAppId = "kelvaro";

  // Connects on first use and checks that the window system offers what the
  // backend needs; after a lost connection, the next call connects again.
  // True when keys can be sent (Diagnostic() may still report a limit).
  virtual bool Available() { return true; }
  // The state the last Available() found, with its reason.
  virtual DesktopDiagnostic Diagnostic() { return {}; }

  // A backend that hears from its window system between calls (a Wayland
  // compositor keeps sending window changes) names a descriptor here; the
  // owner's event loop calls ProcessEvents() whenever it is readable, so the
  // changes do not pile up while nothing else is asked of the desktop. -1:
  // nothing to watch now.
  virtual int EventFd() const { return -1; }
  // Handles what has arrived, without blocking. False when the connection
  // is gone (EventFd() is -1 from then until the backend connects again).
  bool ProcessEvents();
  // Called with the new EventFd() whenever it changes: the connection was
  // lost, or made again (by any call that needs it). One listener; an empty
  // function removes it.
  void OnEventFdChange(std::function<void(int)> listener) { eventFdListener_ = std::move(listener); }

  // Joins a press or release of the virtual key to the keyboard input, and
  // keeps track of the keys held down (pressed, not released since).
  KeySent SendKey(std::uint8_t virtualKey, bool keyUp);
  // A press and its own release in one request to the window system, so
  // that nothing (a frozen compositor) can come between them: the target
  // never sees the key held.
  KeySent SendTap(std::uint8_t virtualKey);
  // Releases every held key, last pressed first. Called at every way out of
  // the program, before the connection to the window system closes.
  void ReleaseHeldKeys();
  // The keys held down now, in the order they were pressed.
  const std::vector<std::uint8_t>& HeldKeys() const { return held_.Keys(); }
  // Whether a question or request since the last call went unanswered by the
  // desktop (its lookups say nothing found then), and starts again.
  bool TakeNoAnswer() { return std::exchange(noAnswer_, false); }

  // The guardian program (GuardianProgram()) the backend starts with its
  // connection, on window systems where a key this process holds outlives it
  // (X11, KWin, Windows): whatever ends this process, the guardian lets go of
  // those keys. Empty (the default): keys go out unguarded.
  void UseGuardian(std::filesystem::path program) { guardianProgram_ = std::move(program); }
  // The guardian's process id while one runs, else -1.
  long GuardianPid() const { return guard_.Pid(); }

 protected:
  // The steps behind the public calls of the same names. The public call has
  // spent any focus confirmation before its step runs.
  virtual WindowId DoFindTopLevel(std::u16string_view className, std::u16string_view title) = 0;
  virtual std::vector<WindowInfo> DoListWindows() { return {}; }
  virtual void DoRaise(WindowId window) = 0;
  // True when the focus is confirmed inside the window; the check that
  // follows at once is then told so.
  virtual bool DoFocus(WindowId window) = 0;
  // `confirmed`: Focus confirmed this window and nothing was asked or sent
  // since. A backend may then answer without a new question to its window
  // system; `confirmed` is true for one check only.
  virtual FocusCheck DoCheckFocus(WindowId window, bool confirmed) = 0;
  virtual bool DoIsOwnWindow(WindowId) { return false; }
  // The plain way: FindTopLevel, IsOwnWindow, Raise, Focus, the key left to
  // the caller. A backend that sends the first key itself says so
  // (firstSent, first: as noted with BeginEvent); the desktop keeps track of
  // it as of a key SendKey (SendTap) sent.
  virtual TargetFocus DoFocusTopLevel(std::u16string_view className, std::u16string_view title,
                                      const KeyEvent* first);
  virtual void DoPause(std::chrono::milliseconds duration) = 0;
  virtual bool DoOwnWindowFocused() { return false; }
  virtual bool DoProcessEvents() { return true; }
  // A backend's DoFocusTopLevel that confirmed the focus in a request of its
  // own, without sending the first key: the check that follows takes it as
  // after Focus.
  void FocusConfirmed(WindowId window) { confirmed_ = window; }

  // The backend's injection of one event.
  virtual void InjectKey(std::uint8_t virtualKey, bool keyUp) = 0;
  // A press and its release in one request; this one sends them one by one.
  virtual void InjectTap(std::uint8_t virtualKey) {
    InjectKey(virtualKey, false);
    InjectKey(virtualKey, true);
  }
  // Called by InjectKey (InjectTap) for a press that did not reach a window;
  // the first note of an event stands.
  void NoteUndelivered() { Note(KeySent::NotDelivered); }
  // For a press the desktop did not send because the window had lost the focus.
  void NoteFocusLeft() { Note(KeySent::FocusLeft); }
  // For any question or request the desktop did not answer.
  void NoteNoAnswer() {
    noAnswer_ = true;
    Note(KeySent::NoAnswer);
  }
  // What the notes since the event began say (a backend's DoFocusTopLevel).
  void BeginEvent() { sent_ = KeySent::Delivered; }
  KeySent EventSent() const { return sent_; }
  // Starts the guardian, when one is to be used and it was not started yet,
  // with the arguments that name the window system (kelvaro-guardian's
  // usage); a guardian that ends is started again by the guard.
  void StartGuardian(std::vector<std::string> args) {
    if (!guardianProgram_.empty() && !guard_.Started()) guard_.Start(guardianProgram_, std::move(args));
  }
  // Told of each press before it goes out and each release after it went.
  KeyGuard& Guard() { return guard_; }
  // Tells the listener that EventFd() changed.
  void EventFdChanged() const {
    if (eventFdListener_) eventFdListener_(EventFd());
  }

 private:
  void Note(KeySent sent) {
    if (sent_ == KeySent::Delivered) sent_ = sent;
  }
  // A key event went out: no confirmation outlives it, and the keys down are noted.
  void Sent(std::uint8_t virtualKey, bool keyUp);

  KeysDown<std::uint8_t> held_;
  WindowId confirmed_ = NoWindow;  // Focus confirmed it; the next call spends it
  std::function<void(int)> eventFdListener_;
  KeySent sent_ = KeySent::Delivered;  // the event being sent, as noted so far
  bool noAnswer_ = false;
  std::filesystem::path guardianProgram_;
  KeyGuard guard_;
};

}  // namespace kelvaro::desktop
