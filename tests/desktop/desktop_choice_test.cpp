// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of desktop at start-up, with made-up backends standing in for the
// window systems.
#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/desktop_choice.h"
#include "desktop/recording_desktop.h"

namespace kelvaro::desktop {
namespace {

// A made-up backend: available, or not with `why`.
class NamedDesktop : public RecordingDesktop {
 public:
  NamedDesktop(std::string name, std::string why) : name_(std::move(name)), why_(std::move(why)) {}
  std::string Name() const override { return name_; }
  bool Available() override { return why_.empty(); }
  DesktopDiagnostic Diagnostic() override {
    return why_.empty() ? DesktopDiagnostic{} : DesktopDiagnostic{DesktopState::Unavailable, why_};
  }

 private:
  std::string name_, why_;
};

// A backend that starts (why empty) or fails with `why`.
DesktopMaker Maker(std::string name, std::string why = {}) {
  return [name, why] { return std::make_unique<NamedDesktop>(name, why); };
}

bool HasNote(const DesktopChoice& choice, std::string_view part) {
  return std::any_of(choice.notes.begin(), choice.notes.end(),
                     [&](const std::string& note) { return note.find(part) != std::string::npos; });
}

const DesktopEnvironment kX11Session{"", "x11", ""};
const DesktopEnvironment kX11WithWaylandDisplay{"wayland-0", "x11", ""};
const DesktopEnvironment kWayland{"wayland-1", "wayland", "sway"};
const DesktopEnvironment kGnomeWayland{"wayland-0", "wayland", "GNOME"};
const DesktopEnvironment kKdeWayland{"wayland-0", "wayland", "KDE"};

TEST(DesktopChoice, FollowsTheSessionAndTheCompositor) {
  const DesktopBackends wlrootsWorks{Maker("X11"), Maker("wlroots"), {}};
  const DesktopBackends wlrootsFails{
      Maker("X11"), Maker("", "the Wayland compositor does not offer zwp_virtual_keyboard_manager_v1"), {}};
  const DesktopBackends gnomeWorks{Maker("X11"), Maker("", "no globals"), Maker("GNOME")};
  const DesktopBackends noWayland{Maker("X11"), {}, {}};
  const struct {
    const char* what;
    std::string_view forced;
    const DesktopEnvironment& env;
    const DesktopBackends& backends;
    std::string backend;
    bool honoured;
    std::vector<std::string> notesWith;
  } cases[] = {
      {"X11 session", "auto", kX11Session, wlrootsWorks, "X11", true, {"desktop: X11"}},
      {"empty means auto", "", kX11Session, wlrootsWorks, "X11", true, {"desktop: X11"}},
      {"XDG_SESSION_TYPE=x11 wins over WAYLAND_DISPLAY", "auto", kX11WithWaylandDisplay, wlrootsWorks, "X11",
       true, {"desktop: X11"}},
      {"sway", "auto", kWayland, wlrootsWorks, "wlroots", true, {"desktop: wlroots"}},
      {"Wayland without the globals", "auto", kWayland, wlrootsFails, "X11", true,
       {"only X11 windows", "zwp_virtual_keyboard_manager_v1", "desktop: X11 (XWayland)"}},
      {"GNOME backend", "auto", kGnomeWayland, gnomeWorks, "GNOME", true, {"desktop: GNOME"}},
      {"GNOME without its backend", "auto", kGnomeWayland, wlrootsFails, "X11", true,
       {"this build of Kelvaro has no GNOME desktop", "only X11 windows"}},
      {"KDE", "auto", kKdeWayland, wlrootsFails, "X11", true, {"KDE Plasma, use an X11 session"}},
      {"build without Wayland", "auto", kWayland, noWayland, "X11", true, {"has no wlroots desktop", "only X11"}},
      {"forced X11 on Wayland", "x11", kWayland, wlrootsWorks, "X11", true, {"only X11 windows", "X11 (XWayland)"}},
      {"forced X11 on X11", "x11", kX11Session, wlrootsWorks, "X11", true, {"desktop: X11"}},
      {"forced wlroots", "wlroots", kWayland, wlrootsWorks, "wlroots", true, {"desktop: wlroots"}},
      {"forced wlroots, globals missing", "wlroots", kWayland, wlrootsFails, "X11", false,
       {"--desktop=wlroots cannot work: the Wayland compositor does not offer zwp_virtual_keyboard_manager_v1"}},
      {"forced wlroots on X11", "wlroots", kX11Session, wlrootsWorks, "X11", false,
       {"--desktop=wlroots cannot work: the session is not a Wayland session (no WAYLAND_DISPLAY)"}},
      {"forced GNOME, not built", "gnome", kGnomeWayland, wlrootsWorks, "X11", false,
       {"--desktop=gnome cannot work: this build of Kelvaro has no gnome desktop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DesktopChoice choice = ChooseDesktop(c.forced, c.env, c.backends);
    ASSERT_TRUE(choice.desktop);
    EXPECT_EQ(choice.desktop->Name(), c.backend);
    EXPECT_EQ(choice.forcedHonoured, c.honoured);
    ASSERT_FALSE(choice.notes.empty());
    EXPECT_EQ(choice.notes.back().rfind("desktop: " + c.backend, 0), 0u) << choice.notes.back();
    for (const std::string& part : c.notesWith) EXPECT_TRUE(HasNote(choice, part)) << part;
    if (c.backend != "X11" || c.env.waylandDisplay.empty() || c.env.sessionType == "x11") {
      EXPECT_FALSE(HasNote(choice, "only X11 windows"));
    }
  }
}

// A backend that sends keys but finds no windows is used, with a warning for
// the user that carries its reason; one that finds them gives none.
TEST(DesktopChoice, ABackendWithoutItsWindowListIsUsedWithAWarning) {
  class KeysOnly : public NamedDesktop {
   public:
    KeysOnly() : NamedDesktop("GNOME", "") {}
    DesktopDiagnostic Diagnostic() override { return {DesktopState::WithoutWindowList, "no extension"}; }
  };
  const DesktopBackends keysOnly{Maker("X11"), Maker("", "no globals"),
                                 [] { return std::make_unique<KeysOnly>(); }};
  const DesktopBackends gnomeWorks{Maker("X11"), Maker("", "no globals"), Maker("GNOME")};
  for (std::string_view forced : {"auto", "gnome"}) {
    SCOPED_TRACE(forced);
    const DesktopChoice limited = ChooseDesktop(forced, kGnomeWayland, keysOnly);
    EXPECT_EQ(limited.desktop->Name(), "GNOME");
    EXPECT_EQ(limited.warning, DesktopWarning::GnomeExtensionOff);
    EXPECT_EQ(limited.warningReason, "no extension");
    const DesktopChoice full = ChooseDesktop(forced, kGnomeWayland, gnomeWorks);
    EXPECT_EQ(full.desktop->Name(), "GNOME");
    EXPECT_EQ(full.warning, DesktopWarning::None);
  }
}

TEST(DesktopChoice, OnlyTheNeededBackendIsStarted) {
  int wlrootsStarts = 0;
  DesktopBackends backends{Maker("X11"),
                           [&] {
                             ++wlrootsStarts;
                             return std::make_unique<NamedDesktop>("wlroots", "");
                           },
                           {}};
  ChooseDesktop("auto", kX11Session, backends);
  ChooseDesktop("x11", kWayland, backends);
  EXPECT_EQ(wlrootsStarts, 0);
  ChooseDesktop("auto", kWayland, backends);
  EXPECT_EQ(wlrootsStarts, 1);
}

TEST(DesktopChoice, ParsesTheOptionValue) {
  for (std::string_view value : {"auto", "x11", "wlroots", "gnome"}) {
    std::string out = "unchanged";
    EXPECT_TRUE(ParseDesktopOption(value, out)) << value;
    EXPECT_EQ(out, value);
  }
  for (std::string_view value : {"", "X11", "sway", "wlroots ", "--desktop=x11"}) {
    std::string out = "unchanged";
    EXPECT_FALSE(ParseDesktopOption(value, out)) << value;
    EXPECT_EQ(out, "unchanged");
  }
}

}  // namespace
}  // namespace kelvaro::desktop
