// Faults a show must survive on a Wayland desktop, injected for real:
// Kelvaro (the key_holder stand-in with the real backend, and the real
// guardian where the backend has one) killed with SIGKILL while a cue holds
// a key, and in the middle of a cue with Shift down. A terminal repeats a key
// that stays down; the next instance's keys must come out as typed, lower
// case. One source for every compositor: built with KELVARO_FAULT_BACKEND
// (wlroots, kde, gnome) and run inside it by its with-*.sh (ctest does).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "desktop/desktop_choice.h"
#include "key_holder_run.h"
#ifdef KELVARO_WESTON_TARGET
#include "weston_target.h"
using Terminal = kelvaro::test::WestonTarget;
#else
#include "foot_target.h"
using Terminal = kelvaro::test::FootTarget;
#endif

namespace kelvaro {
namespace {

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
  // The scene: the target has the focus (a freshly started compositor may
  // still be busy giving it to the window mapped first, or leaving its overview).
  bool focused = false;
  for (int attempt = 0; attempt < 5 && !focused; ++attempt) focused = choice.desktop->Focus(target.window());
  ASSERT_TRUE(focused);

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
