// SPDX-License-Identifier: GPL-3.0-or-later
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "desktop/guardian/releaser.h"
#include "fake-input-client-protocol.h"

namespace kelvaro::desktop::guardian {

namespace {

// KWin's fake input on a connection of its own. KWin keeps one keyboard
// state for every device: a release from here lets go of a key Kelvaro's
// fake input pressed. KWin offers fake input only to a program a desktop
// entry names (kelvaro-guardian.desktop).
class KdeReleaser : public Releaser {
 public:
  explicit KdeReleaser(std::string display) : displayName_(std::move(display)) {}
  ~KdeReleaser() override { Disconnect(); }

  // Connects, binds fake input and authenticates; empty, or why not.
  std::string Connect() {
    Disconnect();
    display_ = wl_display_connect(displayName_.empty() ? nullptr : displayName_.c_str());
    if (!display_) return "cannot connect to the Wayland compositor";
    static const wl_registry_listener listener = {.global = OnGlobal, .global_remove = OnGlobalRemove};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    if (wl_display_roundtrip(display_) < 0) return "the Wayland compositor does not answer";
    if (!fakeInput_) return "the Wayland compositor does not offer org_kde_kwin_fake_input to the guardian";
    org_kde_kwin_fake_input_authenticate(fakeInput_, "Kelvaro",
                                         "Lets go of the keys Kelvaro held when it ended abruptly");
    if (wl_display_roundtrip(display_) < 0) return "the Wayland compositor refused the guardian";
    return {};
  }

  int EventFd() const override { return display_ ? wl_display_get_fd(display_) : -1; }
  void HandleEvents() override {
    if (!display_) return;
    if (wl_display_dispatch(display_) < 0) Disconnect();  // connected again when keys need it
  }

  bool Release(const std::vector<GuardKey>& keys) override {
    if ((!display_ || wl_display_get_error(display_) != 0) && !Connect().empty()) return false;
    // A round trip first: what Kelvaro's connection sent before it closed is
    // handled by then.
    wl_display_roundtrip(display_);
    for (const GuardKey& key : keys) {
      org_kde_kwin_fake_input_keyboard_key(fakeInput_, key.code, WL_KEYBOARD_KEY_STATE_RELEASED);
    }
    return wl_display_roundtrip(display_) >= 0;
  }

 private:
  static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
    auto* self = static_cast<KdeReleaser*>(data);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && !self->fakeInput_ &&
        version >= ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION) {
      self->fakeInput_ = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
          registry, name, &org_kde_kwin_fake_input_interface, ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION));
    }
  }
  static void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

  void Disconnect() {
    if (fakeInput_) org_kde_kwin_fake_input_destroy(fakeInput_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
    fakeInput_ = nullptr;
    registry_ = nullptr;
    display_ = nullptr;
  }

  std::string displayName_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  org_kde_kwin_fake_input* fakeInput_ = nullptr;
};

}  // namespace

std::unique_ptr<Releaser> MakeKdeReleaser(const std::string& display, std::string& error) {
  auto releaser = std::make_unique<KdeReleaser>(display);
  error = releaser->Connect();
  if (!error.empty()) return nullptr;
  return releaser;
}

}  // namespace kelvaro::desktop::guardian
