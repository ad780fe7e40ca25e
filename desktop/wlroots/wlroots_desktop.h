// The desktop on wlroots compositors (sway, Hyprland, labwc, Wayfire, ...):
// keys through a virtual keyboard (zwp_virtual_keyboard_manager_v1), windows
// from the foreign-toplevel list (zwlr_foreign_toplevel_manager_v1).
#pragma once

#include <memory>
#include <string>

#include "desktop/wayland/wayland_desktop.h"

namespace kelvaro::desktop {

class WlrootsDesktop : public wayland::WaylandDesktop {
 public:
  explicit WlrootsDesktop(std::string display = {});
  // Releases the held keys and closes the connection.
  ~WlrootsDesktop() override;

  std::string Name() const override { return "wlroots"; }

  // The compositor's objects and the keymap (defined in the .cpp file).
  struct State;

 protected:
  void InjectKey(std::uint8_t virtualKey, bool keyUp) override;
  void BindGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) override;
  std::string Missing() const override;
  // Creates the virtual keyboard with its keymap, kept for the connection's
  // life: a keyboard that appears just before its first keys loses them.
  std::string Prepare() override;
  void Activate(wayland::Window& window) override;
  void Unbind() override;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kelvaro::desktop
