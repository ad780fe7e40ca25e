// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/gnome/gnome_desktop.h"

#include <systemd/sd-bus.h>
#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <thread>
#include <utility>

#include "common/latency_trace.h"
#include "common/log.h"
#include "common/text_utf.h"
#include "desktop/virtual_keys.h"

namespace kelvaro::desktop {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kShell = "org.gnome.Shell";
constexpr const char* kFinder = "org.kelvaro.WindowFinder1";
constexpr const char* kFinderPath = "/org/kelvaro/WindowFinder";
// The extension in its two forms: for GNOME Shell 43 and 44, and for 45 and later.
constexpr const char* kExtensionUuid = "window-finder@kelvaro.invalid";
constexpr const char* kModuleExtensionUuid = "window-finder-45@kelvaro.invalid";

// The extension's answers to Key.
constexpr std::uint32_t kDelivered = 0;
constexpr std::uint32_t kNotFocused = 1;
constexpr std::uint32_t kNeedsNumLock = 2;
constexpr std::uint32_t kUnconfirmed = 3;
constexpr std::uint32_t kOwnWindow = 4;
constexpr std::uint32_t kTooLate = 5;
// How long the extension waits for an activation that has to leave the
// overview first (its OVERVIEW_WAIT_MS).
constexpr std::chrono::milliseconds kOverviewWait{1500};
// How long sd-bus keeps waiting for the answer to a key call after Kelvaro
// has stopped waiting for it (a stopped Shell answers when it resumes).
constexpr std::uint64_t kKeyAnswerKeptUs = 60'000'000;

// One method call's error, freed on every way out.
struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&error); }
};

struct Reply {
  sd_bus_message* message = nullptr;
  ~Reply() { sd_bus_message_unref(message); }
};

bool NoService(const sd_bus_error* error) {
  return sd_bus_error_has_name(error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
         sd_bus_error_has_name(error, SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
         sd_bus_error_has_name(error, SD_BUS_ERROR_UNKNOWN_OBJECT) ||
         sd_bus_error_has_name(error, SD_BUS_ERROR_UNKNOWN_METHOD);
}

// CLOCK_MONOTONIC in microseconds, as GLib's g_get_monotonic_time in the Shell.
std::int64_t MonotonicUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

std::uint64_t Microseconds(Clock::duration duration) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

// The answer to a key call, or the error that replaces it.
int KeyAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* call = static_cast<GnomeKeyCall*>(userdata);
  call->answered = true;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    call->failed = true;
    call->noService = NoService(error);
    call->oldService = sd_bus_error_has_name(error, SD_BUS_ERROR_UNKNOWN_METHOD);
  } else if ((call->target ? sd_bus_message_read(reply, "tbu", &call->window, &call->focused, &call->result)
                           : sd_bus_message_read(reply, "u", &call->result)) < 0) {
    call->failed = true;
  }
  return 1;
}

}  // namespace

GnomeDesktop::GnomeDesktop() = default;

GnomeDesktop::~GnomeDesktop() {
  if (!bus_) return;
  ReleaseHeldKeys();
  // The releases reach the Shell before the connection closes.
  WaitAnswered(nullptr, Clock::now() + callLimit);
  for (KeyCall& call : calls_) sd_bus_slot_unref(call.slot);
  sd_bus_flush_close_unref(bus_);
}

bool GnomeDesktop::Available() { return Open(); }

DesktopDiagnostic GnomeDesktop::Diagnostic() {
  if (!diagnostic_.empty()) return {DesktopState::Unavailable, diagnostic_};
  if (open_ && !HasWindowFinder()) {
    toldNoFinder_ = true;
    return {DesktopState::WithoutWindowList,
            std::string("Kelvaro's GNOME Shell extension (") + kExtensionUuid + " or " + kModuleExtensionUuid +
                ") does not answer on the session bus",
            DesktopWarning::GnomeExtensionOff};
  }
  return {};
}

bool GnomeDesktop::Open() {
  if (tried_) return open_;
  tried_ = true;
  const int r = sd_bus_open_user(&bus_);
  if (r < 0) {
    bus_ = nullptr;
    diagnostic_ = std::string("cannot connect to the session bus: ") + std::strerror(-r);
    return false;
  }
  sd_bus_set_method_call_timeout(bus_, Microseconds(callLimit));
  BusError error;
  Reply reply;
  int has = 0;
  if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", &error.error, &reply.message, "s", kShell) < 0 ||
      sd_bus_message_read(reply.message, "b", &has) < 0 || !has) {
    diagnostic_ = "GNOME Shell (org.gnome.Shell) is not on the session bus";
    return false;
  }
  open_ = true;
  return true;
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

sd_bus_message* GnomeDesktop::CallFinder(const char* method, std::chrono::microseconds limit, const char* types, ...) {
  if (!Open()) {
    NoteNoAnswer();
    return nullptr;
  }
  Drain();
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus_, &call, kFinder, kFinderPath, kFinder, method) < 0) return nullptr;
  Reply request{call};
  if (*types) {
    va_list args;
    va_start(args, types);
    const int r = sd_bus_message_appendv(call, types, args);
    va_end(args);
    if (r < 0) return nullptr;
  }
  BusError error;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call(bus_, call, static_cast<std::uint64_t>(limit.count()), &error.error, &reply) < 0) {
    NoteNoAnswer();
    if (NoService(&error.error) && !toldNoFinder_ && !HasWindowFinder()) {
      toldNoFinder_ = true;
      common::Log("Kelvaro's GNOME Shell extension (%s) does not answer: no window can be found", kExtensionUuid);
    }
    return nullptr;
  }
  return reply;
}

WindowId GnomeDesktop::DoFindTopLevel(std::u16string_view className, std::u16string_view title) {
  const std::string wmClass = common::U16ToUtf8(className), name = common::U16ToUtf8(title);
  Reply reply{CallFinder("Find", callLimit, "ss", wmClass.c_str(), name.c_str())};
  std::uint64_t window = NoWindow;
  if (!reply.message || sd_bus_message_read(reply.message, "t", &window) < 0) return NoWindow;
  return window;
}

std::vector<WindowInfo> GnomeDesktop::DoListWindows() {
  Reply reply{CallFinder("List", callLimit, "")};
  if (!reply.message || sd_bus_message_enter_container(reply.message, 'a', "(tssb)") < 0) return {};
  std::vector<WindowInfo> windows;
  for (;;) {
    std::uint64_t id = NoWindow;
    const char* title = nullptr;
    const char* className = nullptr;
    int own = 0;
    const int r = sd_bus_message_read(reply.message, "(tssb)", &id, &title, &className, &own);
    if (r < 0) return {};  // not the answer this version of the extension gives
    if (r == 0) break;
    windows.push_back({id, common::Utf8ToU16(title), common::Utf8ToU16(className), own != 0, {}});
  }
  return windows;
}

void GnomeDesktop::DoRaise(WindowId) {
  // Focus asks the extension to activate the window and waits for it; a
  // request of its own here would only make the Shell handle one more call
  // before that one.
}

std::chrono::microseconds GnomeDesktop::ActivateLimit() const {
  // The extension waits longer when it has to leave the overview first.
  return std::chrono::duration_cast<std::chrono::microseconds>(std::max(focusWait, kOverviewWait) + callLimit);
}

bool GnomeDesktop::DoFocus(WindowId window) {
  if (window == NoWindow) return false;
  const auto limit = ActivateLimit();
  // An activation the Shell gets only after Kelvaro gave up on it (the Shell
  // was stopped) must not take the focus later: it carries its last moment.
  const std::int64_t notAfter = MonotonicUs() + limit.count();
  Reply reply{CallFinder("Activate", limit, "tux", static_cast<std::uint64_t>(window),
                         static_cast<std::uint32_t>(focusWait.count()), notAfter)};
  int focused = 0;
  if (!reply.message || sd_bus_message_read(reply.message, "b", &focused) < 0) return false;
  return focused != 0;
}

TargetFocus GnomeDesktop::DoFocusTopLevel(std::u16string_view className, std::u16string_view title,
                                          const KeyEvent* first) {
  pressInto_ = NoWindow;
  if (oldExtension_) return Desktop::DoFocusTopLevel(className, title, first);
  TargetFocus found;
  if (!Open()) {
    NoteNoAnswer();
    return found;
  }
  Drain();
  const std::uint8_t virtualKey = first ? first->virtualKey : 0;
  const bool tap = first && first->tap;
  std::uint32_t keysym = first && !first->keyUp ? KeysymForVirtualKey(virtualKey) : 0;
  // While an earlier press is unanswered, this one is not sent along: the
  // caller sends it its usual way, which waits for that one.
  if (keysym != 0 && PressPending() && (!WaitAnswered(nullptr, Clock::now() + callLimit) || PressPending())) {
    keysym = 0;
  }
  Collect();
  const auto limit = ActivateLimit();
  const auto deadline = Clock::now() + limit;
  // As Focus's activation: what the Shell handles after Kelvaro gave up on it
  // (stopped meanwhile) does nothing, neither activation nor press.
  const std::int64_t notAfter = MonotonicUs() + limit.count();
  KeyCall* call =
      SendTargetCall(common::U16ToUtf8(className), common::U16ToUtf8(title), virtualKey, keysym, tap, notAfter);
  if (!call) {
    NoteNoAnswer();
    return found;
  }
  if (!WaitAnswered(call, deadline)) {
    NoteNoAnswer();
    if (keysym != 0 && !tap) {
      // Pressed, if at all, before its last moment: its release follows it
      // in order, so the key cannot stay down.
      if (!SendKeyCall(virtualKey, keysym, false, NoWindow)) releaseAgain_.insert(virtualKey);
    }
    return found;
  }
  const KeyCall answer = *call;
  Collect();
  if (answer.failed && answer.oldService) {
    oldExtension_ = true;
    common::Log("Kelvaro's GNOME Shell extension is an older version (log out and in again to load the new one); cues take its older, slower calls meanwhile");
    return Desktop::DoFocusTopLevel(className, title, first);
  }
  if (answer.failed) {
    NoteNoAnswer();
    if (answer.noService && !toldNoFinder_ && !HasWindowFinder()) {
      toldNoFinder_ = true;
      common::Log("Kelvaro's GNOME Shell extension (%s) does not answer: no window can be found", kExtensionUuid);
    }
    return found;
  }
  found.window = answer.window;
  if (found.window == NoWindow) return found;
  common::trace::Mark(common::trace::Point::WindowFound);
  if (answer.result == kOwnWindow) {
    found.own = true;
    return found;
  }
  found.focused = answer.focused != 0;
  if (!found.focused) return found;
  if (keysym == 0 || answer.result == kNotFocused) {
    // Nothing pressed: the caller's check before the first key takes the
    // confirmation (or, when the focus left between, asks again).
    if (keysym == 0) FocusConfirmed(found.window);
    return found;
  }
  found.firstSent = true;
  releaseAgain_.erase(virtualKey);  // this press's own release will do
  BeginEvent();
  PressAnswered(virtualKey, keysym, answer.result, tap);
  found.first = EventSent();
  return found;
}

FocusCheck GnomeDesktop::DoCheckFocus(WindowId window, bool confirmed) {
  pressInto_ = NoWindow;
  if (window == NoWindow) return FocusCheck::Left;
  // Just confirmed by Focus: the press that follows goes only while the
  // window still has the focus, which the extension checks as it presses.
  if (confirmed) {
    pressInto_ = window;
    return FocusCheck::Inside;
  }
  Reply reply{CallFinder("HasFocus", callLimit, "t", static_cast<std::uint64_t>(window))};
  int focused = 0;
  if (!reply.message || sd_bus_message_read(reply.message, "b", &focused) < 0) return FocusCheck::NoAnswer;
  if (focused) pressInto_ = window;
  return focused ? FocusCheck::Inside : FocusCheck::Left;
}

bool GnomeDesktop::DoIsOwnWindow(WindowId window) {
  for (const WindowInfo& info : DoListWindows()) {
    if (info.id == window) return info.own;
  }
  return false;
}

bool GnomeDesktop::DoOwnWindowFocused() {
  pressInto_ = NoWindow;
  Reply reply{CallFinder("OwnWindowFocused", callLimit, "")};
  int own = 0;
  if (!reply.message || sd_bus_message_read(reply.message, "b", &own) < 0) return false;
  return own != 0;
}

void GnomeDesktop::DoPause(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

GnomeDesktop::KeyCall* GnomeDesktop::SendKeyCall(std::uint8_t virtualKey, std::uint32_t keysym, bool pressed,
                                                 WindowId window, bool tap, std::int64_t notAfterUs) {
  const bool press = pressed && !oldExtension_;
  sd_bus_message* message = nullptr;
  if (sd_bus_message_new_method_call(bus_, &message, kFinder, kFinderPath, kFinder, press ? "Press" : "Key") < 0) {
    return nullptr;
  }
  Reply request{message};
  const int appended =
      press ? sd_bus_message_append(message, "tubx", static_cast<std::uint64_t>(window), keysym, static_cast<int>(tap),
                                    notAfterUs)
            : sd_bus_message_append(message, "tub", static_cast<std::uint64_t>(window), keysym,
                                    static_cast<int>(pressed));
  if (appended < 0) return nullptr;
  KeyCall& call = calls_.emplace_back();
  call.virtualKey = virtualKey;
  call.keysym = keysym;
  call.pressed = pressed;
  call.tap = press && tap;
  if (sd_bus_call_async(bus_, &call.slot, message, &KeyAnswered, &call, kKeyAnswerKeptUs) < 0) {
    calls_.pop_back();
    return nullptr;
  }
  return &call;
}

GnomeDesktop::KeyCall* GnomeDesktop::SendTargetCall(const std::string& className, const std::string& title,
                                                    std::uint8_t virtualKey, std::uint32_t keysym, bool tap,
                                                    std::int64_t notAfterUs) {
  sd_bus_message* message = nullptr;
  if (sd_bus_message_new_method_call(bus_, &message, kFinder, kFinderPath, kFinder, "TargetPress") < 0) {
    return nullptr;
  }
  Reply request{message};
  if (sd_bus_message_append(message, "ssuxub", className.c_str(), title.c_str(),
                            static_cast<std::uint32_t>(focusWait.count()), notAfterUs, keysym,
                            static_cast<int>(tap)) < 0) {
    return nullptr;
  }
  KeyCall& call = calls_.emplace_back();
  call.target = true;
  call.virtualKey = virtualKey;
  call.keysym = keysym;
  call.pressed = keysym != 0;
  call.tap = tap;
  if (sd_bus_call_async(bus_, &call.slot, message, &KeyAnswered, &call, kKeyAnswerKeptUs) < 0) {
    calls_.pop_back();
    return nullptr;
  }
  return &call;
}

void GnomeDesktop::Collect() {
  for (auto it = calls_.begin(); it != calls_.end();) {
    if (!it->answered) {
      ++it;
      continue;
    }
    // A release that failed is sent again until one is answered. Without the
    // extension there is nothing to release: its keyboard went with it, and
    // Mutter lets go of the keys a removed device held.
    if (!it->pressed && !it->target && it->failed && !it->noService) releaseAgain_.insert(it->virtualKey);
    sd_bus_slot_unref(it->slot);
    it = calls_.erase(it);
  }
}

void GnomeDesktop::Drain() {
  if (!bus_) return;
  while (sd_bus_process(bus_, nullptr) > 0) {
  }
  Collect();
  for (const std::uint8_t key : std::exchange(releaseAgain_, {})) {
    if (!SendKeyCall(key, KeysymForVirtualKey(key), false, NoWindow)) releaseAgain_.insert(key);
  }
}

bool GnomeDesktop::PressPending() const {
  return std::any_of(calls_.begin(), calls_.end(), [](const KeyCall& c) { return c.pressed && !c.answered; });
}

bool GnomeDesktop::WaitAnswered(const KeyCall* call, Clock::time_point deadline) {
  for (;;) {
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    const bool done = call ? call->answered
                           : std::all_of(calls_.begin(), calls_.end(), [](const KeyCall& c) { return c.answered; });
    if (done) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    sd_bus_wait(bus_, Microseconds(deadline - now));
  }
}

void GnomeDesktop::InjectKey(std::uint8_t virtualKey, bool keyUp) {
  if (!keyUp) {
    PressKey(virtualKey, false);
    return;
  }
  pressInto_ = NoWindow;
  const std::uint32_t keysym = KeysymForVirtualKey(virtualKey);
  if (keysym == 0 || !Open()) return;  // nothing was pressed here
  Drain();
  // Only a press that went out has a release to go, and it goes even while
  // the press is unanswered: the Shell takes both in order, so the key
  // cannot stay down whenever it handles them.
  if (!sentDown_.Release(virtualKey)) return;
  if (!SendKeyCall(virtualKey, keysym, false, NoWindow)) releaseAgain_.insert(virtualKey);
}

void GnomeDesktop::InjectTap(std::uint8_t virtualKey) { PressKey(virtualKey, true); }

void GnomeDesktop::PressKey(std::uint8_t virtualKey, bool tap) {
  const WindowId into = std::exchange(pressInto_, NoWindow);
  const std::uint32_t keysym = KeysymForVirtualKey(virtualKey);
  if (keysym == 0) {
    NoteUndelivered();  // no equivalent here: nothing is sent
    return;
  }
  if (!Open()) {
    NoteNoAnswer();
    return;
  }
  Drain();
  const auto deadline = Clock::now() + callLimit;
  // While an earlier press is unanswered (the Shell is stopped or busy), no
  // other goes: it would be typed whenever the Shell resumes, long after its cue.
  if (PressPending() && (!WaitAnswered(nullptr, deadline) || PressPending())) {
    NoteNoAnswer();
    return;
  }
  Collect();
  releaseAgain_.erase(virtualKey);  // this press's own release will do
  // Handled after Kelvaro stopped waiting for it (the Shell was stopped), the
  // press does nothing: a key is typed in time or not at all.
  const std::int64_t notAfter =
      MonotonicUs() + std::chrono::duration_cast<std::chrono::microseconds>(callLimit).count();
  KeyCall* call = SendKeyCall(virtualKey, keysym, true, into, tap, notAfter);
  if (!call) {
    NoteNoAnswer();
    return;
  }
  const bool whole = call->tap;
  if (!WaitAnswered(call, deadline)) {
    // Its release follows it in order (an older extension types it whenever
    // the Shell resumes).
    if (!whole) sentDown_.Press(virtualKey);
    NoteNoAnswer();
    common::Log("GNOME Shell did not answer within %lld ms; the key (keysym 0x%x) was not typed",
                 static_cast<long long>(callLimit.count()), keysym);
  } else {
    const KeyCall answer = *call;
    Collect();
    if (answer.failed && answer.oldService && !oldExtension_) {
      oldExtension_ = true;
      common::Log("Kelvaro's GNOME Shell extension is an older version (log out and in again to load the new one); keys take its older calls meanwhile");
      pressInto_ = into;
      PressKey(virtualKey, tap);
      return;
    }
    if (answer.failed) {
      if (answer.noService) {
        NoteNoAnswer();
        if (!toldNoFinder_) {
          toldNoFinder_ = true;
          common::Log("Kelvaro's GNOME Shell extension (%s) does not answer: nothing can be typed",
                       kExtensionUuid);
        }
      } else {
        NoteUndelivered();
      }
      return;
    }
    PressAnswered(virtualKey, keysym, answer.result, whole);
  }
  // An older extension takes a tap as two calls: the release follows now.
  if (tap && !whole && sentDown_.Release(virtualKey)) {
    if (!SendKeyCall(virtualKey, keysym, false, NoWindow)) releaseAgain_.insert(virtualKey);
  }
}

void GnomeDesktop::PressAnswered(std::uint8_t virtualKey, std::uint32_t keysym, std::uint32_t result, bool tap) {
  switch (result) {
    case kDelivered:
      if (!tap) sentDown_.Press(virtualKey);
      return;
    case kNotFocused:
    case kOwnWindow:
      NoteFocusLeft();  // the cue's outcome says it
      return;
    case kTooLate:
      NoteNoAnswer();
      return;
    case kNeedsNumLock:
      NoteUndelivered();
      common::Log("GNOME types keypad digits only while Num Lock is on; keysym 0x%x was not typed",
                   keysym);
      return;
    case kUnconfirmed:
    default:
      NoteUndelivered();
      // Sent: its release must follow, whatever became of it.
      if (!tap) sentDown_.Press(virtualKey);
      common::Log("no window took keysym 0x%x within 500 ms (GNOME's keyboard layout may have no key for it, or nothing has the focus)",
                   keysym);
      return;
  }
}

}  // namespace kelvaro::desktop
