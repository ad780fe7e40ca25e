// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of desktop at start-up, with made-up backends standing in for the
// window systems.
#include <gtest/gtest.h>

#include "tests/desktop/choice_fixture.h"

namespace kelvaro::desktop {
namespace {

using test::Expected;
using test::Maker;
using test::Unavailable;

// The fields are the Wayland display, the session type and the compositor's name. The second
// environment has a display and yet the type "x11", to show which of the two decides.
const DesktopEnvironment kX11Session{"", "x11", ""};
const DesktopEnvironment kX11WithWaylandDisplay{"wayland-0", "x11", ""};
const DesktopEnvironment kWayland{"wayland-1", "wayland", "sway"};
const DesktopEnvironment kGnomeWayland{"wayland-0", "wayland", "GNOME"};
const DesktopEnvironment kKdeWayland{"wayland-0", "wayland", "KDE"};

const std::string kNoVirtualKeyboard = "the Wayland compositor does not offer zwp_virtual_keyboard_manager_v1";

TEST(DesktopChoice, FollowsTheSessionAndTheCompositor) {
  const DesktopBackends wlrootsWorks = DesktopBackends().With("x11", Maker("X11")).With("wlroots", Maker("wlroots"));
  const DesktopBackends wlrootsFails =
      DesktopBackends().With("x11", Maker("X11")).With("wlroots", Maker("", Unavailable(kNoVirtualKeyboard)));
  const DesktopBackends gnomeWorks = DesktopBackends()
                                         .With("x11", Maker("X11"))
                                         .With("wlroots", Maker("", Unavailable("no globals")))
                                         .With("gnome", Maker("GNOME"));
  const DesktopBackends noWayland = DesktopBackends().With("x11", Maker("X11"));
  const struct {
    const char* what;
    std::string_view forced;
    const DesktopEnvironment& env;
    const DesktopBackends& backends;
    Expected expected;
  } cases[] = {
      {"X11 session", "auto", kX11Session, wlrootsWorks, {"X11", true, {}, {"desktop: X11"}}},
      {"empty means auto", "", kX11Session, wlrootsWorks, {"X11", true, {}, {"desktop: X11"}}},
      {"XDG_SESSION_TYPE=x11 wins over WAYLAND_DISPLAY", "auto", kX11WithWaylandDisplay, wlrootsWorks,
       {"X11", true, {}, {"desktop: X11"}}},
      {"sway", "auto", kWayland, wlrootsWorks, {"wlroots", true, {}, {"desktop: wlroots"}}},
      {"Wayland without the globals", "auto", kWayland, wlrootsFails,
       {"X11", true, {}, {"only X11 windows", "wlroots: " + kNoVirtualKeyboard, "desktop: X11 (XWayland)"}}},
      {"GNOME backend", "auto", kGnomeWayland, gnomeWorks, {"GNOME", true, {}, {"desktop: GNOME"}}},
      {"GNOME without its backend", "auto", kGnomeWayland, wlrootsFails,
       {"X11", true, {}, {"this build of Kelvaro has no GNOME desktop (it needs libsystemd-dev)", "only X11 windows"}}},
      {"KDE without its backend", "auto", kKdeWayland, wlrootsFails,
       {"X11", true, {}, {"has no KDE desktop (it needs plasma-wayland-protocols)", "KDE Plasma, use an X11 session"}}},
      {"build without Wayland", "auto", kWayland, noWayland, {"X11", true, {}, {"has no wlroots desktop", "only X11"}}},
      {"forced X11 on Wayland", "x11", kWayland, wlrootsWorks, {"X11", true, {}, {"only X11 windows", "X11 (XWayland)"}}},
      {"forced X11 on X11", "x11", kX11Session, wlrootsWorks, {"X11", true, {}, {"desktop: X11"}}},
      {"forced wlroots", "wlroots", kWayland, wlrootsWorks, {"wlroots", true, {}, {"desktop: wlroots"}}},
      {"forced wlroots, globals missing", "wlroots", kWayland, wlrootsFails,
       {"X11", false, {}, {"--desktop=wlroots cannot work: " + kNoVirtualKeyboard}}},
      {"forced wlroots on X11", "wlroots", kX11Session, wlrootsWorks,
       {"X11", false, {}, {"--desktop=wlroots cannot work: the session is not a Wayland session (no WAYLAND_DISPLAY)"}}},
      {"forced GNOME, not built", "gnome", kGnomeWayland, wlrootsWorks,
       {"X11", false, {}, {"--desktop=gnome cannot work: this build of Kelvaro has no gnome desktop"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ExpectChoice(c.forced, c.env, c.backends, c.expected);
  }
}

// A backend that sends keys but finds no windows is used, with its hint as
// the warning for the user and its reason; one that finds them gives none.
// A failing backend's hint is said only on the desktop it is made for.
TEST(DesktopChoice, ABackendsHintBecomesTheWarning) {
  const DesktopDiagnostic keysOnly{DesktopState::WithoutWindowList, "no extension", DesktopWarning::GnomeExtensionOff};
  const DesktopBackends limited = DesktopBackends()
                                      .With("x11", Maker("X11"))
                                      .With("wlroots", Maker("", Unavailable("no globals")))
                                      .With("gnome", Maker("GNOME", keysOnly));
  const DesktopBackends full = DesktopBackends()
                                   .With("x11", Maker("X11"))
                                   .With("wlroots", Maker("", Unavailable("no globals")))
                                   .With("gnome", Maker("GNOME"));
  // A failing wlroots with a hint of its own: wlroots serves any desktop, so it is never its own.
  const DesktopBackends failingWithHint =
      DesktopBackends()
          .With("x11", Maker("X11"))
          .With("wlroots", Maker("", Unavailable("no globals", DesktopWarning::GnomeExtensionOff)));
  for (std::string_view forced : {"auto", "gnome"}) {
    SCOPED_TRACE(forced);
    const DesktopChoice warned = ChooseDesktop(forced, kGnomeWayland, limited);
    EXPECT_EQ(warned.desktop->Name(), "GNOME");
    EXPECT_EQ(warned.warning, DesktopWarning::GnomeExtensionOff);
    EXPECT_EQ(warned.warningReason, "no extension");
    test::ExpectChoice(forced, kGnomeWayland, full, {"GNOME", true, {}, {"desktop: GNOME"}});
  }
  test::ExpectChoice("auto", kGnomeWayland, failingWithHint, {"X11", true, {}, {"wlroots: no globals"}});
}

TEST(DesktopChoice, OnlyTheNeededBackendIsStarted) {
  int wlrootsStarts = 0;
  const DesktopBackends backends =
      DesktopBackends().With("x11", Maker("X11")).With("wlroots", Maker("wlroots", {}, &wlrootsStarts));
  ChooseDesktop("auto", kX11Session, backends);
  ChooseDesktop("x11", kWayland, backends);
  EXPECT_EQ(wlrootsStarts, 0);
  ChooseDesktop("auto", kWayland, backends);
  EXPECT_EQ(wlrootsStarts, 1);
}

TEST(DesktopChoice, ParsesTheOptionValue) {
  for (std::string_view value : {"auto", "x11", "wlroots", "gnome", "kde"}) {
    std::string out = "unchanged";
    EXPECT_TRUE(ParseDesktopOption(value, out)) << value;
    EXPECT_EQ(out, value);
    // The usage text names it as a whole word.
    const std::string values = "|" + std::string(kDesktopOptionValues) + "|";
    EXPECT_NE(values.find("|" + std::string(value) + "|"), std::string::npos) << value;
  }
  for (std::string_view value : {"", "X11", "KDE", "kwin", "sway", "wlroots ", "--desktop=x11", "auto|x11"}) {
    std::string out = "unchanged";
    EXPECT_FALSE(ParseDesktopOption(value, out)) << value;
    EXPECT_EQ(out, "unchanged");
  }
}

}  // namespace
}  // namespace kelvaro::desktop
