// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of the KDE desktop at start-up, with made-up backends standing in
// for KWin: chosen when KWin offers its globals, and on Plasma without them a
// warning that says how to get them before falling back as on any Wayland.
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

DesktopMaker Maker(std::string name, std::string why = {}, int* starts = nullptr) {
  return [name, why, starts] {
    if (starts) ++*starts;
    return std::make_unique<NamedDesktop>(name, why);
  };
}

bool HasNote(const DesktopChoice& choice, std::string_view part) {
  return std::any_of(choice.notes.begin(), choice.notes.end(),
                     [&](const std::string& note) { return note.find(part) != std::string::npos; });
}

const DesktopEnvironment kPlasma{"wayland-0", "wayland", "KDE"};
const DesktopEnvironment kSway{"wayland-1", "wayland", "sway"};
const DesktopEnvironment kPlasmaX11{"", "x11", "KDE"};
const std::string kNoGlobals =
    "the Wayland compositor does not offer org_kde_kwin_fake_input org_kde_plasma_window_management "
    "to this program";

DesktopBackends Backends(DesktopMaker wlroots, DesktopMaker kde) {
  DesktopBackends b;
  b.x11 = Maker("X11");
  b.wlroots = std::move(wlroots);
  b.kde = std::move(kde);
  return b;
}

TEST(KdeDesktopChoice, KdeWhenKwinOffersItsGlobalsAndAHintOnPlasmaWhenNot) {
  const DesktopMaker noWlroots = Maker("", "the Wayland compositor does not offer zwp_virtual_keyboard_manager_v1");
  const struct {
    const char* what;
    std::string_view forced;
    const DesktopEnvironment& env;
    DesktopBackends backends;
    std::string backend;
    bool honoured;
    bool warned;  // the hint on how to get KWin's globals
    std::vector<std::string> notesWith;
  } cases[] = {
      {"KWin offers both", "auto", kPlasma, Backends(noWlroots, Maker("kde")), "kde", true, false, {"desktop: kde"}},
      {"forced kde", "kde", kPlasma, Backends(noWlroots, Maker("kde")), "kde", true, false, {"desktop: kde"}},
      {"Plasma, no desktop entry", "auto", kPlasma, Backends(noWlroots, Maker("", kNoGlobals)), "X11", true, true,
       {"KDE: the Wayland compositor does not offer org_kde_kwin_fake_input", "only X11 windows",
        "desktop: X11 (XWayland)"}},
      {"forced kde, no desktop entry", "kde", kPlasma, Backends(noWlroots, Maker("", kNoGlobals)), "X11", false, true,
       {"--desktop=kde cannot work: the Wayland compositor does not offer org_kde_kwin_fake_input"}},
      {"another compositor without the globals", "auto", kSway, Backends(noWlroots, Maker("", kNoGlobals)), "X11",
       true, false, {"only X11 windows"}},
      {"forced kde on an X11 session", "kde", kPlasmaX11, Backends(noWlroots, Maker("kde")), "X11", false, false,
       {"--desktop=kde cannot work: the session is not a Wayland session"}},
      {"build without the KDE desktop", "auto", kPlasma, Backends(noWlroots, {}), "X11", true, false,
       {"has no KDE desktop (it needs plasma-wayland-protocols)", "use an X11 session"}},
      {"wlroots first", "auto", kSway, Backends(Maker("wlroots"), Maker("kde")), "wlroots", true, false,
       {"desktop: wlroots"}},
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
    if (c.warned) {
      // The backend's reason goes with the warning.
      EXPECT_EQ(choice.warning, DesktopWarning::KwinGlobalsWithheld);
      EXPECT_EQ(choice.warningReason.rfind("the Wayland compositor does not offer org_kde_kwin_fake_input", 0), 0u)
          << choice.warningReason;
    } else {
      EXPECT_EQ(choice.warning, DesktopWarning::None);
    }
  }
}

TEST(KdeDesktopChoice, KwinIsAskedOnlyOnWaylandAndOnlyWhenWlrootsDoesNotFit) {
  int kdeStarts = 0;
  ChooseDesktop("auto", kPlasmaX11, Backends(Maker("", "no"), Maker("kde", {}, &kdeStarts)));
  ChooseDesktop("x11", kPlasma, Backends(Maker("", "no"), Maker("kde", {}, &kdeStarts)));
  ChooseDesktop("auto", kSway, Backends(Maker("wlroots"), Maker("kde", {}, &kdeStarts)));
  EXPECT_EQ(kdeStarts, 0);
  ChooseDesktop("auto", kPlasma, Backends(Maker("", "no"), Maker("kde", {}, &kdeStarts)));
  EXPECT_EQ(kdeStarts, 1);
}

TEST(KdeDesktopChoice, TheOptionAcceptsKde) {
  std::string out;
  EXPECT_TRUE(ParseDesktopOption("kde", out));
  EXPECT_EQ(out, "kde");
  EXPECT_FALSE(ParseDesktopOption("KDE", out));
  EXPECT_FALSE(ParseDesktopOption("kwin", out));
  EXPECT_NE(kDesktopOptionValues.find("|kde"), std::string_view::npos);
}

}  // namespace
}  // namespace kelvaro::desktop
