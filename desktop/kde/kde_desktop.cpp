#include "desktop/kde/kde_desktop.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "fake-input-client-protocol.h"
#include "plasma-window-management-client-protocol.h"
#include "desktop/kde/evdev_keys.h"
#include "common/text_utf.h"
#include "desktop/wayland/dispatch.h"

namespace kelvaro::desktop {

namespace {

using Clock = std::chrono::steady_clock;

// fake input's keyboard_key arrived in version 4.
constexpr std::uint32_t kFakeInputVersion = 4;
// The window list as Plasma 5.27 and 6 send it; window_with_uuid from 13 on.
constexpr std::uint32_t kWindowManagementVersion = 16;
constexpr std::uint32_t kUuidSince = 13;

// One window as KWin describes it. Title, app id and state arrive as separate
// events; the window counts once its initial state is complete.
struct PlasmaWindow {
  KdeDesktop::State* owner = nullptr;  // removes it when it is unmapped
  WindowId id = NoWindow;
  org_kde_plasma_window* proxy = nullptr;
  std::u16string title, appId;
  bool active = false;
  bool described = false;  // initial_state arrived
};

}  // namespace

struct KdeDesktop::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  org_kde_kwin_fake_input* fakeInput = nullptr;
  std::uint32_t fakeInputVersion = 0;
  org_kde_plasma_window_management* management = nullptr;
  std::uint32_t managementVersion = 0;
  // Oldest first; ids are never given twice by one desktop object.
  std::vector<std::unique_ptr<PlasmaWindow>> windows;
  WindowId nextId = 1;

  PlasmaWindow* Find(WindowId id) {
    for (auto& w : windows) {
      if (w->id == id) return w.get();
    }
    return nullptr;
  }
  void Forget(PlasmaWindow* w) {
    if (managementVersion >= ORG_KDE_PLASMA_WINDOW_DESTROY_SINCE_VERSION) {
      org_kde_plasma_window_destroy(w->proxy);
    } else {
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(w->proxy));
    }
    for (auto it = windows.begin(); it != windows.end(); ++it) {
      if (it->get() == w) {
        windows.erase(it);  // w is gone from here on
        break;
      }
    }
  }
};

namespace {

using State = KdeDesktop::State;

// --- window events ------------------------------------------------------------

void OnTitle(void* data, org_kde_plasma_window*, const char* title) {
  static_cast<PlasmaWindow*>(data)->title = common::Utf8ToU16(title ? title : "");
}
void OnAppId(void* data, org_kde_plasma_window*, const char* appId) {
  static_cast<PlasmaWindow*>(data)->appId = common::Utf8ToU16(appId ? appId : "");
}
void OnState(void* data, org_kde_plasma_window*, std::uint32_t flags) {
  static_cast<PlasmaWindow*>(data)->active = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
}
void OnUnmapped(void* data, org_kde_plasma_window*) {
  auto* w = static_cast<PlasmaWindow*>(data);
  w->owner->Forget(w);
}
void OnInitialState(void* data, org_kde_plasma_window*) { static_cast<PlasmaWindow*>(data)->described = true; }

void OnInt(void*, org_kde_plasma_window*, std::int32_t) {}
void OnText(void*, org_kde_plasma_window*, const char*) {}
void OnNothing(void*, org_kde_plasma_window*) {}
void OnParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
void OnGeometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}
void OnPid(void*, org_kde_plasma_window*, std::uint32_t) {}
void OnMenu(void*, org_kde_plasma_window*, const char*, const char*) {}

const org_kde_plasma_window_listener kWindowListener = {
    .title_changed = OnTitle,
    .app_id_changed = OnAppId,
    .state_changed = OnState,
    .virtual_desktop_changed = OnInt,
    .themed_icon_name_changed = OnText,
    .unmapped = OnUnmapped,
    .initial_state = OnInitialState,
    .parent_window = OnParent,
    .geometry = OnGeometry,
    .icon_changed = OnNothing,
    .pid_changed = OnPid,
    .virtual_desktop_entered = OnText,
    .virtual_desktop_left = OnText,
    .application_menu = OnMenu,
    .activity_entered = OnText,
    .activity_left = OnText,
    .resource_name_changed = OnText,
};

// --- window-management events -------------------------------------------------

void Track(State* state, org_kde_plasma_window* proxy) {
  auto window = std::make_unique<PlasmaWindow>();
  window->owner = state;
  window->id = state->nextId++;
  window->proxy = proxy;
  org_kde_plasma_window_add_listener(proxy, &kWindowListener, window.get());
  state->windows.push_back(std::move(window));
}

void OnWindow(void* data, org_kde_plasma_window_management* management, std::uint32_t internalId) {
  auto* state = static_cast<State*>(data);
  if (state->managementVersion >= kUuidSince) return;  // window_with_uuid names it
  Track(state, org_kde_plasma_window_management_get_window(management, internalId));
}

void OnWindowWithUuid(void* data, org_kde_plasma_window_management* management, std::uint32_t, const char* uuid) {
  auto* state = static_cast<State*>(data);
  Track(state, org_kde_plasma_window_management_get_window_by_uuid(management, uuid ? uuid : ""));
}

void OnShowDesktop(void*, org_kde_plasma_window_management*, std::uint32_t) {}
void OnStackingOrder(void*, org_kde_plasma_window_management*, wl_array*) {}
void OnStackingOrderUuid(void*, org_kde_plasma_window_management*, const char*) {}

const org_kde_plasma_window_management_listener kManagementListener = {
    .show_desktop_changed = OnShowDesktop,
    .window = OnWindow,
    .stacking_order_changed = OnStackingOrder,
    .stacking_order_uuid_changed = OnStackingOrderUuid,
    .window_with_uuid = OnWindowWithUuid,
};

// --- registry -----------------------------------------------------------------

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto* state = static_cast<State*>(data);
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && !state->fakeInput) {
    state->fakeInputVersion = std::min(version, kFakeInputVersion);
    state->fakeInput = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, state->fakeInputVersion));
  } else if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) == 0 && !state->management) {
    state->managementVersion = std::min(version, kWindowManagementVersion);
    state->management = static_cast<org_kde_plasma_window_management*>(
        wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, state->managementVersion));
    org_kde_plasma_window_management_add_listener(state->management, &kManagementListener, state);
  }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {.global = OnGlobal, .global_remove = OnGlobalRemove};


}  // namespace

KdeDesktop::KdeDesktop(std::string display) : displayName_(std::move(display)) {}

KdeDesktop::~KdeDesktop() {
  if (Connected()) ReleaseHeldKeys();
  Close();
}

bool KdeDesktop::Available() { return Open(); }

bool KdeDesktop::Connected() {
  return state_ && state_->display && state_->fakeInput && state_->management &&
         wl_display_get_error(state_->display) == 0;
}

int KdeDesktop::EventFd() const { return state_ && state_->display ? wl_display_get_fd(state_->display) : -1; }

void KdeDesktop::Close() {
  if (!state_) {
    state_ = std::make_unique<State>();
    return;
  }
  State& s = *state_;
  while (!s.windows.empty()) s.Forget(s.windows.back().get());
  if (s.fakeInput) org_kde_kwin_fake_input_destroy(s.fakeInput);
  if (s.management) org_kde_plasma_window_management_destroy(s.management);
  if (s.registry) wl_registry_destroy(s.registry);
  if (s.display) {
    wl_display_flush(s.display);
    wl_display_disconnect(s.display);
  }
  const WindowId nextId = s.nextId;
  state_ = std::make_unique<State>();
  state_->nextId = nextId;  // ids stay unique across connections
}

bool KdeDesktop::Open() {
  if (Connected()) return true;
  if (state_ && state_->display) {
    std::fprintf(stderr, "kelvaro: the connection to KWin was lost (%s); connecting again\n",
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
  if (!s.fakeInput) missing += " org_kde_kwin_fake_input";
  if (!s.management) missing += " org_kde_plasma_window_management";
  // KWin answers but keeps them from a program no desktop entry names.
  if (!missing.empty()) return fail("the Wayland compositor does not offer" + missing + " to this program");
  if (s.fakeInputVersion < ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION) {
    return fail("KWin's fake input is too old for keys (version " + std::to_string(s.fakeInputVersion) + ")");
  }
  org_kde_kwin_fake_input_authenticate(s.fakeInput, "Kelvaro",
                                       "Types the keys of lighting cues into the windows they name");
  // Two round trips: the window list, then each window's initial state.
  if (!Sync(std::chrono::seconds(2)) || !Sync(std::chrono::seconds(2))) {
    return fail("KWin does not answer");
  }
  return true;
}

template <typename Done>
bool KdeDesktop::DispatchUntil(Done done, Clock::time_point deadline) {
  return wayland::DispatchUntil(state_->display, done, deadline);
}

bool KdeDesktop::Sync(std::chrono::milliseconds limit) { return wayland::Sync(state_->display, limit); }

bool KdeDesktop::ProcessEvents() {
  if (!state_ || !state_->display) return false;
  DispatchUntil([] { return false; }, Clock::now());
  return wl_display_get_error(state_->display) == 0;
}

std::vector<WindowInfo> KdeDesktop::ListWindows() {
  if (!Open() || !Sync(std::chrono::milliseconds(500))) return {};
  return wayland::ListedWindows(state_->windows);
}

WindowId KdeDesktop::FindTopLevel(std::u16string_view className, std::u16string_view title) {
  if (!Open() || !Sync(std::chrono::milliseconds(500))) return NoWindow;
  return wayland::PickWindow(state_->windows, className, title, [](const auto& w) { return w.active; });
}

void KdeDesktop::Raise(WindowId window) {
  if (!Open()) return;
  if (const PlasmaWindow* w = state_->Find(window)) {
    org_kde_plasma_window_set_state(w->proxy, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
    wl_display_flush(state_->display);
  }
}

bool KdeDesktop::Focus(WindowId window) {
  if (!Open()) return false;
  const PlasmaWindow* w = state_->Find(window);
  if (!w) return false;
  org_kde_plasma_window_set_state(w->proxy, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                  ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
  // The round trip makes sure the answer is to this request, not an older state.
  const wayland::SyncPoint sync(state_->display);
  bool focused = false;
  DispatchUntil(
      [&] {
        const PlasmaWindow* now = state_->Find(window);  // null once it is unmapped
        focused = sync.Done() && now && now->active;
        return focused || !now;
      },
      Clock::now() + focusWait);
  return focused;
}

bool KdeDesktop::FocusInside(WindowId window) {
  if (!Open() || !Sync(std::chrono::milliseconds(500))) return false;
  const PlasmaWindow* w = state_->Find(window);
  return w && w->active;
}

bool KdeDesktop::OwnWindowFocused() {
  if (!Open() || !Sync(std::chrono::milliseconds(500))) return false;
  for (const auto& w : state_->windows) {
    if (w->active) return w->appId == common::Utf8ToU16(kOwnAppId);
  }
  return false;
}

WindowId KdeDesktop::ActiveWindow() {
  if (!Open() || !Sync(std::chrono::milliseconds(500))) return NoWindow;
  for (const auto& w : state_->windows) {
    if (w->active && w->described) return w->id;
  }
  return NoWindow;
}

void KdeDesktop::Pause(std::chrono::milliseconds duration) {
  const auto deadline = Clock::now() + duration;
  if (Connected()) DispatchUntil([] { return false; }, deadline);
  // Not connected, or the connection broke while waiting: sleep out the rest.
  std::this_thread::sleep_until(deadline);
}

void KdeDesktop::InjectKey(std::uint8_t virtualKey, bool keyUp) {
  const std::uint16_t code = EvdevKeyForVirtualKey(virtualKey);
  if (code == 0 || !Open()) return;  // no key for it in KWin's keymap: nothing is sent
  org_kde_kwin_fake_input_keyboard_key(state_->fakeInput, code,
                                       keyUp ? WL_KEYBOARD_KEY_STATE_RELEASED : WL_KEYBOARD_KEY_STATE_PRESSED);
  wl_display_flush(state_->display);
}

}  // namespace kelvaro::desktop
