// SPDX-License-Identifier: GPL-3.0-or-later
// Faults a show must survive on X11, injected for real: Kelvaro (the
// key_holder stand-in with the real X11 desktop and the real guardian)
// killed with SIGKILL while a cue holds a key, and in the middle of a cue
// with Shift down; a cue naming Kelvaro's own window. The X server repeats a
// key that stays down; the next instance's keys must come out as typed,
// lower case.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop/x11/x11_desktop.h"
#include "key_holder_run.h"
#include "engine/frame_trigger.h"
#include "recorder_target.h"
#include "x11_keys.h"
#include "x11_target.h"

// After GoogleTest: Xlib's macros break its templates.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace kelvaro {
namespace {

using test::KeyHolder;
using test::RecordedKey;
using test::RecorderTarget;

constexpr const char* kTitle = "Kelvaro Fault Recorder";

// The key presses the window has read, once none has come for `quiet` (a
// key left down repeats far more often), within `limit`.
std::vector<RecordedKey> KeysOnceQuiet(const RecorderTarget& target, std::chrono::milliseconds quiet,
                                       std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t count = target.Keys().size();
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    const std::size_t now = target.WaitKeys(count + 1, std::chrono::milliseconds(50)).size();
    if (now != count) {
      count = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= quiet) {
      break;
    }
  }
  return target.Keys();
}

std::vector<std::string> Names(const std::vector<RecordedKey>& keys, std::size_t from) {
  std::vector<std::string> names;
  for (std::size_t i = from; i < keys.size(); ++i) {
    names.push_back(keys[i].keysym + ((keys[i].state & ShiftMask) ? "+shift" : ""));
  }
  return names;
}

class X11FaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::HaveDisplay()) << "these tests need an X display: run them through scripts/test.sh";
    RecorderTarget::Options options;
    options.title = kTitle;
    target = new RecorderTarget(options);
    desktop::X11Desktop desktop;
    ASSERT_TRUE(target->WaitReady(desktop)) << "the recorder window did not come up";
  }
  static void TearDownTestSuite() {
    delete target;
    target = nullptr;
  }
  static RecorderTarget* target;
};

RecorderTarget* X11FaultTest::target = nullptr;

struct KillCase {
  const char* name;
  const char* held;               // the cue of the instance that is killed
  int keys;                       // its key events
  std::vector<std::string> seen;  // what the window reads of it
  KeySym stuck;                   // the key it leaves down
};

TEST_F(X11FaultTest, KilledHoldingAKeyLetsGoAndTheNextInstanceTypesLowerCase) {
  const KillCase cases[] = {
      {"a key held", "41+", 1, {"a"}, XK_a},
      {"Shift down in the middle of a cue", "10+,42+,42-", 3, {"Shift_L", "B+shift"}, XK_Shift_L},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = target->Keys().size();
    KeyHolder killed("x11", kTitle, c.held, true);
    ASSERT_EQ(killed.WaitLine(), "typed " + std::to_string(c.keys));
    ASSERT_EQ(killed.WaitLine(), "holding");
    target->WaitKeys(before + c.seen.size());
    killed.Kill();
    // Let go, as the server's own keyboard state tells (how long it took is
    // noted for the figures, not checked).
    const auto killedAt = std::chrono::steady_clock::now();
    while (test::KeyIsDown(c.stuck) && std::chrono::steady_clock::now() - killedAt < std::chrono::seconds(5)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    RecordProperty(std::string("released_after_ms ") + c.name,
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - killedAt)
                                        .count()));
    // Quiet: no repeat (the server repeats a key held down about 25 times a second).
    const auto afterKill = KeysOnceQuiet(*target, std::chrono::milliseconds(1500), std::chrono::seconds(10));
    EXPECT_EQ(Names(afterKill, before), c.seen);
    EXPECT_FALSE(test::KeyIsDown(c.stuck));

    KeyHolder next("x11", kTitle, "41+,41-", false);
    EXPECT_EQ(next.WaitLine(), "typed 2");
    EXPECT_EQ(next.Wait(), 0);
    const auto all = target->WaitKeys(afterKill.size() + 1);
    EXPECT_EQ(Names(all, afterKill.size()), std::vector<std::string>{"a"});
  }
}

TEST_F(X11FaultTest, ACueNamingKelvarosOwnWindowTypesNothing) {
  test::OwnWindow own("Kelvaro Own Window");
  desktop::X11Desktop desktop;
  desktop.focusWait = std::chrono::seconds(2);
  desktop::WindowId window = desktop::NoWindow;
  for (int i = 0; i < 200 && window == desktop::NoWindow; ++i) {
    window = desktop.FindTopLevel(u"", u"Kelvaro Own Window");
    if (window == desktop::NoWindow) desktop.Pause(std::chrono::milliseconds(20));
  }
  ASSERT_NE(window, desktop::NoWindow);
  Mapping mapping;
  mapping.appName = u"Kelvaro Own Window";
  for (const bool up : {false, true}) {
    mapping.keys.push_back({0x0D, up});
  }
  // The window manager gives the new window the focus when it gets to it:
  // wait for that, then put the focus on the recorder, so that a raise of the
  // own window would show as a focus that moved.
  for (int i = 0; i < 500 && desktop.FocusedWindow() != window; ++i) desktop.Pause(std::chrono::milliseconds(20));
  ASSERT_TRUE(desktop.Focus(target->window())) << "the recorder did not take the focus";
  const std::size_t before = target->Keys().size();
  const desktop::WindowId focused = desktop.FocusedWindow();
  ASSERT_EQ(focused, target->window());
  EXPECT_EQ(Fire(desktop, mapping).outcome, FireOutcome::OwnWindow);
  // Left alone: not raised to the focus, nothing pressed.
  EXPECT_EQ(desktop.FocusedWindow(), focused);
  EXPECT_FALSE(test::KeyIsDown(XK_Return));
  EXPECT_EQ(target->Keys().size(), before);
}

}  // namespace
}  // namespace kelvaro
