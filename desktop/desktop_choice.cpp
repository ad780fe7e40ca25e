// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktop_choice.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "common/log.h"
#include "desktop/x11/x11_desktop.h"
#ifdef KELVARO_HAVE_WAYLAND
#include "desktop/wlroots/wlroots_desktop.h"
#endif
#ifdef KELVARO_HAVE_GNOME
#include "desktop/gnome/gnome_desktop.h"
#endif
#ifdef KELVARO_HAVE_KDE
#include "desktop/kde/kde_desktop.h"
#endif

namespace kelvaro::desktop {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string Reason(std::string why) { return why.empty() ? "unknown reason" : why; }

}  // namespace

bool ParseDesktopOption(std::string_view value, std::string& out) {
  for (std::string_view known : {"auto", "x11", "wlroots", "gnome", "kde"}) {
    if (value == known) {
      out = known;
      return true;
    }
  }
  return false;
}

DesktopEnvironment DesktopEnvironment::FromProcess() {
  return {Env("WAYLAND_DISPLAY"), Env("XDG_SESSION_TYPE"), Env("XDG_CURRENT_DESKTOP")};
}

namespace {

// The guardian the backends start with their connection (those whose held
// keys outlive the program: X11, KDE); said once when it is missing.
std::filesystem::path Guardian() {
  static const std::filesystem::path program = [] {
    std::filesystem::path found = GuardianProgram();
    if (found.empty()) {
      common::Log("the key guardian (kelvaro-guardian) is neither beside the program nor in its lib/kelvaro folder; a key held when Kelvaro ends abruptly may stay down");
    }
    return found;
  }();
  return program;
}

template <typename Backend>
DesktopMaker GuardedMakerOf() {
  return [] {
    auto desktop = std::make_unique<Backend>();
    desktop->UseGuardian(Guardian());
    return std::unique_ptr<Desktop>(std::move(desktop));
  };
}

}  // namespace

DesktopBackends DesktopBackends::Real() {
  DesktopBackends backends;
  backends.x11 = [] {
    std::unique_ptr<Desktop> desktop = GuardedMakerOf<X11Desktop>()();
    // Connected now, not on the first cue, which would wait for it.
    (void)desktop->Available();
    return desktop;
  };
#ifdef KELVARO_HAVE_WAYLAND
  backends.wlroots = MakerOf<WlrootsDesktop>();
#endif
#ifdef KELVARO_HAVE_GNOME
  backends.gnome = MakerOf<GnomeDesktop>();
#endif
#ifdef KELVARO_HAVE_KDE
  backends.kde = GuardedMakerOf<KdeDesktop>();
#endif
  return backends;
}

DesktopChoice ChooseDesktop(std::string_view forced, const DesktopEnvironment& env) {
  return ChooseDesktop(forced, env, DesktopBackends::Real());
}

DesktopChoice ChooseDesktop(std::string_view forced, const DesktopEnvironment& env,
                            const DesktopBackends& backends) {
  DesktopChoice choice;
  const bool wayland = !env.waylandDisplay.empty() && env.sessionType != "x11";
  auto useX11 = [&](bool throughXWayland) {
    choice.desktop = backends.x11();
    if (throughXWayland) {
      choice.notes.push_back("only X11 windows (programs running through XWayland) can be reached");
    }
    choice.notes.push_back(throughXWayland ? "desktop: X11 (XWayland)" : "desktop: X11");
  };
  auto tryBackend = [&](const DesktopMaker& make, std::string_view name, std::string& why) {
    if (!make) {
      why = "this build of Kelvaro has no " + std::string(name) + " desktop";
      return false;
    }
    std::unique_ptr<Desktop> desktop = make();
    if (!desktop->Available()) {
      why = desktop->Diagnostic().reason;
      return false;
    }
    // Keys work; a backend that cannot find windows is one the user can
    // help (only GNOME's does that: without Kelvaro's extension).
    DesktopDiagnostic diagnostic = desktop->Diagnostic();
    if (diagnostic.state == DesktopState::WithoutWindowList) {
      choice.warning = DesktopWarning::GnomeExtensionOff;
      choice.warningReason = std::move(diagnostic.reason);
    }
    choice.desktop = std::move(desktop);
    choice.notes.push_back("desktop: " + choice.desktop->Name());
    return true;
  };

  if (forced == "x11") {
    useX11(wayland);
    return choice;
  }
  // On Plasma, when the KDE desktop is built but KWin keeps its globals from
  // this program: the user can fix that, so say how (once, in a box too).
  const bool plasma = Contains(env.currentDesktop, "KDE");
  auto warnKde = [&](const std::string& why) {
    if (!plasma || !backends.kde) return;
    choice.warning = DesktopWarning::KwinGlobalsWithheld;
    choice.warningReason = Reason(why);
  };

  if (forced == "wlroots" || forced == "gnome" || forced == "kde") {
    std::string why;
    const DesktopMaker& make = forced == "wlroots" ? backends.wlroots
                               : forced == "gnome" ? backends.gnome
                                                   : backends.kde;
    if (!wayland) {
      why = "the session is not a Wayland session (" +
            std::string(env.waylandDisplay.empty() ? "no WAYLAND_DISPLAY" : "XDG_SESSION_TYPE=x11") + ")";
    } else if (tryBackend(make, forced, why)) {
      return choice;
    }
    choice.forcedHonoured = false;
    choice.notes.push_back("--desktop=" + std::string(forced) + " cannot work: " + Reason(why));
    if (forced == "kde" && wayland) warnKde(why);
    useX11(wayland);
    return choice;
  }

  // auto
  if (!wayland) {
    useX11(false);
    return choice;
  }
  std::string wlrootsWhy, kdeWhy, gnomeWhy;
  if (tryBackend(backends.wlroots, "wlroots", wlrootsWhy)) return choice;
  if (backends.kde && tryBackend(backends.kde, "kde", kdeWhy)) return choice;
  if (backends.gnome && tryBackend(backends.gnome, "gnome", gnomeWhy)) return choice;
  std::string note = "no Wayland desktop of Kelvaro fits this compositor (wlroots: " + Reason(wlrootsWhy);
  if (backends.kde) note += "; KDE: " + Reason(kdeWhy);
  if (backends.gnome) note += "; GNOME: " + Reason(gnomeWhy);
  note += ")";
  choice.notes.push_back(note);
  warnKde(kdeWhy);
  if (Contains(env.currentDesktop, "GNOME") && !backends.gnome) {
    choice.notes.push_back("this build of Kelvaro has no GNOME desktop (it needs libsystemd-dev); "
                           "native Wayland windows get no keys");
  } else if (plasma && !backends.kde) {
    choice.notes.push_back("this build of Kelvaro has no KDE desktop (it needs plasma-wayland-protocols); "
                           "on KDE Plasma, use an X11 session to reach every window");
  }
  useX11(true);
  return choice;
}

}  // namespace kelvaro::desktop
