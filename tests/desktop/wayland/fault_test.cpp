// SPDX-License-Identifier: GPL-3.0-or-later
// Faults a show must survive on a Wayland desktop, injected for real:
// Kelvaro (the key_holder stand-in with the real backend, and the real
// guardian where the backend has one) killed with SIGKILL while a cue holds
// a key, and in the middle of a cue with Shift down; the compositor stopped
// (SIGSTOP) right after a cue's key went out; a cue naming Kelvaro's own
// window (a terminal carrying Kelvaro's app id, or, built with
// KELVARO_FAULT_QT_OWN_WINDOW, a Qt window of the test's own, as Kelvaro's
// windows are). A terminal repeats a key that stays down; the next instance's keys
// must come out as typed, lower case. One source for every compositor: built
// with KELVARO_FAULT_BACKEND (wlroots, kde, gnome) and its class and header,
// and run inside it by its with-*.sh (ctest does).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include KELVARO_FAULT_BACKEND_HEADER
#include "common/text_utf.h"
#include "desktop/desktop_choice.h"
#include "engine/frame_trigger.h"
#include "key_holder_run.h"
#include "terminal.h"
#ifdef KELVARO_FAULT_QT_OWN_WINDOW
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QEventLoop>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#endif

#ifdef KELVARO_FAULT_QT_OWN_WINDOW
// Qt's Wayland plugin leaves some of its compositor objects for the process's
// end; the leak checker can tell them (tests/lsan.supp) only from whole
// stacks, which libwayland-client's frames need the slow unwinder for.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

namespace kelvaro {
namespace {

using test::Terminal;

using test::KeyHolder;

constexpr const char* kTitle = "Kelvaro Fault Target";

// What the terminal has received, once nothing has come for `quiet` (a key
// left down repeats far more often), within `limit`.
std::string ReceivedOnceQuiet(Terminal& target, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline &&
         target.WaitNext(quiet) != std::chrono::steady_clock::time_point{}) {
  }
  return target.Received();
}

// The backend, with the compositor stopped for `stop` once the first key
// event (or tap) of a cue has gone out and the compositor has handled it (a
// focus check is a round trip): a compositor frozen between a press and its
// release, if they go apart.
class StoppingAfterAKey : public desktop::KELVARO_FAULT_BACKEND_CLASS {
 public:
  desktop::WindowId window = desktop::NoWindow;
  std::chrono::milliseconds stop{2000};
  std::thread resume;
  ~StoppingAfterAKey() override {
    if (resume.joinable()) resume.join();
  }
  // GNOME sends a cue's first key with its lookup.
  desktop::TargetFocus DoFocusTopLevel(std::u16string_view className, std::u16string_view title,
                                       const desktop::KeyEvent* first) override {
    const desktop::TargetFocus found = KELVARO_FAULT_BACKEND_CLASS::DoFocusTopLevel(className, title, first);
    if (found.firstSent && first && !first->keyUp) StopOnce();
    return found;
  }

 protected:
  void InjectKey(std::uint8_t virtualKey, bool keyUp) override {
    KELVARO_FAULT_BACKEND_CLASS::InjectKey(virtualKey, keyUp);
    if (!keyUp) StopOnce();
  }
  void InjectTap(std::uint8_t virtualKey) override {
    KELVARO_FAULT_BACKEND_CLASS::InjectTap(virtualKey);
    StopOnce();
  }

 private:
  void StopOnce() {
    if (window == desktop::NoWindow || resume.joinable()) return;
    (void)FocusInside(window);
    const pid_t pid = static_cast<pid_t>(std::atol(std::getenv("KELVARO_COMPOSITOR_PID")));
    kill(pid, SIGSTOP);
    resume = std::thread([pid, stop = stop] {
      std::this_thread::sleep_for(stop);  // the fault's length
      kill(pid, SIGCONT);
    });
  }
};

Mapping Cue(const std::string& title, const std::vector<std::pair<int, bool>>& events) {
  Mapping mapping;
  mapping.appName = common::Utf8ToU16(title);
  for (const auto& [vk, up] : events) {
    mapping.keys.push_back({vk, up});
  }
  return mapping;
}

// Sets the scene: the target has the focus (a freshly started compositor may
// still be busy giving it to the window mapped first, or leaving its overview).
bool FocusOn(desktop::Desktop& desktop, desktop::WindowId window) {
  bool focused = false;
  for (int attempt = 0; attempt < 5 && !focused; ++attempt) focused = desktop.Focus(window);
  return focused;
}

TEST(WaylandFault, ACompositorStoppedRightAfterAKeyWentOutGetsTheTapOnce) {
  ASSERT_NE(std::getenv("KELVARO_COMPOSITOR_PID"), nullptr) << "run inside the compositor (ctest does)";
  StoppingAfterAKey desktop;
  ASSERT_TRUE(desktop.Available()) << desktop.Diagnostic();
  Terminal target("Kelvaro Stopped Target");
  ASSERT_TRUE(target.WaitReady(desktop));
  ASSERT_TRUE(FocusOn(desktop, target.window()));
  desktop.window = target.window();
  // The terminal repeats a key it sees held for longer than its repeat delay.
  const FireResult result = Fire(desktop, Cue(target.title(), {{0x41, false}, {0x41, true}}));
  ASSERT_TRUE(desktop.resume.joinable()) << "the compositor was not stopped";
  desktop.resume.join();
  EXPECT_EQ(result.outcome, FireOutcome::Typed);
  EXPECT_EQ(result.keys, 2);
  EXPECT_EQ(ReceivedOnceQuiet(target, std::chrono::milliseconds(1500), std::chrono::seconds(10)), "a");
  EXPECT_TRUE(desktop.HeldKeys().empty());
}

#ifndef KELVARO_WESTON_TARGET
TEST(WaylandFault, ACueNamingKelvarosOwnWindowTypesNothing) {
  desktop::DesktopChoice choice =
      desktop::ChooseDesktop(KELVARO_FAULT_BACKEND, desktop::DesktopEnvironment::FromProcess());
  ASSERT_TRUE(choice.forcedHonoured);
  desktop::Desktop& desktop = *choice.desktop;
  // A window with Kelvaro's app id stands for its main window.
  test::FootTarget own("Kelvaro Own Window", desktop::Desktop::kOwnAppId);
  ASSERT_TRUE(own.WaitReady(desktop));
  Terminal other(kTitle);
  ASSERT_TRUE(other.WaitReady(desktop));
  for (const bool ownFocused : {false, true}) {
    SCOPED_TRACE(ownFocused ? "its window focused" : "another window focused");
    ASSERT_TRUE(FocusOn(desktop, ownFocused ? own.window() : other.window()));
    // By its title, and by its app id.
    EXPECT_EQ(Fire(desktop, Cue("Kelvaro Own Window", {{0x0D, false}, {0x0D, true}})).outcome,
              FireOutcome::OwnWindow);
    Mapping byClass = Cue("", {{0x51, false}, {0x51, true}});
    byClass.appClass = common::Utf8ToU16(desktop::Desktop::kOwnAppId);
    EXPECT_EQ(Fire(desktop, byClass).outcome, FireOutcome::OwnWindow);
    // Unnamed, with the focus in it.
    if (ownFocused) {
      EXPECT_EQ(Fire(desktop, Cue("", {{0x51, false}, {0x51, true}})).outcome, FireOutcome::OwnWindow);
    }
  }
  // The other window still types (the check is no blanket refusal).
  EXPECT_EQ(Fire(desktop, Cue(kTitle, {{0x4B, false}, {0x4B, true}})).outcome, FireOutcome::Typed);
  EXPECT_EQ(other.WaitReceived(1), "k");
  desktop.Pause(std::chrono::milliseconds(300));
  EXPECT_EQ(own.Received(), "");
}
#endif

#ifdef KELVARO_FAULT_QT_OWN_WINDOW
// A window of this process as Kelvaro's main window is one: a Qt window on
// the compositor, with Kelvaro's app id (the desktop file name Qt hands on).
// It counts every key it is given; nothing may reach it.
class OwnQtWindow : public QRasterWindow {
 public:
  int keys = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) ++keys;
    return QRasterWindow::event(e);
  }
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::darkCyan); }
};

// Lets Qt handle what the compositor sent for `duration` (the cues run on
// this thread, so the window hears of them only here).
void RunQt(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(WaylandFault, ACueNamingAQtWindowOfKelvarosOwnTypesNothingAndLeavesTheFocus) {
  ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "run inside the compositor (ctest does)";
  qputenv("QT_QPA_PLATFORM", "wayland");
  QGuiApplication::setDesktopFileName(QString::fromLatin1(desktop::Desktop::kOwnAppId));
  int argc = 1;
  char name[] = "kelvaro-fault-test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  desktop::DesktopChoice choice =
      desktop::ChooseDesktop(KELVARO_FAULT_BACKEND, desktop::DesktopEnvironment::FromProcess());
  ASSERT_TRUE(choice.forcedHonoured);
  desktop::Desktop& desktop = *choice.desktop;

  constexpr char16_t kOwnTitle[] = u"Kelvaro Own Qt Window";
  OwnQtWindow own;
  own.setTitle(QString::fromUtf16(kOwnTitle));
  own.resize(320, 200);
  own.show();
  desktop::WindowId ownId = desktop::NoWindow;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
       ownId == desktop::NoWindow && std::chrono::steady_clock::now() < end;) {
    RunQt(std::chrono::milliseconds(50));
    ownId = desktop.FindTopLevel(u"", kOwnTitle);
  }
  ASSERT_NE(ownId, desktop::NoWindow) << "the Qt window never showed";
  ASSERT_EQ(desktop.FindTopLevel(common::Utf8ToU16(desktop::Desktop::kOwnAppId), u""), ownId)
      << "the Qt window does not carry Kelvaro's app id";
  Terminal other(kTitle);
  ASSERT_TRUE(other.WaitReady(desktop));

  Mapping byTitle = Cue("", {{0x0D, false}, {0x0D, true}});
  byTitle.appName = kOwnTitle;
  Mapping byClass = Cue("", {{0x51, false}, {0x51, true}});
  byClass.appClass = common::Utf8ToU16(desktop::Desktop::kOwnAppId);
  for (const bool ownFocused : {false, true}) {
    SCOPED_TRACE(ownFocused ? "its window focused" : "another window focused");
    const desktop::WindowId focused = ownFocused ? ownId : other.window();
    ASSERT_TRUE(FocusOn(desktop, focused));
    RunQt(std::chrono::milliseconds(100));
    EXPECT_EQ(Fire(desktop, byTitle).outcome, FireOutcome::OwnWindow);
    EXPECT_EQ(Fire(desktop, byClass).outcome, FireOutcome::OwnWindow);
    // Unnamed, with the focus in it.
    if (ownFocused) {
      EXPECT_EQ(Fire(desktop, Cue("", {{0x51, false}, {0x51, true}})).outcome, FireOutcome::OwnWindow);
    }
    // The focus stays where it was: the own window is never brought forward.
    RunQt(std::chrono::milliseconds(300));
    EXPECT_TRUE(desktop.FocusInside(focused));
    EXPECT_EQ(own.keys, 0);
    EXPECT_EQ(other.Received(), "");
  }
  // The other window still types (the check is no blanket refusal).
  ASSERT_TRUE(FocusOn(desktop, other.window()));
  EXPECT_EQ(Fire(desktop, Cue(kTitle, {{0x4B, false}, {0x4B, true}})).outcome, FireOutcome::Typed);
  EXPECT_EQ(other.WaitReceived(1), "k");
  RunQt(std::chrono::milliseconds(300));
  EXPECT_EQ(own.keys, 0);
}
#endif

#ifdef KELVARO_FAULT_MAPPING_RACE
// A new window maps and takes the focus while a chase of cues goes into
// another window: a key checked into the target must not follow the focus
// into the newcomer. Each round starts a newcomer just before the first cue
// and plays cues at a chase's pace until it has been listed for a while, so a
// cue is on its way as it maps, whatever its start-up takes. The race is one
// of timing (the newcomer taking the focus between a press and its hand-off
// to the target): with the press sent at once while a window maps, about one
// round in thirty gave the newcomer a key, hence the many rounds. No newcomer
// may get one, and every cue said typed must be in the target, the others not.
TEST(WaylandFault, AWindowTakingTheFocusAsItMapsGetsNoKeyOfACueIntoAnother) {
  desktop::DesktopChoice choice =
      desktop::ChooseDesktop(KELVARO_FAULT_BACKEND, desktop::DesktopEnvironment::FromProcess());
  ASSERT_TRUE(choice.forcedHonoured);
  desktop::Desktop& desktop = *choice.desktop;
  Terminal target("Kelvaro Race Target");
  ASSERT_TRUE(target.WaitReady(desktop));
  const Mapping cue = Cue(target.title(), {{0x41, false}, {0x41, true}});
  using Clock = std::chrono::steady_clock;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(FocusOn(desktop, target.window()));
    const std::size_t before = target.Received().size();
    int typed = 0, fired = 0;
    {
      const std::string title = "Kelvaro Race Newcomer " + std::to_string(round);
      Terminal newcomer(title);
      const auto limit = Clock::now() + std::chrono::minutes(1);
      Clock::time_point listed{};
      while (Clock::now() < limit &&
             (listed == Clock::time_point{} || Clock::now() - listed < std::chrono::milliseconds(150))) {
        const FireResult result = Fire(desktop, cue);
        ++fired;
        if (result.outcome == FireOutcome::Typed) {
          ++typed;
        } else {
          EXPECT_EQ(result.keys, 0) << "outcome " << static_cast<int>(result.outcome);
        }
        if (listed == Clock::time_point{} && desktop.FindTopLevel(u"", common::Utf8ToU16(title)) != desktop::NoWindow) {
          listed = Clock::now();
        }
      }
      ASSERT_NE(listed, Clock::time_point{}) << "the new window never showed";
      ASSERT_TRUE(newcomer.WaitReady(desktop));
      // A key that went astray would be there by now.
      desktop.Pause(std::chrono::milliseconds(300));
      EXPECT_EQ(newcomer.Received(), "") << fired << " cues";
    }
    const std::string got = ReceivedOnceQuiet(target, std::chrono::milliseconds(300), std::chrono::seconds(10));
    EXPECT_EQ(got.substr(before), std::string(static_cast<std::size_t>(typed), 'a')) << fired << " cues";
  }
}
#endif

struct KillCase {
  const char* name;
  const char* held;  // the cue of the instance that is killed
  int keys;          // its key events
  const char* seen;  // what the terminal reads of it
};

TEST(WaylandFault, KilledHoldingAKeyLetsGoAndTheNextInstanceTypesLowerCase) {
  ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "run inside the compositor (ctest does)";
  desktop::DesktopChoice choice =
      desktop::ChooseDesktop(KELVARO_FAULT_BACKEND, desktop::DesktopEnvironment::FromProcess());
  ASSERT_TRUE(choice.forcedHonoured);
  Terminal target(kTitle);
  ASSERT_TRUE(target.WaitReady(*choice.desktop));
  ASSERT_TRUE(FocusOn(*choice.desktop, target.window()));

  const KillCase cases[] = {
      {"a key held", "41+", 1, "a"},
      {"Shift down in the middle of a cue", "10+,42+,42-", 3, "B"},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = target.Received().size();
    KeyHolder killed(KELVARO_FAULT_BACKEND, kTitle, c.held, true);
    ASSERT_EQ(killed.WaitLine(), "typed " + std::to_string(c.keys));
    ASSERT_EQ(killed.WaitLine(), "holding");
    target.WaitReceived(before + std::string(c.seen).size());
    killed.Kill();
    // Quiet: no repeat (a terminal repeats a key held down 25 to 40 times a second).
    const std::string afterKill = ReceivedOnceQuiet(target, std::chrono::milliseconds(1500), std::chrono::seconds(10));
    EXPECT_EQ(afterKill.substr(before), c.seen);

    KeyHolder next(KELVARO_FAULT_BACKEND, kTitle, "41+,41-", false);
    EXPECT_EQ(next.WaitLine(), "typed 2");
    EXPECT_EQ(next.Wait(), 0);
    EXPECT_EQ(target.WaitReceived(afterKill.size() + 1).substr(afterKill.size()), "a");
  }
}

}  // namespace
}  // namespace kelvaro
