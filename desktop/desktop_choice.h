// SPDX-License-Identifier: GPL-3.0-or-later
// Which desktop backend the program types through, chosen at start-up from the
// session (X11 or Wayland) and what the Wayland compositor offers, or forced
// with --desktop=.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"

namespace kelvaro::desktop {

// The accepted values of --desktop=, for the usage text.
inline constexpr std::string_view kDesktopOptionValues = "auto|x11|wlroots|gnome|kde";

// Checks the value of --desktop= (the part after '='): true and `out` set to
// it for auto, x11, wlroots, gnome or kde; false for anything else.
bool ParseDesktopOption(std::string_view value, std::string& out);

// What the choice depends on in the process environment.
struct DesktopEnvironment {
  std::string waylandDisplay;  // $WAYLAND_DISPLAY
  std::string sessionType;     // $XDG_SESSION_TYPE
  std::string currentDesktop;  // $XDG_CURRENT_DESKTOP, for a hint when nothing fits
  static DesktopEnvironment FromProcess();
};

// Makes one backend, nothing opened yet; the choice asks it Available().
using DesktopMaker = std::function<std::unique_ptr<Desktop>()>;

template <typename Backend>
DesktopMaker MakerOf() {
  return [] { return std::make_unique<Backend>(); };
}

struct DesktopBackends {
  DesktopMaker x11;      // always used when chosen: X11Desktop says itself when there is no display
  DesktopMaker wlroots;  // empty when the build has no Wayland support
  DesktopMaker gnome;    // empty when the build has no GNOME support
  DesktopMaker kde = {};  // empty when the build has no KDE support
  // The real ones of this build.
  static DesktopBackends Real();
};

// Something the user must act on, for a message box at start-up.
enum class DesktopWarning {
  None,
  // The backend finds no windows (GNOME without Kelvaro's extension, which
  // then types nothing either) until the user enables what it needs.
  GnomeExtensionOff,
  // KDE Plasma where KWin keeps its globals from Kelvaro: how to get them.
  KwinGlobalsWithheld,
};

// The warning's name in the trigger log ("gnome_extension_off", "kwin_globals_withheld"; "" for None).
inline const char* DesktopWarningCode(DesktopWarning warning) {
  switch (warning) {
    case DesktopWarning::None:
      break;
    case DesktopWarning::GnomeExtensionOff:
      return "gnome_extension_off";
    case DesktopWarning::KwinGlobalsWithheld:
      return "kwin_globals_withheld";
  }
  return "";
}

struct DesktopChoice {
  std::unique_ptr<Desktop> desktop;  // never null
  // Log lines (common::Log adds the prefix); the last one always says which
  // backend is in use.
  std::vector<std::string> notes;
  // False when a forced backend could not be used (the choice fell back to X11).
  bool forcedHonoured = true;
  DesktopWarning warning = DesktopWarning::None;
  // The backend's reason behind the warning (for its words), empty when none.
  std::string warningReason;
};

// forced: "auto" (or empty), "x11", "wlroots", "gnome" or "kde".
// X11 when the session is X11 (no WAYLAND_DISPLAY, or XDG_SESSION_TYPE=x11).
// On Wayland: wlroots when the compositor offers the virtual keyboard and the
// foreign-toplevel list; KDE when KWin offers fake input and the Plasma
// window list (on Plasma without them: a warning on how to get them);
// GNOME when its backend can start; otherwise X11
// through XWayland, with a note that only X11 windows can be reached.
DesktopChoice ChooseDesktop(std::string_view forced, const DesktopEnvironment& env);
DesktopChoice ChooseDesktop(std::string_view forced, const DesktopEnvironment& env,
                            const DesktopBackends& backends);

}  // namespace kelvaro::desktop
