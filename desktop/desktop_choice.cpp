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
  bool known = value == "auto";
  for (const DesktopKind& kind : kDesktopKinds) known = known || value == kind.name;
  if (known) out = value;
  return known;
}

DesktopBackends::DesktopBackends() {
  for (const DesktopKind& kind : kDesktopKinds) backends_.push_back({&kind, {}});
}

DesktopBackends& DesktopBackends::With(std::string_view name, DesktopMaker make) {
  for (DesktopBackend& backend : backends_) {
    if (backend.kind->name == name) backend.make = std::move(make);
  }
  return *this;
}

const DesktopBackend* DesktopBackends::Find(std::string_view name) const {
  for (const DesktopBackend& backend : backends_) {
    if (backend.kind->name == name) return &backend;
  }
  return nullptr;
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
  backends.With("x11", [] {
    std::unique_ptr<Desktop> desktop = GuardedMakerOf<X11Desktop>()();
    // Connected now, not on the first cue, which would wait for it.
    (void)desktop->Available();
    return desktop;
  });
#ifdef KELVARO_HAVE_WAYLAND
  backends.With("wlroots", MakerOf<WlrootsDesktop>());
#endif
#ifdef KELVARO_HAVE_KDE
  backends.With("kde", GuardedMakerOf<KdeDesktop>());
#endif
#ifdef KELVARO_HAVE_GNOME
  backends.With("gnome", MakerOf<GnomeDesktop>());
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
    const DesktopBackend* x11 = backends.Find("x11");
    choice.desktop = x11 && x11->make ? x11->make() : std::make_unique<X11Desktop>();
    if (throughXWayland) {
      choice.notes.push_back("only X11 windows (programs running through XWayland) can be reached");
    }
    choice.notes.push_back(throughXWayland ? "desktop: X11 (XWayland)" : "desktop: X11");
  };
  // Makes the backend and keeps it when keys work, with its hint as the
  // warning (one that cannot find windows until the user helps); else
  // `failed` says why not.
  auto tryBackend = [&](const DesktopBackend& backend, DesktopDiagnostic& failed) {
    if (!backend.make) {
      failed = {DesktopState::Unavailable, "this build of Kelvaro has no " + std::string(backend.kind->name) + " desktop"};
      return false;
    }
    std::unique_ptr<Desktop> desktop = backend.make();
    if (!desktop->Available()) {
      failed = desktop->Diagnostic();
      return false;
    }
    DesktopDiagnostic diagnostic = desktop->Diagnostic();
    if (diagnostic.hint != DesktopWarning::None) {
      choice.warning = diagnostic.hint;
      choice.warningReason = std::move(diagnostic.reason);
    }
    choice.desktop = std::move(desktop);
    choice.notes.push_back("desktop: " + choice.desktop->Name());
    return true;
  };
  // A backend made for the session's desktop that could not be used: the
  // user can often fix that, so its hint is said (once, in a box too).
  auto ownDesktop = [&](const DesktopKind& kind) {
    return !kind.desktop.empty() && Contains(env.currentDesktop, kind.desktop);
  };
  auto warnFailed = [&](const DesktopBackend& backend, const DesktopDiagnostic& failed) {
    if (failed.hint == DesktopWarning::None || !ownDesktop(*backend.kind)) return;
    choice.warning = failed.hint;
    choice.warningReason = Reason(failed.reason);
  };

  const DesktopBackend* chosen = forced.empty() || forced == "auto" ? nullptr : backends.Find(forced);
  if (chosen && !chosen->kind->wayland) {
    useX11(wayland);
    return choice;
  }
  if (chosen) {
    DesktopDiagnostic failed;
    if (!wayland) {
      failed.reason = "the session is not a Wayland session (" +
                      std::string(env.waylandDisplay.empty() ? "no WAYLAND_DISPLAY" : "XDG_SESSION_TYPE=x11") + ")";
    } else if (tryBackend(*chosen, failed)) {
      return choice;
    }
    choice.forcedHonoured = false;
    choice.notes.push_back("--desktop=" + std::string(forced) + " cannot work: " + Reason(failed.reason));
    if (wayland) warnFailed(*chosen, failed);
    useX11(wayland);
    return choice;
  }

  // auto
  if (!wayland) {
    useX11(false);
    return choice;
  }
  std::string note = "no Wayland desktop of Kelvaro fits this compositor (";
  std::string separator;
  for (const DesktopBackend& backend : backends.All()) {
    if (!backend.kind->wayland) continue;
    DesktopDiagnostic failed;
    if (tryBackend(backend, failed)) return choice;
    note += separator + std::string(backend.kind->title) + ": " + Reason(failed.reason);
    separator = "; ";
    warnFailed(backend, failed);
  }
  choice.notes.push_back(note + ")");
  for (const DesktopBackend& backend : backends.All()) {
    if (backend.make || !ownDesktop(*backend.kind)) continue;
    choice.notes.push_back("this build of Kelvaro has no " + std::string(backend.kind->title) + " desktop (it needs " +
                           std::string(backend.kind->buildNeeds) + "); " + std::string(backend.kind->withoutIt));
  }
  useX11(true);
  return choice;
}

}  // namespace kelvaro::desktop
