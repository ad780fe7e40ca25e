// SPDX-License-Identifier: GPL-3.0-or-later
// The rules the desktop keeps for every backend, whatever its window system:
// a focus confirmation serves only the check that follows it at once, and the
// keys held down are noted however they went out. A backend implements only
// the steps; these tests watch what the steps are told.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "desktop/recording_desktop.h"

namespace kelvaro::desktop {
namespace {

// A backend that notes, for each focus check, whether it was told that Focus
// had just confirmed the window. It can also take a cue's first key in its
// own request, as a backend with a one-call way to its window does.
class WatchedDesktop : public RecordingDesktop {
 public:
  std::vector<bool> toldConfirmed;
  // DoFocusTopLevel in one request of its own: the focus confirmed there
  // (no key sent), the first key sent, or the focus found gone as the key
  // was to go (nothing sent, nothing confirmed).
  enum class OwnWay { None, ConfirmOnly, SendFirst, FocusGone } ownWay = OwnWay::None;

 protected:
  FocusCheck DoCheckFocus(WindowId window, bool confirmed) override {
    toldConfirmed.push_back(confirmed);
    return RecordingDesktop::DoCheckFocus(window, confirmed);
  }
  TargetFocus DoFocusTopLevel(std::u16string_view className, std::u16string_view title,
                              const KeyEvent* first) override {
    if (ownWay == OwnWay::None) return RecordingDesktop::DoFocusTopLevel(className, title, first);
    TargetFocus found;
    found.window = RecordingDesktop::DoFindTopLevel(className, title);
    found.focused = found.window != NoWindow;
    SetFocused(found.window);
    if (ownWay == OwnWay::ConfirmOnly) {
      FocusConfirmed(found.window);
    } else if (ownWay == OwnWay::SendFirst && first) {
      found.firstSent = true;
      found.first = KeySent::Delivered;
    }
    return found;
  }
};

class DesktopContract : public ::testing::Test {
 protected:
  // Whether the check of `window` right after `between` was told "confirmed".
  bool ConfirmedAfter(WindowId focused, const std::function<void()>& between, WindowId checked) {
    EXPECT_TRUE(desktop.Focus(focused));
    between();
    desktop.toldConfirmed.clear();
    (void)desktop.CheckFocus(checked);
    EXPECT_EQ(desktop.toldConfirmed.size(), 1u);
    return !desktop.toldConfirmed.empty() && desktop.toldConfirmed.back();
  }

  WatchedDesktop desktop;
  const WindowId a = desktop.AddWindow(u"ClassA", u"Window A");
  const WindowId b = desktop.AddWindow(u"ClassB", u"Window B");
};

TEST_F(DesktopContract, AConfirmationServesOnlyTheCheckThatFollowsItAtOnce) {
  EXPECT_TRUE(ConfirmedAfter(a, [] {}, a));
  const struct {
    const char* what;
    std::function<void()> between;
  } spenders[] = {
      {"a first check", [&] { desktop.FocusInside(a); }},
      {"a check of another window", [&] { desktop.CheckFocus(b); }},
      {"a lookup", [&] { desktop.FindTopLevel(u"", u"No Such Window"); }},
      {"a window list", [&] { desktop.ListWindows(); }},
      {"a raise", [&] { desktop.Raise(a); }},
      {"a question about Kelvaro's window", [&] { desktop.IsOwnWindow(a); }},
      {"a question about Kelvaro's focus", [&] { desktop.OwnWindowFocused(); }},
      {"a key", [&] { desktop.SendKey(0x10, false); }},
      {"a tap", [&] { desktop.SendTap(0x41); }},
      {"held keys released", [&] { desktop.ReleaseHeldKeys(); }},
      {"a pause", [&] { desktop.Pause(std::chrono::milliseconds(0)); }},
      {"events read", [&] { desktop.ProcessEvents(); }},
      {"a cue's way to a missing window", [&] { desktop.FocusTopLevel(u"", u"No Such Window"); }},
      {"a cue's own way that found the focus gone", [&] {
         desktop.ownWay = WatchedDesktop::OwnWay::FocusGone;
         desktop.FocusTopLevel(u"", u"Window A");
         desktop.ownWay = WatchedDesktop::OwnWay::None;
       }},
      {"a focus that did not arrive", [&] {
         desktop.refuseFocus = true;
         desktop.Focus(b);
         desktop.refuseFocus = false;
       }},
  };
  for (const auto& step : spenders) {
    SCOPED_TRACE(step.what);
    EXPECT_FALSE(ConfirmedAfter(a, step.between, a));
  }
  // For that window only.
  EXPECT_FALSE(ConfirmedAfter(a, [] {}, b));
  EXPECT_FALSE(ConfirmedAfter(a, [] {}, NoWindow));
}

TEST_F(DesktopContract, AFocusThatFailsConfirmsNothing) {
  desktop.refuseFocus = true;
  EXPECT_FALSE(desktop.Focus(a));
  desktop.toldConfirmed.clear();
  desktop.CheckFocus(a);
  EXPECT_EQ(desktop.toldConfirmed, std::vector<bool>{false});
}

// A cue's way to its window: the plain way (lookup, raise, focus) and a
// backend's own one-call way both leave the confirmation to the first check,
// unless the backend sent the first key itself; that key is noted as held
// as SendKey would note it (a tap goes whole: nothing held).
TEST_F(DesktopContract, ACuesWayToItsWindowConfirmsForTheFirstKeyOrSendsIt) {
  const KeyEvent press{0x10, false, false};
  const KeyEvent tap{0x41, false, true};
  const struct {
    const char* what;
    WatchedDesktop::OwnWay way;
    const KeyEvent* first;
    bool confirmed;
    std::vector<std::uint8_t> held;
  } cases[] = {
      {"plain way", WatchedDesktop::OwnWay::None, &press, true, {}},
      {"own way, confirmed without a key", WatchedDesktop::OwnWay::ConfirmOnly, &press, true, {}},
      {"own way, first press sent", WatchedDesktop::OwnWay::SendFirst, &press, false, {0x10}},
      {"own way, first tap sent", WatchedDesktop::OwnWay::SendFirst, &tap, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedDesktop fresh;
    const WindowId window = fresh.AddWindow(u"ClassA", u"Window A");
    fresh.ownWay = c.way;
    const TargetFocus found = fresh.FocusTopLevel(u"", u"Window A", c.first);
    EXPECT_EQ(found.window, window);
    EXPECT_TRUE(found.focused);
    EXPECT_EQ(fresh.HeldKeys(), c.held);
    fresh.CheckFocus(window);
    fresh.CheckFocus(window);
    EXPECT_EQ(fresh.toldConfirmed, (std::vector<bool>{c.confirmed, false}));
  }
}

TEST_F(DesktopContract, HeldKeysAreNotedInOrderAndReleasedLastFirst) {
  desktop.SendKey(0x10, false);
  desktop.SendKey(0x11, false);
  desktop.SendKey(0x10, false);  // a repeat: still held once
  desktop.SendTap(0x41);         // whole: never held
  desktop.SendKey(0x42, true);   // never pressed: nothing to forget
  EXPECT_EQ(desktop.HeldKeys(), (std::vector<std::uint8_t>{0x10, 0x11}));
  desktop.ClearCalls();
  desktop.ReleaseHeldKeys();
  EXPECT_EQ(desktop.KeyLog(), (std::vector<std::string>{"-11", "-10"}));
  EXPECT_TRUE(desktop.HeldKeys().empty());
}

}  // namespace
}  // namespace kelvaro::desktop
