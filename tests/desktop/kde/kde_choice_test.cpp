// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of the KDE desktop at start-up, with made-up backends standing in
// for KWin: chosen when KWin offers its globals, and on Plasma without them a
// warning that says how to get them before falling back as on any Wayland.
#include <gtest/gtest.h>

#include "tests/desktop/choice_fixture.h"

namespace kelvaro::desktop {
namespace {

using test::Expected;
using test::Maker;
using test::Unavailable;

// These three differ only where the choice has to look: kPlasmaX11 names KDE just as kPlasma does,
// but with no Wayland display and an x11 session, so a choice made by the desktop's name alone
// would fail the cases below.
const DesktopEnvironment kPlasma{"wayland-0", "wayland", "KDE"};
const DesktopEnvironment kSway{"wayland-1", "wayland", "sway"};
const DesktopEnvironment kPlasmaX11{"", "x11", "KDE"};
// Kept as one string because the expected notes and the warning's reason are compared with it. It
// must stay above kWithheld, which is built from it during static initialisation, in order of
// definition.
const std::string kNoGlobals =
    "the Wayland compositor does not offer org_kde_kwin_fake_input org_kde_plasma_window_management "
    "to this program";
// As the real KDE desktop fails without KWin's globals: with the hint on how to get them.
const DesktopDiagnostic kWithheld = Unavailable(kNoGlobals, DesktopWarning::KwinGlobalsWithheld);

// X11 can be had in every set, so a refused Wayland backend has something to fall back to. An
// empty kde maker stands for a build without that desktop.
DesktopBackends Backends(DesktopMaker wlroots, DesktopMaker kde) {
  return DesktopBackends().With("x11", Maker("X11")).With("wlroots", std::move(wlroots)).With("kde", std::move(kde));
}

TEST(KdeDesktopChoice, KdeWhenKwinOffersItsGlobalsAndAHintOnPlasmaWhenNot) {
  const DesktopMaker noWlroots =
      Maker("", Unavailable("the Wayland compositor does not offer zwp_virtual_keyboard_manager_v1"));
  constexpr DesktopWarning kHint = DesktopWarning::KwinGlobalsWithheld;
  // The second expected value is false only in the two rows where a forced kde cannot be had; X11
  // is expected even there. The hint needs both Plasma and withheld globals: the same kWithheld on
  // kSway gives no warning, nor does a KWin that does not answer.
  const struct {
    const char* what;
    std::string_view forced;
    const DesktopEnvironment& env;
    DesktopBackends backends;
    Expected expected;
  } cases[] = {
      {"KWin offers both", "auto", kPlasma, Backends(noWlroots, Maker("kde")), {"kde", true, {}, {"desktop: kde"}}},
      {"forced kde", "kde", kPlasma, Backends(noWlroots, Maker("kde")), {"kde", true, {}, {"desktop: kde"}}},
      {"Plasma, no desktop entry", "auto", kPlasma, Backends(noWlroots, Maker("", kWithheld)),
       {"X11", true, kHint, {"KDE: " + kNoGlobals, "only X11 windows", "desktop: X11 (XWayland)"}}},
      {"forced kde, no desktop entry", "kde", kPlasma, Backends(noWlroots, Maker("", kWithheld)),
       {"X11", false, kHint, {"--desktop=kde cannot work: " + kNoGlobals}}},
      {"another compositor without the globals", "auto", kSway, Backends(noWlroots, Maker("", kWithheld)),
       {"X11", true, {}, {"only X11 windows"}}},
      {"Plasma, KWin not answering", "auto", kPlasma,
       Backends(noWlroots, Maker("", Unavailable("the Wayland compositor does not answer"))),
       {"X11", true, {}, {"KDE: the Wayland compositor does not answer"}}},
      {"forced kde on an X11 session", "kde", kPlasmaX11, Backends(noWlroots, Maker("kde")),
       {"X11", false, {}, {"--desktop=kde cannot work: the session is not a Wayland session"}}},
      {"build without the KDE desktop", "auto", kPlasma, Backends(noWlroots, {}),
       {"X11", true, {}, {"has no KDE desktop (it needs plasma-wayland-protocols)", "use an X11 session"}}},
      {"wlroots first", "auto", kSway, Backends(Maker("wlroots"), Maker("kde")),
       {"wlroots", true, {}, {"desktop: wlroots"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ExpectChoice(c.forced, c.env, c.backends, c.expected);
  }
  // The backend's reason goes with the warning.
  const DesktopChoice warned = ChooseDesktop("auto", kPlasma, Backends(noWlroots, Maker("", kWithheld)));
  // Checked apart from the table, whose rows hold the warning but not its reason.
  EXPECT_EQ(warned.warningReason, kNoGlobals);
}

TEST(KdeDesktopChoice, KwinIsAskedOnlyOnWaylandAndOnlyWhenWlrootsDoesNotFit) {
  // Counts the starts of the kde backend through the pointer given to Maker; the choices
  // themselves are not looked at here.
  int kdeStarts = 0;
  const DesktopMaker noWlroots = Maker("", Unavailable("no"));
  // Three ways to leave KWin alone: an X11 session, x11 forced on Plasma, and a wlroots backend
  // that works.
  ChooseDesktop("auto", kPlasmaX11, Backends(noWlroots, Maker("kde", {}, &kdeStarts)));
  ChooseDesktop("x11", kPlasma, Backends(noWlroots, Maker("kde", {}, &kdeStarts)));
  ChooseDesktop("auto", kSway, Backends(Maker("wlroots"), Maker("kde", {}, &kdeStarts)));
  EXPECT_EQ(kdeStarts, 0);
  // The counterpart that shows the counter works: without it, the zero above would also hold if
  // nothing were ever counted. One start also rules out a second try within the same choice.
  ChooseDesktop("auto", kPlasma, Backends(noWlroots, Maker("kde", {}, &kdeStarts)));
  EXPECT_EQ(kdeStarts, 1);
}

}  // namespace
}  // namespace kelvaro::desktop
