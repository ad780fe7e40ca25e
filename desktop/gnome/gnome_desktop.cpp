#include "desktop/gnome/gnome_desktop.h"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "common/text_utf.h"
#include "desktop/virtual_keys.h"

namespace kelvaro::desktop {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kMutter = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kMutterPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kFinder = "org.kelvaro.WindowFinder1";
constexpr const char* kFinderPath = "/org/kelvaro/WindowFinder";
constexpr const char* kExtensionUuid = "window-finder@kelvaro.invalid";
constexpr std::uint32_t kCapsLock = 0xffe5;       // XK_Caps_Lock
constexpr std::uint32_t kNumLock = 0xff7f;        // XK_Num_Lock

// Keypad digits and decimal point go by key (evdev code), with Num Lock on:
// Mutter's choice of key and modifiers for these keysyms gives Insert, End, ...
// (it takes their second level for a Shift level).
std::uint32_t KeypadKeycode(std::uint32_t keysym) {
  constexpr std::uint32_t kCodes[] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};  // KEY_KP0 .. KEY_KP9
  if (keysym >= 0xffb0 && keysym <= 0xffb9) return kCodes[keysym - 0xffb0];    // XK_KP_0 .. XK_KP_9
  if (keysym == 0xffae) return 83;                                             // XK_KP_Decimal: KEY_KPDOT
  return 0;
}

// One method call's error, freed on every way out.
struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&error); }
  std::string Text() const { return error.message ? error.message : (error.name ? error.name : "failed"); }
};

struct Reply {
  sd_bus_message* message = nullptr;
  ~Reply() { sd_bus_message_unref(message); }
};

}  // namespace

GnomeDesktop::GnomeDesktop() = default;

GnomeDesktop::~GnomeDesktop() {
  if (open_) {
    ReleaseHeldKeys();
    BusError error;
    sd_bus_call_method(bus_, kMutter, session_.c_str(), kSessionInterface, "Stop", &error.error, nullptr, "");
  }
  sd_bus_slot_unref(changes_);
  if (bus_) sd_bus_flush_close_unref(bus_);
}

bool GnomeDesktop::Available() { return Open(); }

DesktopDiagnostic GnomeDesktop::Diagnostic() {
  if (!diagnostic_.empty()) return {DesktopState::Unavailable, diagnostic_};
  if (open_ && !HasWindowFinder()) {
    toldNoFinder_ = true;
    return {DesktopState::WithoutWindowList,
            std::string("Kelvaro's GNOME Shell extension (") + kExtensionUuid + ") does not answer on the session bus"};
  }
  return {};
}

bool GnomeDesktop::Open() {
  if (tried_) return open_;
  tried_ = true;
  int r = 0;
  if (!bus_) {  // kept when a new session replaces one GNOME ended
    r = sd_bus_open_user(&bus_);
    if (r < 0) {
      diagnostic_ = std::string("kelvaro: cannot connect to the session bus: ") + std::strerror(-r);
      return false;
    }
    sd_bus_set_method_call_timeout(bus_, 2'000'000);
  }
  {
    BusError error;
    Reply reply;
    r = sd_bus_call_method(bus_, kMutter, kMutterPath, kMutter, "CreateSession", &error.error, &reply.message, "");
    const char* path = nullptr;
    if (r < 0 || sd_bus_message_read(reply.message, "o", &path) < 0 || !path) {
      diagnostic_ = "kelvaro: GNOME's remote desktop (org.gnome.Mutter.RemoteDesktop) does not answer: " + error.Text();
      return false;
    }
    session_ = path;
  }
  // Woken by the session's property changes while waiting for Caps Lock.
  sd_bus_match_signal(bus_, &changes_, kMutter, session_.c_str(), "org.freedesktop.DBus.Properties",
                      "PropertiesChanged", nullptr, nullptr);
  {
    BusError error;
    if (sd_bus_call_method(bus_, kMutter, session_.c_str(), kSessionInterface, "Start", &error.error, nullptr, "") <
        0) {
      diagnostic_ = "kelvaro: GNOME's remote-desktop session does not start: " + error.Text();
      return false;
    }
  }
  // The session's keyboard takes a moment to come alive after Start, and keys
  // sent before are lost. Caps Lock shows when it is: press it until the
  // session reports the lock changed, then press it once more to put it back.
  if (LockState("CapsLockState") < 0) {
    diagnostic_ = "kelvaro: GNOME's remote-desktop session has no CapsLockState";
    return false;
  }
  if (!CapsLockRoundTrip(20, std::chrono::milliseconds(100))) {
    diagnostic_ = "kelvaro: the keyboard of GNOME's remote-desktop session does not answer";
    return false;
  }
  open_ = true;
  return true;
}

bool GnomeDesktop::CapsLockRoundTrip(int attempts, std::chrono::milliseconds each) {
  const int initial = LockState("CapsLockState");
  if (initial < 0) return false;
  bool changed = false;
  for (int attempt = 0; attempt < attempts && !changed; ++attempt) {
    Keysym(kCapsLock, true);
    Keysym(kCapsLock, false);
    changed = WaitLock("CapsLockState", initial == 0, each);
  }
  if (!changed) return false;
  Keysym(kCapsLock, true);
  Keysym(kCapsLock, false);
  return WaitLock("CapsLockState", initial == 1, std::chrono::seconds(1));
}

void GnomeDesktop::SettleKeys(WindowId next) {
  // Mutter hands injected keys to its input thread and delivers them to the
  // focused window later; an activation in between would take them along to
  // the next window. A Caps Lock tap goes the same way, after them: once the
  // session reports it, they have been delivered (the extension's activation
  // also waits for the events already queued).
  if (!keysSinceFocus_ || next == lastFocused_) return;
  CapsLockRoundTrip(1, std::chrono::milliseconds(500));
  keysSinceFocus_ = false;
}

int GnomeDesktop::LockState(const char* property) {
  BusError error;
  int value = 0;
  if (sd_bus_get_property_trivial(bus_, kMutter, session_.c_str(), kSessionInterface, property, &error.error, 'b',
                                  &value) < 0) {
    return -1;
  }
  return value ? 1 : 0;
}

bool GnomeDesktop::WaitLock(const char* property, bool value, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const int state = LockState(property);
    if (state == (value ? 1 : 0)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (state < 0 || left.count() <= 0) return false;
    sd_bus_wait(bus_, static_cast<std::uint64_t>(left.count()));
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
  }
}

void GnomeDesktop::EndSessionForTests() {
  if (!open_) return;
  BusError error;
  sd_bus_call_method(bus_, kMutter, session_.c_str(), kSessionInterface, "Stop", &error.error, nullptr, "");
}

void GnomeDesktop::ForgetSession() {
  changes_ = sd_bus_slot_unref(changes_);
  session_.clear();
  tried_ = false;
  open_ = false;
  keypadDown_.clear();
  numLockBorrowed_ = false;
  keysSinceFocus_ = false;
}

bool GnomeDesktop::Keycode(std::uint32_t keycode, bool pressed) {
  BusError error;
  return sd_bus_call_method(bus_, kMutter, session_.c_str(), kSessionInterface, "NotifyKeyboardKeycode",
                            &error.error, nullptr, "ub", keycode, static_cast<int>(pressed)) >= 0;
}

bool GnomeDesktop::Keysym(std::uint32_t keysym, bool pressed) {
  BusError error;
  return sd_bus_call_method(bus_, kMutter, session_.c_str(), kSessionInterface, "NotifyKeyboardKeysym", &error.error,
                            nullptr, "ub", keysym, static_cast<int>(pressed)) >= 0;
}

bool GnomeDesktop::HasWindowFinder() {
  if (!Open()) return false;
  BusError error;
  Reply reply;
  int has = 0;
  if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", &error.error, &reply.message, "s", kFinder) < 0 ||
      sd_bus_message_read(reply.message, "b", &has) < 0) {
    return false;
  }
  return has != 0;
}

WindowId GnomeDesktop::FindTopLevel(std::u16string_view className, std::u16string_view title) {
  if (!Open()) return NoWindow;
  BusError error;
  Reply reply;
  std::uint64_t window = NoWindow;
  const std::string wmClass = common::U16ToUtf8(className), name = common::U16ToUtf8(title);
  if (sd_bus_call_method(bus_, kFinder, kFinderPath, kFinder, "Find", &error.error, &reply.message, "ss",
                         wmClass.c_str(), name.c_str()) < 0 ||
      sd_bus_message_read(reply.message, "t", &window) < 0) {
    if (!toldNoFinder_ && !HasWindowFinder()) {
      toldNoFinder_ = true;
      std::fprintf(stderr, "kelvaro: Kelvaro's GNOME Shell extension (%s) does not answer: no window can be found\n",
                   kExtensionUuid);
    }
    return NoWindow;
  }
  return window;
}

void GnomeDesktop::Raise(WindowId window) {
  if (!Open() || window == NoWindow) return;
  SettleKeys(window);
  BusError error;
  sd_bus_call_method(bus_, kFinder, kFinderPath, kFinder, "Activate", &error.error, nullptr, "tu",
                     static_cast<std::uint64_t>(window), 0u);
}

bool GnomeDesktop::Focus(WindowId window) {
  if (!Open() || window == NoWindow) return false;
  SettleKeys(window);
  // The extension answers once the window has the focus, or after focusWait.
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus_, &call, kFinder, kFinderPath, kFinder, "Activate") < 0) return false;
  Reply request{call};
  if (sd_bus_message_append(call, "tu", static_cast<std::uint64_t>(window),
                            static_cast<std::uint32_t>(focusWait.count())) < 0) {
    return false;
  }
  BusError error;
  Reply reply;
  const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(focusWait + std::chrono::seconds(2));
  int focused = 0;
  if (sd_bus_call(bus_, call, static_cast<std::uint64_t>(limit.count()), &error.error, &reply.message) < 0 ||
      sd_bus_message_read(reply.message, "b", &focused) < 0) {
    return false;
  }
  if (focused) lastFocused_ = window;
  return focused != 0;
}

bool GnomeDesktop::FocusInside(WindowId window) {
  if (!Open() || window == NoWindow) return false;
  BusError error;
  Reply reply;
  int focused = 0;
  if (sd_bus_call_method(bus_, kFinder, kFinderPath, kFinder, "HasFocus", &error.error, &reply.message, "t",
                         static_cast<std::uint64_t>(window)) < 0 ||
      sd_bus_message_read(reply.message, "b", &focused) < 0) {
    return false;
  }
  return focused != 0;
}

void GnomeDesktop::Pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

bool GnomeDesktop::SetNumLock(bool on) {
  const int state = LockState("NumLockState");
  if (state < 0) return false;
  if (state == (on ? 1 : 0)) return true;
  Keysym(kNumLock, true);
  Keysym(kNumLock, false);
  return WaitLock("NumLockState", on, std::chrono::milliseconds(500));
}

void GnomeDesktop::InjectKey(std::uint8_t virtualKey, bool keyUp) {
  const std::uint32_t keysym = KeysymForVirtualKey(virtualKey);
  if (keysym == 0 || !Open()) return;  // no equivalent here: nothing is sent
  keysSinceFocus_ = true;
  // GNOME's keymap has the keypad's digits and decimal point only with Num
  // Lock on (without it the same keys are Insert, End, ...).
  const std::uint32_t keypadCode = KeypadKeycode(keysym);
  const bool keypad = keypadCode != 0;
  if (keypad && !keyUp) {
    // Counted per key: a key pressed twice is still one key down.
    const bool first = keypadDown_.empty();
    keypadDown_.insert(virtualKey);
    if (first && LockState("NumLockState") == 0) numLockBorrowed_ = SetNumLock(true);
  }
  const auto send = [&] { return keypad ? Keycode(keypadCode, !keyUp) : Keysym(keysym, !keyUp); };
  if (!send()) {
    // GNOME ended the session (its indicator's "Turn off"): open a new one
    // and send the key again, so the rest of the show is not lost.
    std::fprintf(stderr, "kelvaro: GNOME's remote-desktop session ended; starting a new one\n");
    ForgetSession();
    if (!Open()) {
      std::fprintf(stderr, "%s\n", diagnostic_.c_str());
      return;
    }
    if (keypad && !keyUp && LockState("NumLockState") == 0) {
      keypadDown_ = {virtualKey};
      numLockBorrowed_ = SetNumLock(true);
    }
    send();
  }
  if (keypad && keyUp && keypadDown_.erase(virtualKey) > 0 && keypadDown_.empty() && numLockBorrowed_) {
    SetNumLock(false);
    numLockBorrowed_ = false;
  }
}

}  // namespace kelvaro::desktop
