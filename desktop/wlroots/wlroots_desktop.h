// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop on wlroots compositors (sway, Hyprland, labwc, Wayfire, ...):
// keys through a virtual keyboard (zwp_virtual_keyboard_manager_v1), windows
// from the foreign-toplevel list (zwlr_foreign_toplevel_manager_v1).
#pragma once

#include <string>

#include "desktop/wayland/wayland_desktop.h"

namespace kelvaro::desktop {

class WlrootsDesktop : public wayland::WaylandDesktop {
 public:
  // display: the Wayland socket name or path; empty uses $WAYLAND_DISPLAY.
  explicit WlrootsDesktop(std::string display = {});
};

}  // namespace kelvaro::desktop
