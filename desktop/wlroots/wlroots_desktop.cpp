#include "desktop/wlroots/wlroots_desktop.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "common/text_utf.h"
#include "desktop/virtual_keys.h"
#include "desktop/wlroots/virtual_keymap.h"
#include "desktop/wayland/dispatch.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace kelvaro::desktop {

namespace {

using Clock = std::chrono::steady_clock;

// One top-level window as the compositor describes it. Changes arrive as
// title/app_id/state events and take effect together at `done`.
struct Toplevel {
  WlrootsDesktop::State* owner = nullptr;  // removes it when it closes
  WindowId id = NoWindow;
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  std::u16string title, appId;
  bool activated = false;
  // Not yet applied (before the next `done`).
  std::u16string nextTitle, nextAppId;
  bool nextActivated = false;
  bool changing = false;
  bool described = false;  // a first `done` arrived
};

}  // namespace

struct WlrootsDesktop::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
  zwlr_foreign_toplevel_manager_v1* toplevelManager = nullptr;
  zwp_virtual_keyboard_v1* keyboard = nullptr;
  bool toplevelListFinished = false;
  // Oldest first; ids are never given twice by one desktop object.
  std::vector<std::unique_ptr<Toplevel>> toplevels;
  WindowId nextId = 1;

  VirtualKeymap keymap;
  xkb_context* xkb = nullptr;
  xkb_keymap* xkbKeymap = nullptr;
  xkb_state* xkbState = nullptr;
  std::array<std::uint32_t, 4> sentMods{};  // depressed, latched, locked, group

  Toplevel* Find(WindowId id) {
    for (auto& t : toplevels) {
      if (t->id == id) return t.get();
    }
    return nullptr;
  }
};

namespace {

using State = WlrootsDesktop::State;

// --- foreign-toplevel handle events ---------------------------------------

void OnTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
  auto* t = static_cast<Toplevel*>(data);
  t->nextTitle = common::Utf8ToU16(title ? title : "");
  t->changing = true;
}

void OnAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
  auto* t = static_cast<Toplevel*>(data);
  t->nextAppId = common::Utf8ToU16(appId ? appId : "");
  t->changing = true;
}

void OnOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void OnOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

void OnState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
  auto* t = static_cast<Toplevel*>(data);
  t->nextActivated = false;
  const auto* values = static_cast<const std::uint32_t*>(states->data);
  for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
    if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->nextActivated = true;
  }
  t->changing = true;
}

void OnDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
  auto* t = static_cast<Toplevel*>(data);
  t->title = t->nextTitle;
  t->appId = t->nextAppId;
  t->activated = t->nextActivated;
  t->changing = false;
  t->described = true;
}

void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle);

const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
    .title = OnTitle,
    .app_id = OnAppId,
    .output_enter = OnOutputEnter,
    .output_leave = OnOutputLeave,
    .state = OnState,
    .done = OnDone,
    .closed = OnClosed,
    .parent = OnParent,
};

// --- foreign-toplevel manager events --------------------------------------

void OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* state = static_cast<State*>(data);
  auto toplevel = std::make_unique<Toplevel>();
  toplevel->id = state->nextId++;
  toplevel->handle = handle;
  toplevel->owner = state;
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, toplevel.get());
  state->toplevels.push_back(std::move(toplevel));
}

void OnFinished(void* data, zwlr_foreign_toplevel_manager_v1*) {
  static_cast<State*>(data)->toplevelListFinished = true;
}

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {
    .toplevel = OnToplevel,
    .finished = OnFinished,
};

void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* t = static_cast<Toplevel*>(data);
  zwlr_foreign_toplevel_handle_v1_destroy(handle);
  auto& list = t->owner->toplevels;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == t) {
      list.erase(it);  // t is gone from here on
      break;
    }
  }
}

// --- registry ---------------------------------------------------------------

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto* state = static_cast<State*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state->seat) {
    state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 &&
             !state->keyboardManager) {
    state->keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 &&
             !state->toplevelManager) {
    const std::uint32_t bound = version < 3 ? version : 3;
    state->toplevelManager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, bound));
    zwlr_foreign_toplevel_manager_v1_add_listener(state->toplevelManager, &kManagerListener, state);
  }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {.global = OnGlobal, .global_remove = OnGlobalRemove};


std::uint32_t NowMilliseconds() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// A file holding the keymap text and its terminating NUL, for the keymap request.
int KeymapFile(const std::string& text) {
  const int fd = memfd_create("kelvaro-keymap", MFD_CLOEXEC);
  if (fd < 0) return -1;
  const char* data = text.c_str();
  std::size_t left = text.size() + 1;
  while (left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return fd;
}

}  // namespace

WlrootsDesktop::WlrootsDesktop(std::string display) : displayName_(std::move(display)) {}

WlrootsDesktop::~WlrootsDesktop() {
  if (Connected()) ReleaseHeldKeys();
  Close();
}

bool WlrootsDesktop::Available() { return Open(); }

bool WlrootsDesktop::Connected() {
  return state_ && state_->display && state_->keyboard && wl_display_get_error(state_->display) == 0;
}

int WlrootsDesktop::EventFd() const {
  return state_ && state_->display ? wl_display_get_fd(state_->display) : -1;
}

void WlrootsDesktop::Close() {
  if (!state_) {
    state_ = std::make_unique<State>();
    return;
  }
  State& s = *state_;
  for (auto& t : s.toplevels) zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
  s.toplevels.clear();
  if (s.keyboard) zwp_virtual_keyboard_v1_destroy(s.keyboard);
  if (s.keyboardManager) zwp_virtual_keyboard_manager_v1_destroy(s.keyboardManager);
  if (s.toplevelManager) zwlr_foreign_toplevel_manager_v1_destroy(s.toplevelManager);
  if (s.seat) wl_seat_destroy(s.seat);
  if (s.registry) wl_registry_destroy(s.registry);
  if (s.display) {
    wl_display_flush(s.display);
    wl_display_disconnect(s.display);
  }
  if (s.xkbState) xkb_state_unref(s.xkbState);
  if (s.xkbKeymap) xkb_keymap_unref(s.xkbKeymap);
  if (s.xkb) xkb_context_unref(s.xkb);
  const WindowId nextId = s.nextId;
  state_ = std::make_unique<State>();
  state_->nextId = nextId;  // ids stay unique across connections
}

bool WlrootsDesktop::Open() {
  if (Connected()) return true;
  if (state_ && state_->display) {
    std::fprintf(stderr, "kelvaro: the connection to the Wayland compositor was lost (%s); connecting again\n",
                 std::strerror(wl_display_get_error(state_->display)));
  }
  Close();
  State& s = *state_;
  diagnostic_.clear();
  auto fail = [&](std::string why) {
    diagnostic_ = "kelvaro: " + why;
    Close();
    return false;
  };

  s.display = wl_display_connect(displayName_.empty() ? nullptr : displayName_.c_str());
  if (!s.display) {
    return fail("cannot connect to the Wayland compositor" +
                (displayName_.empty() ? std::string(" ($WAYLAND_DISPLAY)") : " " + displayName_));
  }
  s.registry = wl_display_get_registry(s.display);
  wl_registry_add_listener(s.registry, &kRegistryListener, &s);
  if (!Sync(std::chrono::seconds(2))) return fail("the Wayland compositor does not answer");
  std::string missing;
  if (!s.seat) missing += " wl_seat";
  if (!s.keyboardManager) missing += " zwp_virtual_keyboard_manager_v1";
  if (!s.toplevelManager) missing += " zwlr_foreign_toplevel_manager_v1";
  if (!missing.empty()) return fail("the Wayland compositor does not offer" + missing);

  s.keymap = BuildVirtualKeymap();
  s.xkb = xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                        XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  if (s.xkb) {
    s.xkbKeymap = xkb_keymap_new_from_string(s.xkb, s.keymap.text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  if (s.xkbKeymap) s.xkbState = xkb_state_new(s.xkbKeymap);
  if (!s.xkbState) return fail("the virtual keyboard's keymap does not compile (libxkbcommon)");
  const int fd = KeymapFile(s.keymap.text);
  if (fd < 0) return fail(std::string("cannot hold the keymap in memory: ") + std::strerror(errno));

  s.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(s.keyboardManager, s.seat);
  zwp_virtual_keyboard_v1_keymap(s.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<std::uint32_t>(s.keymap.text.size() + 1));
  close(fd);  // the request holds its own copy
  // Two round trips: the window list, then each window's first description.
  if (!Sync(std::chrono::seconds(2)) || !Sync(std::chrono::seconds(2))) {
    const int error = wl_display_get_error(s.display);
    if (error == EPROTO) return fail("the Wayland compositor refused the virtual keyboard");
    return fail("the Wayland compositor does not answer");
  }
  return true;
}

template <typename Done>
bool WlrootsDesktop::DispatchUntil(Done done, Clock::time_point deadline) {
  return wayland::DispatchUntil(state_->display, done, deadline);
}

bool WlrootsDesktop::Sync(std::chrono::milliseconds limit) { return wayland::Sync(state_->display, limit); }

bool WlrootsDesktop::ProcessEvents() {
  if (!state_ || !state_->display) return false;
  DispatchUntil([] { return false; }, Clock::now());
  return wl_display_get_error(state_->display) == 0;
}

std::vector<WindowInfo> WlrootsDesktop::ListWindows() {
  if (!Open() || !Sync(std::chrono::milliseconds(500))) return {};
  return wayland::ListedWindows(state_->toplevels);
}

WindowId WlrootsDesktop::FindTopLevel(std::u16string_view className, std::u16string_view title) {
  if (!Open() || !Sync(std::chrono::milliseconds(500))) return NoWindow;
  return wayland::PickWindow(state_->toplevels, className, title, [](const auto& w) { return w.activated; });
}

void WlrootsDesktop::Raise(WindowId window) {
  if (!Open()) return;
  if (const Toplevel* t = state_->Find(window)) {
    zwlr_foreign_toplevel_handle_v1_activate(t->handle, state_->seat);
    wl_display_flush(state_->display);
  }
}

bool WlrootsDesktop::Focus(WindowId window) {
  if (!Open()) return false;
  const Toplevel* t = state_->Find(window);
  if (!t) return false;
  zwlr_foreign_toplevel_handle_v1_activate(t->handle, state_->seat);
  // The round trip makes sure the answer is to this request, not an older state.
  const wayland::SyncPoint sync(state_->display);
  const bool focused = DispatchUntil(
      [&] {
        const Toplevel* now = state_->Find(window);  // null once it closed
        return sync.Done() && now && now->activated && !now->changing;
      },
      Clock::now() + focusWait);
  return focused;
}

bool WlrootsDesktop::FocusInside(WindowId window) {
  if (!Open() || !Sync(std::chrono::milliseconds(500))) return false;
  const Toplevel* t = state_->Find(window);
  return t && t->activated;
}

bool WlrootsDesktop::OwnWindowFocused() {
  if (!Open() || !Sync(std::chrono::milliseconds(500))) return false;
  for (const auto& w : state_->toplevels) {
    if (w->activated) return w->appId == common::Utf8ToU16(kOwnAppId);
  }
  return false;
}

WindowId WlrootsDesktop::ActiveWindow() {
  if (!Open() || !Sync(std::chrono::milliseconds(500))) return NoWindow;
  for (const auto& t : state_->toplevels) {
    if (t->activated) return t->id;
  }
  return NoWindow;
}

void WlrootsDesktop::Pause(std::chrono::milliseconds duration) {
  const auto deadline = Clock::now() + duration;
  if (Connected()) DispatchUntil([] { return false; }, deadline);
  // Not connected, or the connection broke while waiting: sleep out the rest.
  std::this_thread::sleep_until(deadline);
}

void WlrootsDesktop::InjectKey(std::uint8_t virtualKey, bool keyUp) {
  const std::uint32_t keysym = KeysymForVirtualKey(virtualKey);
  if (keysym == 0 || !Open()) return;  // no equivalent here: nothing is sent
  State& s = *state_;
  const auto key = s.keymap.keyFor.find(keysym);
  if (key == s.keymap.keyFor.end()) return;
  zwp_virtual_keyboard_v1_key(s.keyboard, NowMilliseconds(), key->second,
                              keyUp ? WL_KEYBOARD_KEY_STATE_RELEASED : WL_KEYBOARD_KEY_STATE_PRESSED);
  // Modifier keys change the modifier state, which goes with the key.
  xkb_state_update_key(s.xkbState, key->second + 8, keyUp ? XKB_KEY_UP : XKB_KEY_DOWN);
  const std::array<std::uint32_t, 4> mods = {
      xkb_state_serialize_mods(s.xkbState, XKB_STATE_MODS_DEPRESSED),
      xkb_state_serialize_mods(s.xkbState, XKB_STATE_MODS_LATCHED),
      xkb_state_serialize_mods(s.xkbState, XKB_STATE_MODS_LOCKED),
      xkb_state_serialize_layout(s.xkbState, XKB_STATE_LAYOUT_EFFECTIVE)};
  if (mods != s.sentMods) {
    zwp_virtual_keyboard_v1_modifiers(s.keyboard, mods[0], mods[1], mods[2], mods[3]);
    s.sentMods = mods;
  }
  wl_display_flush(s.display);
}

}  // namespace kelvaro::desktop
