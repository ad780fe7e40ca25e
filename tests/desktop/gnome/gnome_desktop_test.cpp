// SPDX-License-Identifier: GPL-3.0-or-later
// Key injection and window lookup on a real GNOME Shell (headless), which
// tests/desktop/gnome/with-gnome.sh starts once for this whole binary with Kelvaro's
// extension enabled, with foot terminals as the target windows. Run with
// --no-extension, only the tests named *WithoutExtension* apply
// (--gtest_filter); ctest runs both ways.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cue_test.h"
#include "foot_target.h"
#include "target_session.h"
#include "common/text_utf.h"
#include "desktop/desktop_choice.h"
#include "desktop/gnome/gnome_desktop.h"
#include "engine/frame_trigger.h"

namespace kelvaro {
namespace {

using desktop::GnomeDesktop;
using desktop::NoWindow;
using desktop::WindowId;
using test::FootTarget;

using test::Event;
using test::Letters;

bool WithExtension() {
  const char* filter = std::getenv("KELVARO_GNOME_NO_EXTENSION");
  return !filter || *filter == '\0';
}

Mapping Keys(std::u16string className, std::u16string title, const std::vector<Event>& events) {
  Mapping record;
  record.appClass = std::move(className);
  record.appName = std::move(title);
  for (const auto& [vk, up] : events) {
    record.keys.push_back({vk, up});
  }
  return record;
}

Mapping Keys(std::u16string title, const std::vector<Event>& events) { return Keys(u"", std::move(title), events); }

// Gives a foot window a new title, as a program in it does (an OSC 0
// sequence written to its terminal). False when its reader was not found.
bool Retitle(const FootTarget& target, const std::string& title) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool done = false;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // The reader is foot's child: stat's fourth field is the parent's id.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto nameEnd = line.rfind(')');
    int parent = -1;
    char state = 0;
    if (nameEnd == std::string::npos || std::sscanf(line.c_str() + nameEnd + 1, " %c %d", &state, &parent) != 2 ||
        parent != target.pid()) {
      continue;
    }
    const int tty = open(("/proc/" + pid + "/fd/0").c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) continue;
    const std::string osc = "\033]0;" + title + "\007";
    done = write(tty, osc.data(), osc.size()) == static_cast<ssize_t>(osc.size());
    ::close(tty);
    break;
  }
  closedir(proc);
  return done;
}

// One desktop for the run (one virtual keyboard in the Shell, as in the
// program) and two targets, A with foot's app id, B with its own; none in the
// run without the extension.
class GnomeSession : public test::TargetSession<GnomeDesktop, FootTarget> {
 public:
  GnomeSession()
      : TargetSession("tests/desktop/gnome/with-gnome.sh", [] { return std::make_unique<FootTarget>("Kelvaro GNOME A"); },
                      [] { return std::make_unique<FootTarget>("Kelvaro GNOME B", "kelvaro-b"); }) {}

 protected:
  bool WithTargets() const override { return WithExtension(); }
  // GNOME Shell starts in its overview, and leaving it the first time,
  // while the Shell is still starting, can take longer than one focus wait.
  void Settle() override {
    bool focused = false;
    for (int i = 0; i < 10 && !focused; ++i) focused = desktop->Focus(a->window());
    ASSERT_TRUE(focused) << "the overview never let go of the focus";
  }
};

class GnomeDesktopTest : public test::CueTest<GnomeSession> {
 protected:
  void SetUp() override {
    if (!WithExtension()) GTEST_SKIP() << "the extension is off in this run";
    CueTest::SetUp();
  }
};

TEST_F(GnomeDesktopTest, FindsByWholeTitleAndAppIdAndTypesIntoThatWindowOnly) {
  ExpectEachCueTypesIntoItsWindowOnly({
      {u"", u"Kelvaro GNOME A", false},
      {u"kelvaro-b", u"", true},
      {u"foot", u"Kelvaro GNOME A", false},
      {u"kelvaro-b", u"Kelvaro GNOME B", true},
  });
  EXPECT_EQ(desktop().FindTopLevel(u"", u"Kelvaro GNOME"), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"kelvaro", u""), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"kelvaro-b", u"Kelvaro GNOME A"), NoWindow);
}

TEST_F(GnomeDesktopTest, ListsTheWindowsWithTitleAndAppIdAndMarksItsOwn) {
  ExpectTheTargetsListed(u"foot", u"kelvaro-b");
  FootTarget own("Kelvaro GNOME own listed", desktop::Desktop::kOwnAppId);
  ASSERT_TRUE(own.WaitReady(desktop()));
  ExpectListedAsOwn(own);
  // GNOME Shell gives a new window the focus once it is shown, which can be
  // after it is listed: that first, or it would come after B's below.
  for (int i = 0; i < 50 && !desktop().FocusInside(own.window()); ++i) desktop().Pause(std::chrono::milliseconds(20));
  // Top-most first: the window just focused leads the list.
  FocusOn(b());
  const std::vector<desktop::WindowInfo> windows = desktop().ListWindows();
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows.front().id, b().window());
}

TEST_F(GnomeDesktopTest, BackToBackCuesIntoTwoWindowsEachGetOnlyTheirOwnKeys) {
  // The focus moves right after a cue's last key: none of its keys may follow
  // it into the next window, round after round.
  const Mapping toA = Keys(u"Kelvaro GNOME A", Letters("ax"));
  const Mapping toB = Keys(u"Kelvaro GNOME B", Letters("by"));
  constexpr int kRounds = 60;
  for (int round = 0; round < kRounds; ++round) {
    for (const Mapping* cue : {&toA, &toB}) {
      const FireResult result = Fire(desktop(), *cue);
      ASSERT_EQ(result.outcome, FireOutcome::Typed) << "round " << round;
      ASSERT_EQ(result.keys, 4);
    }
  }
  std::string wantA, wantB;
  for (int round = 0; round < kRounds; ++round) {
    wantA += "ax";
    wantB += "by";
  }
  EXPECT_EQ(WaitNewIn(a(), wantA.size()), wantA);
  EXPECT_EQ(WaitNewIn(b(), wantB.size()), wantB);
  desktop().Pause(std::chrono::milliseconds(300));
  EXPECT_EQ(NewIn(a()), wantA);
  EXPECT_EQ(NewIn(b()), wantB);
}

TEST_F(GnomeDesktopTest, AKeyPressedWhileTheShellIsStoppedArrivesOnceAndTheNextCueTypes) {
  const char* shell = std::getenv("KELVARO_GNOME_SHELL_PID");
  ASSERT_NE(shell, nullptr) << "with-gnome.sh gives the shell's process id";
  const pid_t pid = static_cast<pid_t>(std::atol(shell));
  // Stopped longer than Mutter's alive check (5 s), the Shell would show
  // "is not responding" for foot when it resumes, and that dialog takes the
  // keys (the press is then refused, not typed into it): off for this test.
  ASSERT_EQ(std::system("gsettings set org.gnome.mutter check-alive-timeout 0"), 0);
  for (const int seconds : {3, 6}) {
    SCOPED_TRACE(std::to_string(seconds) + " s");
    const std::size_t start = a().Received().size();
    const WindowId window = desktop().FindTopLevel({}, u"Kelvaro GNOME A");
    ASSERT_TRUE(desktop().Focus(window));
    // As a projector hot-plug or memory pressure can: the Shell stops for a while.
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    std::thread resume([pid, seconds] {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      kill(pid, SIGCONT);
    });
    // Not answered in time: the Shell, when it resumes, finds the press past
    // its last moment and types nothing (a key goes in time or not at all).
    EXPECT_EQ(desktop().SendKey('F', false), desktop::KeySent::NoAnswer);
    desktop().SendKey('F', true);
    // Not sent while the press before is unanswered.
    EXPECT_EQ(desktop().SendKey('G', false), desktop::KeySent::NoAnswer);
    desktop().SendKey('G', true);
    EXPECT_TRUE(desktop().HeldKeys().empty());
    resume.join();
    const FireResult next = Fire(desktop(), Keys(u"Kelvaro GNOME A", Letters("n")));
    EXPECT_EQ(next.outcome, FireOutcome::Typed);
    EXPECT_EQ(a().WaitReceived(start + 1).substr(start), "n");
    desktop().Pause(std::chrono::milliseconds(1500));
    EXPECT_EQ(a().Received().substr(start), "n");
  }
  std::system("gsettings reset org.gnome.mutter check-alive-timeout");
}

TEST_F(GnomeDesktopTest, ACueFiredWhileTheShellIsStoppedTypesNothingLateAndTheNextCueTypes) {
  const char* shell = std::getenv("KELVARO_GNOME_SHELL_PID");
  ASSERT_NE(shell, nullptr) << "with-gnome.sh gives the shell's process id";
  const pid_t pid = static_cast<pid_t>(std::atol(shell));
  ASSERT_EQ(std::system("gsettings set org.gnome.mutter check-alive-timeout 0"), 0);
  FocusOn(b());
  // Stopped longer than the cue waits for its window (activation, overview
  // and answer: 2.5 s): the lookup, activation and first press reach the
  // Shell only after Kelvaro gave up on them, and do nothing then.
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  std::thread resume([pid] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    kill(pid, SIGCONT);
  });
  const FireResult stopped = Fire(desktop(), Keys(u"Kelvaro GNOME A", Letters("v")));
  resume.join();
  EXPECT_EQ(stopped.outcome, FireOutcome::NoAnswer);
  EXPECT_EQ(stopped.keys, 0);
  EXPECT_TRUE(desktop().HeldKeys().empty());
  desktop().Pause(std::chrono::milliseconds(1500));
  EXPECT_EQ(NewIn(a()), "");
  EXPECT_EQ(NewIn(b()), "");
  EXPECT_EQ(Fire(desktop(), Keys(u"Kelvaro GNOME A", Letters("n"))).outcome, FireOutcome::Typed);
  EXPECT_EQ(WaitNewIn(a(), 1), "n");
  std::system("gsettings reset org.gnome.mutter check-alive-timeout");
}

TEST_F(GnomeDesktopTest, ACueWithoutTargetNeverTypesIntoKelvarosOwnWindow) {
  // A window with Kelvaro's app id stands for its main window.
  FootTarget own("Kelvaro GNOME own", desktop::Desktop::kOwnAppId);
  ASSERT_TRUE(own.WaitReady(desktop()));
  ASSERT_TRUE(desktop().Focus(own.window()));
  EXPECT_TRUE(desktop().OwnWindowFocused());
  const FireResult result = Fire(desktop(), Keys({}, {{0x0D, false}, {0x0D, true}, {0x20, false}, {0x20, true}}));
  EXPECT_EQ(result.outcome, FireOutcome::OwnWindow);
  // Even a key sent without asking first is refused by the Shell.
  EXPECT_EQ(desktop().SendKey('Q', false), desktop::KeySent::FocusLeft);
  desktop().SendKey('Q', true);
  // Named, by its title or its app id, it is refused too, focused or not.
  for (const auto& [className, title] : {std::pair<std::u16string, std::u16string>{u"", u"Kelvaro GNOME own"},
                                         {u"kelvaro", u""}}) {
    EXPECT_EQ(Fire(desktop(), Keys(className, title, Letters("o"))).outcome, FireOutcome::OwnWindow);
    FocusOn(b());
    EXPECT_EQ(Fire(desktop(), Keys(className, title, Letters("o"))).outcome, FireOutcome::OwnWindow);
  }
  // Another window focused: the same cue types there.
  FocusOn(b());
  EXPECT_FALSE(desktop().OwnWindowFocused());
  EXPECT_EQ(Fire(desktop(), Keys({}, Letters("k"))).outcome, FireOutcome::Typed);
  EXPECT_EQ(WaitNewIn(b(), 1), "k");
  desktop().Pause(std::chrono::milliseconds(200));
  EXPECT_EQ(own.Received(), "");
}

TEST_F(GnomeDesktopTest, ACueLooksItsWindowUpWhenItFiresSoARetitledOrClosedWindowGetsNothing) {
  // The lookup, the activation and the first press are one call: the window
  // is looked up by its title as it is at that moment, never by what an
  // earlier lookup found.
  FootTarget c("Kelvaro GNOME C");
  ASSERT_TRUE(c.WaitReady(desktop()));
  const WindowId window = c.window();
  EXPECT_EQ(Fire(desktop(), Keys(u"Kelvaro GNOME C", Letters("c"))).outcome, FireOutcome::Typed);
  EXPECT_EQ(c.WaitReceived(1), "c");
  ASSERT_TRUE(Retitle(c, "Kelvaro GNOME C renamed"));
  WindowId renamed = NoWindow;
  for (int i = 0; i < 250 && renamed == NoWindow; ++i) {
    renamed = desktop().FindTopLevel(u"", u"Kelvaro GNOME C renamed");
    if (renamed == NoWindow) desktop().Pause(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(renamed, window);
  FocusOn(a());
  EXPECT_EQ(Fire(desktop(), Keys(u"Kelvaro GNOME C", Letters("x"))).outcome, FireOutcome::NotFound);
  EXPECT_EQ(Fire(desktop(), Keys(u"Kelvaro GNOME C renamed", Letters("r"))).outcome, FireOutcome::Typed);
  EXPECT_EQ(c.WaitReceived(2), "cr");
  // Closed right before the cue: found no more, or found while going and
  // then not typed into; either way not reported as typed, and nothing
  // reaches another window.
  FocusOn(b());
  c.Close();
  const FireResult closed = Fire(desktop(), Keys(u"Kelvaro GNOME C renamed", Letters("z")));
  EXPECT_NE(closed.outcome, FireOutcome::Typed);
  EXPECT_EQ(closed.keys, 0);
  EXPECT_EQ(Fire(desktop(), Keys(u"Kelvaro GNOME C renamed", Letters("z"))).outcome, FireOutcome::NotFound);
  desktop().Pause(std::chrono::milliseconds(200));
  EXPECT_EQ(NewIn(a()), "");
  EXPECT_EQ(NewIn(b()), "");
}

TEST_F(GnomeDesktopTest, KeysArriveAsTheirCharactersOrSequences) {
  const struct {
    const char* what;
    std::vector<Event> events;
    std::string bytes;
    int undelivered;  // presses
    int delivered;    // events
  } cases[] = {
      {"letters and digits", Letters("az09"), "az09", 0, 8},
      {"Shift+letter", {{0x10, false}, {0x41, false}, {0x41, true}, {0x10, true}, {0x41, false}, {0x41, true}},
       "Aa", 0, 6},
      // GNOME's keymap has keypad digits only with Num Lock on, which stays
      // off here and is never touched: they are reported, not typed (nor
      // typed as End, Insert, ...), and the keys after them still arrive.
      {"keypad digits with Num Lock off", {{0x60, false}, {0x60, true}, {0x64, false}, {0x64, true}, {0x51, false},
       {0x51, true}}, "q", 2, 2},
      // GNOME's layouts have no F13 (that key is XF86Tools there): Mutter
      // drops it; that is reported, and the keys after it still arrive.
      {"F13", {{0x7C, false}, {0x7C, true}, {0x57, false}, {0x57, true}}, "w", 1, 2},
  };
  // Each case as a firing plays it (the first event goes with the lookup
  // and the activation, in one call) and with every event a call of its own.
  for (const bool fired : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (fired ? ", fired" : ", one call per event"));
      FocusOn(b());
      const std::string start = a().Received();
      if (fired) {
        const FireResult result = Fire(desktop(), Keys(u"Kelvaro GNOME A", c.events));
        EXPECT_EQ(result.outcome, c.undelivered ? FireOutcome::NotDelivered : FireOutcome::Typed);
        EXPECT_EQ(result.keys, c.delivered);
      } else {
        int undelivered = 0;
        ASSERT_TRUE(Cue({}, u"Kelvaro GNOME A", c.events, &undelivered));
        EXPECT_EQ(undelivered, c.undelivered);
      }
      EXPECT_EQ(a().WaitReceived(start.size() + c.bytes.size()).substr(start.size()), c.bytes);
      EXPECT_TRUE(desktop().HeldKeys().empty());
    }
  }
  desktop().Pause(std::chrono::milliseconds(200));
  EXPECT_EQ(NewIn(b()), "");
}

TEST_F(GnomeDesktopTest, FocusIsConfirmedAndLostWhenAnotherWindowIsActivated) {
  ASSERT_TRUE(desktop().Focus(a().window()));
  EXPECT_TRUE(desktop().FocusInside(a().window()));
  EXPECT_FALSE(desktop().FocusInside(b().window()));
  // Someone else activates B (here a second program through the extension).
  const std::string call = "gdbus call --session -d org.kelvaro.WindowFinder1 -o /org/kelvaro/WindowFinder "
                           "-m org.kelvaro.WindowFinder1.Activate " + std::to_string(b().window()) + " 200 0 >/dev/null";
  ASSERT_EQ(std::system(call.c_str()), 0);
  EXPECT_FALSE(desktop().FocusInside(a().window()));
  EXPECT_TRUE(desktop().FocusInside(b().window()));
}

TEST_F(GnomeDesktopTest, AFocusConfirmationServesOnlyTheFirstKey) {
  // Someone else activates B (here a second program through the extension).
  const std::string call = "gdbus call --session -d org.kelvaro.WindowFinder1 -o /org/kelvaro/WindowFinder "
                           "-m org.kelvaro.WindowFinder1.Activate " + std::to_string(b().window()) + " 200 0 >/dev/null";
  ExpectAFocusConfirmationServesOnlyTheFirstKey([&] { ASSERT_EQ(std::system(call.c_str()), 0); });
}

TEST_F(GnomeDesktopTest, CuesInTurnLandEachInItsOwnWindow) { ExpectCuesInTurnLandEachInItsOwnWindow(); }

TEST_F(GnomeDesktopTest, MissingOrClosedWindowIsNotFoundNotFocusedAndGetsNothing) {
  ExpectMissingOrClosedWindowsGetNothing<FootTarget>("Kelvaro GNOME C");
}

TEST(GnomeDesktopChoice, PicksGnomeAndWarnsOnlyWithoutTheExtension) {
  desktop::DesktopChoice choice = desktop::ChooseDesktop("auto", desktop::DesktopEnvironment::FromProcess());
  ASSERT_TRUE(choice.desktop);
  EXPECT_EQ(choice.desktop->Name(), "GNOME");
  EXPECT_EQ(choice.notes.back(), "desktop: GNOME");
  EXPECT_EQ(choice.warning,
            WithExtension() ? desktop::DesktopWarning::None : desktop::DesktopWarning::GnomeExtensionOff);
}

TEST(GnomeDesktopWithoutExtension, FindsNothingAndFocusesNothing) {
  if (WithExtension()) GTEST_SKIP() << "the extension is on in this run";
  GnomeDesktop& desktop = *GnomeSession::desktop;
  EXPECT_FALSE(desktop.HasWindowFinder());
  EXPECT_EQ(desktop.FindTopLevel(u"foot", u""), NoWindow);
  EXPECT_TRUE(desktop.ListWindows().empty());
  EXPECT_FALSE(desktop.Focus(1));
  EXPECT_FALSE(desktop.FocusInside(1));
  // Nothing types without it, and that is reported: the desktop does not answer.
  EXPECT_EQ(desktop.SendKey('A', false), desktop::KeySent::NoAnswer);
  desktop.SendKey('A', true);
  EXPECT_EQ(Fire(desktop, Keys(u"", u"Kelvaro GNOME A", Letters("a"))).outcome, FireOutcome::NoAnswer);
}

}  // namespace
}  // namespace kelvaro

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kelvaro::GnomeSession);
  return RUN_ALL_TESTS();
}
