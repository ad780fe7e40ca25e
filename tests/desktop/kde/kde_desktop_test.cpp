// SPDX-License-Identifier: GPL-3.0-or-later
// Key injection and window lookup on a real KWin: a headless kwin_wayland that
// tests/desktop/kde/with-kwin.sh starts once for this whole binary (ctest runs it that
// way) with a desktop entry naming this binary, so KWin offers it fake input
// and the Plasma window list. The targets are weston-terminal windows.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop_choice.h"
#include "desktop/kde/kde_desktop.h"
#include "common/text_utf.h"
#include "cue_test.h"
#include "wayland_base_checks.h"
#include "target_session.h"
#include "weston_target.h"

extern char** environ;

namespace kelvaro {
namespace {

using desktop::KdeDesktop;
using desktop::NoWindow;
using desktop::WindowId;
using test::WestonTarget;

using test::Event;
using test::Letters;
using test::Tap;

std::vector<Event> Keys(std::initializer_list<std::uint8_t> vks) {
  std::vector<Event> events;
  for (std::uint8_t vk : vks) {
    for (const Event& e : Tap(vk)) events.push_back(e);
  }
  return events;
}

std::vector<Event> Join(std::vector<std::vector<Event>> parts) {
  std::vector<Event> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const std::u16string kAppId = u"org.freedesktop.weston.wayland-terminal";

// The program's desktop (one connection for the whole run, as in the program)
// and two weston-terminal targets with titles of their own.
using KwinSession = test::TargetSession<KdeDesktop, WestonTarget>;

class KdeDesktopTest : public test::CueTest<KwinSession> {};

TEST_F(KdeDesktopTest, FindsByWholeTitleAndAppIdAndTypesIntoThatWindowOnly) {
  ExpectEachCueTypesIntoItsWindowOnly({
      {u"", u"Kelvaro KDE A", false},
      {u"", u"Kelvaro KDE B", true},
      {kAppId, u"Kelvaro KDE A", false},
      {kAppId, u"Kelvaro KDE B", true},
  });
}

TEST_F(KdeDesktopTest, ListsTheWindowsWithTitleAndAppId) {
  ExpectTheTargetsListed(kAppId, kAppId);
}

TEST_F(KdeDesktopTest, WholeTitleAndAppIdMustMatch) {
  EXPECT_EQ(desktop().FindTopLevel(u"", u"Kelvaro KDE"), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"", u"Kelvaro KDE A "), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"org.freedesktop.weston", u""), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"foot", u"Kelvaro KDE A"), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"", u"Kelvaro KDE A"), a().window());
  EXPECT_EQ(desktop().FindTopLevel(kAppId, u"Kelvaro KDE B"), b().window());
  // The app id alone: the active one of the two.
  FocusOn(b());
  EXPECT_EQ(desktop().FindTopLevel(kAppId, u""), b().window());
}

TEST_F(KdeDesktopTest, CuesInTurnLandEachInItsOwnWindow) { ExpectCuesInTurnLandEachInItsOwnWindow(); }

TEST_F(KdeDesktopTest, KeysArriveAsTheirCharacters) {
  constexpr std::uint8_t kShift = 0x10, kNumLock = 0x90;
  const struct {
    const char* what;
    std::vector<Event> events;
    std::string bytes;
  } cases[] = {
      {"letters and digits", Letters("az09"), "az09"},
      {"keypad digits and signs", Keys({0x60, 0x65, 0x69, 0x6B, 0x6A, 0x6D, 0x6E}), "059+*-."},
      // Num Lock toggled on (KWin starts with it off): the keypad keys still type the same.
      {"keypad with Num Lock toggled", Join({Keys({kNumLock, 0x61, 0x68, 0x6E}), Keys({kNumLock})}), "18."},
      {"Shift+letter and Shift+digit", {{kShift, false}, {0x41, false}, {0x41, true}, {0x31, false}, {0x31, true},
                                        {kShift, true}, {0x41, false}, {0x41, true}}, "A!a"},
      {"left Shift", {{0xA0, false}, {0x5A, false}, {0x5A, true}, {0xA0, true}}, "Z"},
      {"Ctrl+B", {{0x11, false}, {0x42, false}, {0x42, true}, {0x11, true}}, "\x02"},
      // F13 is not in KWin's us keymap (its key gives XF86Tools): nothing is sent for it.
      {"F13 sends nothing", Join({Keys({0x7C}), Letters("x")}), "x"},
      {"Enter and Tab", Keys({0x0D, 0x09}), "\n\t"},  // the tty turns CR into NL
      {"punctuation", Keys({0xBA, 0xBC, 0xBF, 0xDB, 0xDE}), ";,/['"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FocusOn(b());
    const std::string start = a().Received();
    ASSERT_TRUE(Cue({}, u"Kelvaro KDE A", c.events));
    EXPECT_EQ(a().WaitReceived(start.size() + c.bytes.size()).substr(start.size()), c.bytes);
  }
  desktop().Pause(std::chrono::milliseconds(100));
  EXPECT_EQ(NewIn(b()), "");
}

TEST_F(KdeDesktopTest, ReleasingHeldKeysClearsTheModifiers) { ExpectReleasingHeldKeysClearsTheModifiers(); }

TEST_F(KdeDesktopTest, FocusIsConfirmedForTheRightWindowAndLostWhenAnotherIsActivated) {
  // Someone else (another client with the same rights, as a task bar) activates B.
  KdeDesktop other;
  ASSERT_TRUE(other.Available()) << other.Diagnostic();
  ExpectTheFocusConfirmedForTheRightWindowAndLost(
      [&] { ASSERT_TRUE(other.Focus(other.FindTopLevel(u"", u"Kelvaro KDE B"))); });
}

TEST_F(KdeDesktopTest, AFocusConfirmationServesOnlyTheFirstKey) {
  KdeDesktop other;  // another client with the same rights, as a task bar
  ASSERT_TRUE(other.Available()) << other.Diagnostic();
  ExpectAFocusConfirmationServesOnlyTheFirstKey([&] {
    ASSERT_TRUE(other.Focus(other.FindTopLevel(u"", u"Kelvaro KDE B")));
  });
}

TEST_F(KdeDesktopTest, MissingOrClosedWindowIsNotFoundNotFocusedAndGetsNothing) {
  ExpectMissingOrClosedWindowsGetNothing<WestonTarget>("Kelvaro KDE C");
}

TEST_F(KdeDesktopTest, FocusGivesUpAtOnceWhenTheWindowCloses) {
  test::ExpectFocusGivesUpWhenTheWindowCloses(desktop(), b(), "Kelvaro KDE D");
}

TEST(KdeConnection, ALostConnectionIsMadeAgainAndItsNewDescriptorAnnounced) {
  test::ExpectALostConnectionIsMadeAgain<KdeDesktop, WestonTarget>("Kelvaro KDE A", "Kelvaro KDE E");
}

// A program KWin does not trust (no desktop entry names it) chooses X11
// through XWayland with the hint, and a cue into a named window types nothing
// there; the same cue from this trusted binary does.
TEST_F(KdeDesktopTest, WithoutItsDesktopEntryKelvaroSaysHowToFixItAndTypesNothing) {
  FocusOn(a());
  std::string args[] = {KELVARO_CHOICE_PROBE, "Kelvaro KDE A"};
  char* argv[] = {args[0].data(), args[1].data(), nullptr};
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

  EXPECT_NE(output.find("desktop: X11\n"), std::string::npos) << output;
  EXPECT_NE(output.find("warning: Kelvaro cannot type into KDE Plasma's windows (the Wayland compositor "
                        "does not offer org_kde_kwin_fake_input org_kde_plasma_window_management"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("desktop entry"), std::string::npos) << output;
  EXPECT_NE(output.find("found: no"), std::string::npos) << output;
  desktop().Pause(std::chrono::milliseconds(200));
  EXPECT_EQ(NewIn(a()), "");
  ASSERT_TRUE(Cue({}, u"Kelvaro KDE A", Letters("q")));
  EXPECT_EQ(WaitNewIn(a(), 1), "q");
}

TEST(KdeDesktopChoiceOnKwin, PicksKdeWhenKwinOffersItsGlobals) { test::ExpectTheChoicePicks("kde"); }

}  // namespace
}  // namespace kelvaro

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kelvaro::KwinSession(
      "tests/desktop/kde/with-kwin.sh", [] { return std::make_unique<kelvaro::test::WestonTarget>("Kelvaro KDE A"); },
      [] { return std::make_unique<kelvaro::test::WestonTarget>("Kelvaro KDE B"); }));
  return RUN_ALL_TESTS();
}
