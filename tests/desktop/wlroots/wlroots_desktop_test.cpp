// SPDX-License-Identifier: GPL-3.0-or-later
// Key injection and window lookup on a real wlroots compositor: a headless sway
// that tests/desktop/wlroots/with-sway.sh starts once for this whole binary (ctest runs
// it that way), with foot terminals as the target windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cue_test.h"
#include "foot_target.h"
#include "target_session.h"
#include "wayland_base_checks.h"
#include "desktop/desktop_choice.h"
#include "common/text_utf.h"
#include "desktop/wlroots/wlroots_desktop.h"

namespace kelvaro {
namespace {

using desktop::NoWindow;
using desktop::WindowId;
using desktop::WlrootsDesktop;
using test::FootTarget;

using test::Event;
using test::Letters;
using test::Tap;

// The program's shared desktop (one virtual keyboard for the whole run, as in
// the program) and two targets: A with foot's own app id, B with its own.
using SwaySession = test::TargetSession<WlrootsDesktop, FootTarget>;

class WlrootsDesktopTest : public test::CueTest<SwaySession> {};

TEST_F(WlrootsDesktopTest, FindsByWholeTitleAndAppIdAndTypesIntoThatWindowOnly) {
  ExpectEachCueTypesIntoItsWindowOnly({
      {u"", u"Kelvaro Wayland A", false},
      {u"kelvaro-b", u"", true},
      {u"foot", u"Kelvaro Wayland A", false},
      {u"kelvaro-b", u"Kelvaro Wayland B", true},
  });
}

TEST_F(WlrootsDesktopTest, ListsTheWindowsWithTitleAndAppIdAndMarksItsOwn) {
  ExpectTheTargetsListed(u"foot", u"kelvaro-b");
  FootTarget own("Kelvaro Own Listed", desktop::Desktop::kOwnAppId);
  ASSERT_TRUE(own.WaitReady(desktop()));
  ExpectListedAsOwn(own);
}

TEST_F(WlrootsDesktopTest, TellsWhenTheFocusIsInAWindowWithKelvarosAppId) {
  // A stand-in for Kelvaro's own window: the app id the program gives its windows.
  FootTarget own("Kelvaro Own Stand-in", desktop::Desktop::kOwnAppId);
  ASSERT_TRUE(own.WaitReady(desktop()));
  ASSERT_TRUE(desktop().Focus(own.window()));
  EXPECT_TRUE(desktop().OwnWindowFocused());
  FocusOn(a());
  EXPECT_FALSE(desktop().OwnWindowFocused());
}

TEST_F(WlrootsDesktopTest, WholeTitleAndAppIdMustMatch) {
  EXPECT_EQ(desktop().FindTopLevel(u"", u"Kelvaro Wayland"), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"", u"Kelvaro Wayland A "), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"kelvaro", u""), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"kelvaro-b", u"Kelvaro Wayland A"), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"", u"Kelvaro Wayland A"), a().window());
  EXPECT_EQ(desktop().FindTopLevel(u"kelvaro-b", u""), b().window());
}

TEST_F(WlrootsDesktopTest, CuesInTurnLandEachInItsOwnWindow) { ExpectCuesInTurnLandEachInItsOwnWindow(); }

TEST_F(WlrootsDesktopTest, KeysArriveAsTheirCharactersOrSequences) {
  const struct {
    const char* what;
    std::vector<Event> events;
    std::string bytes;
  } cases[] = {
      {"letters and digits", Letters("az09"), "az09"},
      {"keypad digits and signs", {{0x60, false}, {0x60, true}, {0x65, false}, {0x65, true}, {0x69, false},
                                   {0x69, true}, {0x6B, false}, {0x6B, true}}, "059+"},
      {"Shift+letter and Shift+digit", {{0x10, false}, {0x41, false}, {0x41, true}, {0x31, false}, {0x31, true},
                                        {0x10, true}, {0x41, false}, {0x41, true}}, "A!a"},
      {"left Shift", {{0xA0, false}, {0x5A, false}, {0x5A, true}, {0xA0, true}}, "Z"},
      {"Ctrl+B", {{0x11, false}, {0x42, false}, {0x42, true}, {0x11, true}}, "\x02"},
      {"F13", Tap(0x7C), "\x1b[1;2P"},
      {"Enter, Tab, Backspace", {{0x0D, false}, {0x0D, true}, {0x09, false}, {0x09, true}, {0x08, false},
                                 {0x08, true}}, "\n\t\x7f"},  // the tty turns CR into NL
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FocusOn(b());
    const std::string start = a().Received();
    ASSERT_TRUE(Cue({}, u"Kelvaro Wayland A", c.events));
    EXPECT_EQ(a().WaitReceived(start.size() + c.bytes.size()).substr(start.size()), c.bytes);
  }
  EXPECT_EQ(NewIn(b()), "");
}

TEST_F(WlrootsDesktopTest, ReleasingHeldKeysClearsTheModifiers) { ExpectReleasingHeldKeysClearsTheModifiers(); }

TEST_F(WlrootsDesktopTest, FocusIsConfirmedForTheRightWindowAndLostWhenAnotherIsActivated) {
  // Someone else (here sway's own command) activates B.
  ExpectTheFocusConfirmedForTheRightWindowAndLost(
      [] { ASSERT_EQ(std::system("swaymsg -q '[title=\"^Kelvaro Wayland B$\"] focus'"), 0); });
}

TEST_F(WlrootsDesktopTest, AFocusConfirmationServesOnlyTheFirstKey) {
  ExpectAFocusConfirmationServesOnlyTheFirstKey([] {
    ASSERT_EQ(std::system("swaymsg -q '[title=\"^Kelvaro Wayland B$\"] focus'"), 0);
  });
}

TEST_F(WlrootsDesktopTest, MissingOrClosedWindowIsNotFoundNotFocusedAndGetsNothing) {
  ExpectMissingOrClosedWindowsGetNothing<FootTarget>("Kelvaro Wayland C");
}

TEST_F(WlrootsDesktopTest, FocusGivesUpAtOnceWhenTheWindowCloses) {
  test::ExpectFocusGivesUpWhenTheWindowCloses(desktop(), b(), "Kelvaro Wayland D");
}

// The window list with records the test writes itself, on a real connection.
class ListedDesktop : public WlrootsDesktop {
 public:
  using WaylandDesktop::Windows;
};

// One rule for "active": a window counts only once its description is
// complete. Before that its title and app id may still be missing, so it is
// neither the active window, nor Kelvaro's own, nor where the focus is.
TEST_F(WlrootsDesktopTest, AWindowNotYetDescribedIsNeverTheActiveOne) {
  ListedDesktop listed;
  ASSERT_TRUE(listed.Available()) << listed.Diagnostic();
  // No real window active: an empty workspace has the focus.
  ASSERT_EQ(std::system("swaymsg -q workspace kelvaro-empty"), 0);
  for (int i = 0; i < 100 && listed.ActiveWindow() != NoWindow; ++i) listed.Pause(std::chrono::milliseconds(20));
  ASSERT_EQ(listed.ActiveWindow(), NoWindow);

  auto record = std::make_unique<desktop::wayland::Window>();
  record->title = u"Kelvaro";
  record->appId = common::Utf8ToU16(desktop::Desktop::kOwnAppId);
  record->active = true;
  desktop::wayland::Window& w = listed.Windows().Add(std::move(record));
  EXPECT_EQ(listed.ActiveWindow(), NoWindow);
  EXPECT_FALSE(listed.OwnWindowFocused());
  EXPECT_FALSE(listed.FocusInside(w.id));
  EXPECT_EQ(listed.FindTopLevel(u"", u"Kelvaro"), NoWindow);

  w.described = true;
  EXPECT_EQ(listed.ActiveWindow(), w.id);
  EXPECT_TRUE(listed.OwnWindowFocused());
  EXPECT_TRUE(listed.FocusInside(w.id));
  EXPECT_EQ(listed.FindTopLevel(u"", u"Kelvaro"), w.id);
  FocusOn(a());  // back to a real window
}

TEST(WlrootsConnection, ALostConnectionIsMadeAgainAndItsNewDescriptorAnnounced) {
  test::ExpectALostConnectionIsMadeAgain<WlrootsDesktop, FootTarget>("Kelvaro Wayland A", "Kelvaro Wayland E");
}

TEST(WaylandDesktopChoice, PicksWlrootsOnSway) { test::ExpectTheChoicePicks("wlroots"); }

}  // namespace
}  // namespace kelvaro

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kelvaro::SwaySession(
      "tests/desktop/wlroots/with-sway.sh", [] { return std::make_unique<kelvaro::test::FootTarget>("Kelvaro Wayland A"); },
      [] { return std::make_unique<kelvaro::test::FootTarget>("Kelvaro Wayland B", "kelvaro-b"); }));
  return RUN_ALL_TESTS();
}
