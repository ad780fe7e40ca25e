#include "desktop/kde/kde_desktop.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "fake-input-client-protocol.h"
#include "plasma-window-management-client-protocol.h"
#include "desktop/kde/evdev_keys.h"
#include "common/text_utf.h"

namespace kelvaro::desktop {

namespace {

// fake input's keyboard_key arrived in version 4.
constexpr std::uint32_t kFakeInputVersion = 4;
// The window list as Plasma 5.27 and 6 send it; window_with_uuid from 13 on.
constexpr std::uint32_t kWindowManagementVersion = 16;
constexpr std::uint32_t kUuidSince = 13;

}  // namespace

struct KdeDesktop::State {
  KdeDesktop* desktop = nullptr;
  org_kde_kwin_fake_input* fakeInput = nullptr;
  std::uint32_t fakeInputVersion = 0;
  org_kde_plasma_window_management* management = nullptr;
  std::uint32_t managementVersion = 0;

  wayland::Window& Add(std::unique_ptr<wayland::Window> window) { return desktop->AddWindow(std::move(window)); }
  void Remove(const wayland::Window* window) { desktop->RemoveWindow(window); }
};

namespace {

using State = KdeDesktop::State;

// One window as KWin describes it. Title, app id and state arrive as separate
// events; the window counts once its initial state is complete.
struct PlasmaWindow : wayland::Window {
  State* owner = nullptr;  // removes it when it is unmapped
  org_kde_plasma_window* proxy = nullptr;
  std::uint32_t version = 0;  // of the window management it came from
  ~PlasmaWindow() override {
    if (version >= ORG_KDE_PLASMA_WINDOW_DESTROY_SINCE_VERSION) {
      org_kde_plasma_window_destroy(proxy);
    } else {
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxy));
    }
  }
};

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
  w->owner->Remove(w);  // w and its proxy are gone from here on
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
  window->proxy = proxy;
  window->version = state->managementVersion;
  org_kde_plasma_window_add_listener(proxy, &kWindowListener, window.get());
  state->Add(std::move(window));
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

}  // namespace

// --- registry -----------------------------------------------------------------

KdeDesktop::KdeDesktop(std::string display) : WaylandDesktop(std::move(display)), state_(std::make_unique<State>()) {
  state_->desktop = this;
}

KdeDesktop::~KdeDesktop() { Disconnect(); }

void KdeDesktop::BindGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                            std::uint32_t version) {
  State* state = state_.get();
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

void KdeDesktop::Unbind() {
  State& s = *state_;
  if (s.fakeInput) org_kde_kwin_fake_input_destroy(s.fakeInput);
  if (s.management) org_kde_plasma_window_management_destroy(s.management);
  state_ = std::make_unique<State>();
  state_->desktop = this;
}

std::string KdeDesktop::Missing() const {
  std::string missing;
  if (!state_->fakeInput) missing += " org_kde_kwin_fake_input";
  if (!state_->management) missing += " org_kde_plasma_window_management";
  // KWin answers but keeps them from a program no desktop entry names.
  if (!missing.empty()) return "the Wayland compositor does not offer" + missing + " to this program";
  if (state_->fakeInputVersion < ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION) {
    return "KWin's fake input is too old for keys (version " + std::to_string(state_->fakeInputVersion) + ")";
  }
  return {};
}

std::string KdeDesktop::Prepare() {
  org_kde_kwin_fake_input_authenticate(state_->fakeInput, "Kelvaro",
                                       "Types the keys of lighting cues into the windows they name");
  return {};
}

void KdeDesktop::Activate(wayland::Window& window) {
  org_kde_plasma_window_set_state(static_cast<PlasmaWindow&>(window).proxy,
                                  ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                  ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
}

void KdeDesktop::InjectKey(std::uint8_t virtualKey, bool keyUp) {
  const std::uint16_t code = EvdevKeyForVirtualKey(virtualKey);
  if (code == 0 || !Open()) return;  // no key for it in KWin's keymap: nothing is sent
  org_kde_kwin_fake_input_keyboard_key(state_->fakeInput, code,
                                       keyUp ? WL_KEYBOARD_KEY_STATE_RELEASED : WL_KEYBOARD_KEY_STATE_PRESSED);
  wl_display_flush(Display());
}

}  // namespace kelvaro::desktop
