// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop on KDE Plasma's Wayland session (KWin): keys through KWin's fake
// input (org_kde_kwin_fake_input), windows from Plasma's window management
// (org_kde_plasma_window_management). KWin offers both only to a program
// whose executable is the Exec of a desktop entry that asks for them
// (X-KDE-Wayland-Interfaces), which Kelvaro's installed entry does.
#pragma once

#include <string>

#include "desktop/wayland/wayland_desktop.h"

namespace kelvaro::desktop {

class KdeDesktop : public wayland::WaylandDesktop {
 public:
  // display: the Wayland socket name or path; empty uses $WAYLAND_DISPLAY.
  explicit KdeDesktop(std::string display = {});
};

}  // namespace kelvaro::desktop
