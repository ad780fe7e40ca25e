// SPDX-License-Identifier: GPL-3.0-or-later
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

// What one connection binds (Unbind starts afresh), and the window list its
// events go to.
struct Globals {
  // Null until BindGlobal sets it; Track and OnUnmapped use it without a check, so it must be in
  // place before window events are dispatched.
  wayland::WindowList* windows = nullptr;
  org_kde_kwin_fake_input* fakeInput = nullptr;
  // The version bound, not the one offered: the smaller of the offer and kFakeInputVersion. An
  // offer of 6 gives 4, an offer of 2 stays 2, which Missing then reports as too old.
  std::uint32_t fakeInputVersion = 0;
  org_kde_plasma_window_management* management = nullptr;
  std::uint32_t managementVersion = 0;
};

// One window as KWin describes it. Title, app id and state arrive as separate
// events; the window counts once its initial state is complete.
struct PlasmaWindow : wayland::Window {
  Globals* owner = nullptr;  // removes it when it is unmapped
  org_kde_plasma_window* proxy = nullptr;
  std::uint32_t version = 0;  // of the window management it came from
  // The destroy request exists only from a certain protocol version on. Below it the proxy is
  // freed on this side alone, since sending a request the bound version lacks is a protocol error.
  // Either way the proxy must be set and its connection still open.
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
  // The flags carry the whole state, so each event overwrites the last: one without the active bit
  // marks the window inactive again.
  static_cast<PlasmaWindow*>(data)->active = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
}
void OnUnmapped(void* data, org_kde_plasma_window*) {
  auto* w = static_cast<PlasmaWindow*>(data);
  w->owner->windows->Remove(w);  // w and its proxy are gone from here on
}
void OnInitialState(void* data, org_kde_plasma_window*) { static_cast<PlasmaWindow*>(data)->described = true; }

// These events are of no use here, but libwayland aborts when an event arrives whose listener slot
// is null, so each needs a function.
void OnInt(void*, org_kde_plasma_window*, std::int32_t) {}
void OnText(void*, org_kde_plasma_window*, const char*) {}
void OnNothing(void*, org_kde_plasma_window*) {}
void OnParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
void OnGeometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}
void OnPid(void*, org_kde_plasma_window*, std::uint32_t) {}
void OnMenu(void*, org_kde_plasma_window*, const char*, const char*) {}

// libwayland keeps the pointer, not a copy, so the table must outlive every window. Slots not
// named are null: before kWindowManagementVersion is raised, the events the newer version adds
// need handlers here.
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

void Track(Globals* state, org_kde_plasma_window* proxy) {
  auto window = std::make_unique<PlasmaWindow>();
  window->owner = state;
  window->proxy = proxy;
  // A window object inherits the version of the management object that made it. The copy lets the
  // destructor choose without going through owner.
  window->version = state->managementVersion;
  // The listener gets the raw pointer before the move. Moving the unique_ptr leaves the window at
  // the same address, so the pointer holds for as long as the list keeps the window.
  org_kde_plasma_window_add_listener(proxy, &kWindowListener, window.get());
  state->windows->Add(std::move(window));
}

void OnWindow(void* data, org_kde_plasma_window_management* management, std::uint32_t internalId) {
  auto* state = static_cast<Globals*>(data);
  // Without this, a window announced by both events would be tracked twice. Bound at 16, the id is
  // ignored here; bound at 12, it is the way to the window.
  if (state->managementVersion >= kUuidSince) return;  // window_with_uuid names it
  Track(state, org_kde_plasma_window_management_get_window(management, internalId));
}

void OnWindowWithUuid(void* data, org_kde_plasma_window_management* management, std::uint32_t, const char* uuid) {
  auto* state = static_cast<Globals*>(data);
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

// The KDE family: KWin's fake input and Plasma's window list.
class KdeProtocols : public wayland::Protocols {
 public:
  std::string Name() const override { return "kde"; }
  // KWin offers its globals only to a program a desktop entry names.
  DesktopWarning Hint() const override { return DesktopWarning::KwinGlobalsWithheld; }

  void BindGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                  std::uint32_t version) override {
    Globals* g = g_.get();
    // Set before the management object is bound below, because its listener leads to Track, which
    // adds to this list.
    g->windows = windows;  // where this connection's window events go
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && !g->fakeInput) {
      g->fakeInputVersion = std::min(version, kFakeInputVersion);
      g->fakeInput = static_cast<org_kde_kwin_fake_input*>(
          wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, g->fakeInputVersion));
    } else if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) == 0 && !g->management) {
      // Binding above the offered version is a protocol error, binding above ours would bring
      // events without a handler: an offer of 18 gives 16, an offer of 9 gives 9.
      g->managementVersion = std::min(version, kWindowManagementVersion);
      g->management = static_cast<org_kde_plasma_window_management*>(
          wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, g->managementVersion));
      // Added right after the bind, before any further dispatch, so the first window announcements
      // are not lost. The listener holds g as a raw pointer, so this Globals must outlive the
      // management object.
      org_kde_plasma_window_management_add_listener(g->management, &kManagementListener, g);
    }
  }

  // Means something only once the registry's globals have come in; before that both count as
  // missing. The version is looked at last, when fakeInput is known to be bound.
  std::string Missing() const override {
    std::string missing;
    if (!g_->fakeInput) missing += " org_kde_kwin_fake_input";
    if (!g_->management) missing += " org_kde_plasma_window_management";
    // KWin answers but keeps them from a program no desktop entry names.
    if (!missing.empty()) return "the Wayland compositor does not offer" + missing + " to this program";
    if (g_->fakeInputVersion < ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION) {
      return "KWin's fake input is too old for keys (version " + std::to_string(g_->fakeInputVersion) + ")";
    }
    return {};
  }

  // Authenticates for fake input, once per connection.
  std::string Prepare() override {
    // Needs fakeInput bound, so Missing must have returned empty first.
    org_kde_kwin_fake_input_authenticate(g_->fakeInput, "Kelvaro",
                                         "Types the keys of lighting cues into the windows they name");
    return {};
  }

  void Activate(wayland::Window& window) override {
    // The first flag says which state bits to change, the second their new values: active is
    // turned on and the others stay as they are. The window's active field changes only when KWin
    // answers through OnState.
    org_kde_plasma_window_set_state(static_cast<PlasmaWindow&>(window).proxy,
                                    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
  }

  bool InjectKey(std::uint8_t virtualKey, bool keyUp) override {
    const std::uint16_t code = EvdevKeyForVirtualKey(virtualKey);
    if (code == 0) return false;  // no key for it in KWin's keymap: nothing is sent
    org_kde_kwin_fake_input_keyboard_key(g_->fakeInput, code,
                                         keyUp ? WL_KEYBOARD_KEY_STATE_RELEASED : WL_KEYBOARD_KEY_STATE_PRESSED);
    return true;
  }

  std::string GuardianSystem() const override { return "kde"; }
  // Uses the same table as InjectKey, so the guardian releases the very code that was pressed. A
  // key that is never sent gives none and needs no note.
  std::optional<GuardKey> GuardedKey(std::uint8_t virtualKey) const override {
    const std::uint16_t code = EvdevKeyForVirtualKey(virtualKey);
    if (code == 0) return std::nullopt;
    return GuardKey{code};
  }

  // Must run while the connection is open, as destroying the proxies uses it. They go before the
  // Globals their listener points to. Windows tracked earlier still hold the old Globals as owner,
  // so none of their events may be dispatched afterwards.
  void Unbind() override {
    if (g_->fakeInput) org_kde_kwin_fake_input_destroy(g_->fakeInput);
    if (g_->management) org_kde_plasma_window_management_destroy(g_->management);
    g_ = std::make_unique<Globals>();
  }

 private:
  // On the heap so that its address, handed to the listeners, stays fixed until Unbind replaces
  // it.
  std::unique_ptr<Globals> g_ = std::make_unique<Globals>();
};

}  // namespace

KdeDesktop::KdeDesktop(std::string display) : WaylandDesktop(std::make_unique<KdeProtocols>(), std::move(display)) {}

}  // namespace kelvaro::desktop
