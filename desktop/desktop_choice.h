// SPDX-License-Identifier: GPL-3.0-or-later
// Which desktop backend the program types through, chosen at start-up from the
// session (X11 or Wayland) and what the Wayland compositor offers, or forced
// with --desktop=.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"

namespace kelvaro::desktop {

// The backends the choice knows, in the order it tries them: X11 for an X11
// session (and when nothing else fits), then the Wayland ones in turn.
struct DesktopKind {
  std::string_view name;   // the value of --desktop= ("x11", "wlroots", ...)
  std::string_view title;  // in the notes ("X11", "wlroots", "KDE", "GNOME")
  bool wayland = false;    // needs a Wayland session
  // The word $XDG_CURRENT_DESKTOP carries on the desktop it is made for
  // ("KDE", "GNOME"); empty when it serves any. On its own desktop, a backend
  // the build lacks is noted with what the build needs, and one that fails
  // says what the user can do (its diagnostic's hint).
  std::string_view desktop;
  std::string_view buildNeeds;  // the packages a build needs to have it
  std::string_view withoutIt;   // what a user of its desktop is told when the build lacks it
};

inline constexpr DesktopKind kDesktopKinds[] = {
    {"x11", "X11", false, "", "libxtst-dev", ""},
    {"wlroots", "wlroots", true, "", "libwayland-dev, libwayland-bin and libxkbcommon-dev", ""},
    {"kde", "KDE", true, "KDE", "plasma-wayland-protocols", "on KDE Plasma, use an X11 session to reach every window"},
    {"gnome", "GNOME", true, "GNOME", "libsystemd-dev", "native Wayland windows get no keys"},
};

// The accepted values of --desktop=, for the usage text: auto, then each backend's name.
inline constexpr std::string_view kDesktopOptionValues = "auto|x11|wlroots|kde|gnome";

namespace detail {
constexpr bool NamesEveryKind(std::string_view values) {
  std::string_view expected[1 + std::size(kDesktopKinds)] = {"auto"};
  for (std::size_t i = 0; i < std::size(kDesktopKinds); ++i) expected[i + 1] = kDesktopKinds[i].name;
  for (const std::string_view name : expected) {
    if (values.substr(0, name.size()) != name) return false;
    values.remove_prefix(name.size());
    if (!values.empty() && values.front() == '|') values.remove_prefix(1);
  }
  return values.empty();
}
}  // namespace detail
static_assert(detail::NamesEveryKind(kDesktopOptionValues), "kDesktopOptionValues must name every backend, in order");

// Checks the value of --desktop= (the part after '='): true and `out` set to
// it for auto or a backend's name; false for anything else.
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

// A backend of the table and how this build makes it.
struct DesktopBackend {
  const DesktopKind* kind = nullptr;
  DesktopMaker make;  // empty when the build lacks it
};

// Every backend of kDesktopKinds, in its order, with the makers of a build.
class DesktopBackends {
 public:
  // None made (a build with no backend at all).
  DesktopBackends();
  // The backend named `name` (one of kDesktopKinds) is made by `make`.
  DesktopBackends& With(std::string_view name, DesktopMaker make);
  const std::vector<DesktopBackend>& All() const { return backends_; }
  // Null for a name not in the table.
  const DesktopBackend* Find(std::string_view name) const;
  // The real ones of this build.
  static DesktopBackends Real();

 private:
  std::vector<DesktopBackend> backends_;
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
  // The hint of the backend in use, or of the one made for the session's
  // desktop that could not be used.
  DesktopWarning warning = DesktopWarning::None;
  // The backend's reason behind the warning (for its words), empty when none.
  std::string warningReason;
};

// forced: "auto" (or empty) or a backend's name.
// X11 when the session is X11 (no WAYLAND_DISPLAY, or XDG_SESSION_TYPE=x11).
// On Wayland, the first Wayland backend of the table that is available:
// wlroots when the compositor offers the virtual keyboard and the
// foreign-toplevel list; KDE when KWin offers fake input and the Plasma
// window list (on Plasma without them: a warning on how to get them);
// GNOME when its backend can start; otherwise X11
// through XWayland, with a note that only X11 windows can be reached.
DesktopChoice ChooseDesktop(std::string_view forced, const DesktopEnvironment& env);
DesktopChoice ChooseDesktop(std::string_view forced, const DesktopEnvironment& env,
                            const DesktopBackends& backends);

}  // namespace kelvaro::desktop
