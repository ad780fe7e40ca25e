// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/wlroots/wlroots_desktop.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "common/text_utf.h"
#include "desktop/virtual_keys.h"
#include "desktop/wlroots/virtual_keymap.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace kelvaro::desktop {

namespace {

// What one connection binds and makes (Unbind starts afresh), and the window
// list its events go to.
struct Globals {
  wayland::WindowList* windows = nullptr;
  wl_seat* seat = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
  zwlr_foreign_toplevel_manager_v1* toplevelManager = nullptr;
  zwp_virtual_keyboard_v1* keyboard = nullptr;

  VirtualKeymap keymap;
  xkb_context* xkb = nullptr;
  xkb_keymap* xkbKeymap = nullptr;
  // Local copy of the keyboard's modifier state: InjectKey feeds it each key it sends and reads
  // from it what to report to the compositor.
  xkb_state* xkbState = nullptr;
  // Starts at all zeros like a fresh xkb_state, so nothing is reported until a key really changes
  // a modifier.
  std::array<std::uint32_t, 4> sentMods{};  // depressed, latched, locked, group
};


// One top-level window. Changes arrive as title/app_id/state events and take
// effect together at `done`.
struct Toplevel : wayland::Window {
  Globals* owner = nullptr;  // removes it when it closes
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  // Not yet applied (before the next `done`).
  std::u16string nextTitle, nextAppId;
  // The pending values stay in place after `done`, because a later batch may carry only what
  // changed.
  bool nextActivated = false;
  // The window owns its handle, so dropping it from the list also ends the protocol object. The
  // destroy is a request on the connection and needs the connection to be still open.
  ~Toplevel() override { zwlr_foreign_toplevel_handle_v1_destroy(handle); }
};

// --- foreign-toplevel handle events ---------------------------------------

void OnTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
  auto* t = static_cast<Toplevel*>(data);
  t->nextTitle = common::Utf8ToU16(title ? title : "");
  // Set by each of these events and cleared by OnDone, so it marks a window whose description is
  // only partly in.
  t->changing = true;
}

void OnAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
  auto* t = static_cast<Toplevel*>(data);
  t->nextAppId = common::Utf8ToU16(appId ? appId : "");
  t->changing = true;
}

// Empty handlers are still needed: libwayland aborts when an event arrives whose listener entry is
// null.
void OnOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void OnOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

void OnState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
  auto* t = static_cast<Toplevel*>(data);
  // Each state event carries the full set of states, so a window that lost activation is known
  // only by the value's absence; without this reset it would stay active.
  t->nextActivated = false;
  const auto* values = static_cast<const std::uint32_t*>(states->data);
  // wl_array counts bytes, not elements: a size of 8 holds two states.
  for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
    if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->nextActivated = true;
  }
  t->changing = true;
}

void OnDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
  auto* t = static_cast<Toplevel*>(data);
  // Copied, not moved: if title "A" and app id "x" are applied and then only title "B" arrives,
  // the second `done` must still find "x" in nextAppId.
  t->title = t->nextTitle;
  t->appId = t->nextAppId;
  t->active = t->nextActivated;
  t->changing = false;
  t->described = true;
}

void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

// Declared ahead because the listener table needs its address, while the body comes after the
// manager's handlers.
void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle);

// libwayland keeps this pointer rather than a copy, so the table must outlive every handle.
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
  auto* state = static_cast<Globals*>(data);
  auto toplevel = std::make_unique<Toplevel>();
  toplevel->handle = handle;
  toplevel->owner = state;
  // Attached before this handler returns, since the title, app id and state that follow would be
  // dropped without a listener. The raw pointer stays valid after the move below, which passes on
  // ownership but leaves the object where it is.
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, toplevel.get());
  state->windows->Add(std::move(toplevel));
}

void OnFinished(void*, zwlr_foreign_toplevel_manager_v1*) {}

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {
    .toplevel = OnToplevel,
    .finished = OnFinished,
};

void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1*) {
  auto* t = static_cast<Toplevel*>(data);
  t->owner->windows->Remove(t);  // t and its handle are gone from here on
}


// The protocol's timestamps are 32-bit milliseconds with no fixed starting point, so wrapping
// after about 49.7 days is expected. The steady clock keeps changes of the wall clock out of them.
std::uint32_t NowMilliseconds() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// A file holding the keymap text and its terminating NUL, for the keymap request.
int KeymapFile(const std::string& text) {
  // Returns a descriptor the caller must close, or -1. The file has no name on disk and its memory
  // goes when the last user lets go of it.
  const int fd = memfd_create("kelvaro-keymap", MFD_CLOEXEC);
  if (fd < 0) return -1;
  const char* data = text.c_str();
  std::size_t left = text.size() + 1;
  // A write may take only part of the data: with 5001 bytes left and 4096 written, the next pass
  // starts 4096 bytes further on with 905 to go.
  while (left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, as repeating a write that makes no progress could loop
    // forever.
    if (n <= 0) {
      close(fd);
      return -1;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return fd;
}


// The wlroots family: the virtual keyboard with its keymap (kept for the
// connection's life: a keyboard that appears just before its first keys loses
// them) and the foreign-toplevel list.
class WlrootsProtocols : public wayland::Protocols {
 public:
  std::string Name() const override { return "wlroots"; }

  void BindGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                  std::uint32_t version) override {
    Globals* g = g_.get();
    g->windows = windows;  // where this connection's window events go
    // The first seat offered is kept and later ones are ignored. Version 1 is enough because the
    // seat serves only as an argument to other requests.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat) {
      g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 &&
               !g->keyboardManager) {
      g->keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
          wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 &&
               !g->toplevelManager) {
      // Binding above the offered version is a protocol error, and the handle listener covers
      // events up to version 3: an offer of 2 binds 2, an offer of 5 binds 3.
      const std::uint32_t bound = version < 3 ? version : 3;
      g->toplevelManager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, bound));
      // Attached right after the bind, before the compositor's announcements of the existing
      // windows can be dispatched.
      zwlr_foreign_toplevel_manager_v1_add_listener(g->toplevelManager, &kManagerListener, g);
    }
  }

  std::string Missing() const override {
    // Each name brings its own leading space, which separates it from the sentence or the name
    // before it. An empty result means everything was bound.
    std::string missing;
    if (!g_->seat) missing += " wl_seat";
    if (!g_->keyboardManager) missing += " zwp_virtual_keyboard_manager_v1";
    if (!g_->toplevelManager) missing += " zwlr_foreign_toplevel_manager_v1";
    return missing.empty() ? missing : "the Wayland compositor does not offer" + missing;
  }

  std::string Prepare() override {
    // Needs the seat and the keyboard manager bound, so Missing must have come back empty. Returns
    // an empty string on success, else the reason.
    Globals& s = *g_;
    s.keymap = BuildVirtualKeymap();
    // With no include paths and no environment names, the keymap text must be complete in itself
    // and compiles the same whatever the user's own xkb setup.
    s.xkb = xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                          XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (s.xkb) {
      s.xkbKeymap = xkb_keymap_new_from_string(s.xkb, s.keymap.text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                               XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (s.xkbKeymap) s.xkbState = xkb_state_new(s.xkbKeymap);
    // One check covers all three steps, as each is skipped when the one before it gave null.
    if (!s.xkbState) return "the virtual keyboard's keymap does not compile (libxkbcommon)";
    const int fd = KeymapFile(s.keymap.text);
    if (fd < 0) return std::string("cannot hold the keymap in memory: ") + std::strerror(errno);

    s.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(s.keyboardManager, s.seat);
    // The keymap must go out before any key; the protocol treats a key without one as an error.
    // The size counts the terminating NUL, matching what KeymapFile wrote.
    zwp_virtual_keyboard_v1_keymap(s.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(s.keymap.text.size() + 1));
    close(fd);  // the request holds its own copy
    return {};
  }

  void Activate(wayland::Window& window) override {
    // The cast relies on the window being one that OnToplevel added to this connection's list.
    zwlr_foreign_toplevel_handle_v1_activate(static_cast<Toplevel&>(window).handle, g_->seat);
  }

  bool InjectKey(std::uint8_t virtualKey, bool keyUp) override {
    const std::uint32_t keysym = KeysymForVirtualKey(virtualKey);
    if (keysym == 0) return false;  // no equivalent here: nothing is sent
    Globals& s = *g_;
    const auto key = s.keymap.keyFor.find(keysym);
    if (key == s.keymap.keyFor.end()) return false;
    // The request takes evdev numbering while xkb keycodes are 8 higher: a key stored as 30 is
    // sent as 30 and given to xkb_state_update_key as 38.
    zwp_virtual_keyboard_v1_key(s.keyboard, NowMilliseconds(), key->second,
                                keyUp ? WL_KEYBOARD_KEY_STATE_RELEASED : WL_KEYBOARD_KEY_STATE_PRESSED);
    // Modifier keys change the modifier state, which goes with the key.
    xkb_state_update_key(s.xkbState, key->second + 8, keyUp ? XKB_KEY_UP : XKB_KEY_DOWN);
    // In the order the modifiers request takes its arguments, so the array can be compared and
    // sent as it stands.
    const std::array<std::uint32_t, 4> mods = {
        xkb_state_serialize_mods(s.xkbState, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(s.xkbState, XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(s.xkbState, XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(s.xkbState, XKB_STATE_LAYOUT_EFFECTIVE)};
    // A key that changes no modifier leaves the array equal and costs no second request. A
    // modifier's press and its release each differ from what was sent last, so both are reported.
    if (mods != s.sentMods) {
      zwp_virtual_keyboard_v1_modifiers(s.keyboard, mods[0], mods[1], mods[2], mods[3]);
      s.sentMods = mods;
    }
    // True means the request was queued on the connection; this method does not flush it.
    return true;
  }

  void Unbind() override {
    Globals& s = *g_;
    // The null checks let this run after a partial bind or a failed Prepare. The protocol objects
    // must go while their connection is still open.
    if (s.keyboard) zwp_virtual_keyboard_v1_destroy(s.keyboard);
    if (s.keyboardManager) zwp_virtual_keyboard_manager_v1_destroy(s.keyboardManager);
    if (s.toplevelManager) zwlr_foreign_toplevel_manager_v1_destroy(s.toplevelManager);
    if (s.seat) wl_seat_destroy(s.seat);
    if (s.xkbState) xkb_state_unref(s.xkbState);
    if (s.xkbKeymap) xkb_keymap_unref(s.xkbKeymap);
    if (s.xkb) xkb_context_unref(s.xkb);
    // The manager's listener data and Toplevel::owner point at the old Globals, which ends here,
    // so no event that uses them may be dispatched afterwards. The fresh one also puts sentMods
    // back to zero for the next keyboard.
    g_ = std::make_unique<Globals>();
  }

 private:
  std::unique_ptr<Globals> g_ = std::make_unique<Globals>();
};

}  // namespace

// The class adds no state of its own: what is particular to wlroots lives in the protocols object
// handed to the base class.
WlrootsDesktop::WlrootsDesktop(std::string display)
    : WaylandDesktop(std::make_unique<WlrootsProtocols>(), std::move(display)) {}

}  // namespace kelvaro::desktop
