// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture the Wayland family tests share: the session's desktop and its
// two target windows, what each window received since the test began, and a
// cue played the way the engine plays it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/text_utf.h"
#include "desktop/desktop.h"

namespace kelvaro::test {

// One key event: virtual-key code and press (false) or release (true).
using Event = std::pair<std::uint8_t, bool>;

inline std::vector<Event> Tap(std::uint8_t vk) { return {{vk, false}, {vk, true}}; }

// Each lower-case letter (and digit) tapped by its virtual key.
inline std::vector<Event> Letters(const std::string& text) {
  std::vector<Event> events;
  for (char c : text) {
    const auto vk = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const Event& e : Tap(vk)) events.push_back(e);
  }
  return events;
}

// Session: a test environment with static `desktop`, `a` and `b`.
template <typename Session>
class CueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Session::desktop && Session::a && Session::b) << "the session did not start";
    before_ = {a().Received(), b().Received()};
  }
  auto& desktop() { return *Session::desktop; }
  auto& a() { return *Session::a; }
  auto& b() { return *Session::b; }
  // What the target got since the test began.
  template <typename Target>
  std::string NewIn(Target& t) {
    return t.Received().substr(Start(t).size());
  }
  template <typename Target>
  std::string WaitNewIn(Target& t, std::size_t count) {
    return t.WaitReceived(Start(t).size() + count).substr(Start(t).size());
  }
  // As the engine plays a cue: find, raise, confirm the focus, then each key
  // with the focus checked before it.
  // `undelivered` (may be null) counts the presses the desktop refused or lost.
  bool Cue(std::u16string className, std::u16string title, const std::vector<Event>& events,
           int* undelivered = nullptr) {
    const desktop::WindowId window = desktop().FindTopLevel(className, title);
    if (window == desktop::NoWindow) return false;
    desktop().Raise(window);
    if (!desktop().Focus(window)) return false;
    for (const auto& [vk, up] : events) {
      if (!desktop().FocusInside(window)) return false;
      if (desktop().SendKey(vk, up) == desktop::KeySent::NotDelivered && undelivered) ++*undelivered;
    }
    return true;
  }
  // Puts the focus on `t` (often the window that must receive nothing next).
  template <typename Target>
  // Sets the scene: the first windows of a freshly started compositor may
  // still be taking the focus that a new window gets when it is mapped, and
  // a confirmation that times out then is right to say no; ask again.
  void FocusOn(Target& t) {
    bool focused = false;
    for (int attempt = 0; attempt < 5 && !focused; ++attempt) focused = desktop().Focus(t.window());
    ASSERT_TRUE(focused);
  }

  // Focus's confirmation stands in for the check before the first key (no
  // round trip): for that one check of that one window only. After anything
  // sent, read or waited for, or for another window, the check asks the
  // desktop again and sees that someone else (`activateB`) has activated B.
  void ExpectAFocusConfirmationServesOnlyTheFirstKey(const std::function<void()>& activateB) {
    const struct {
      const char* what;
      std::function<void()> between;
    } steps[] = {
        {"a first check", [&] { EXPECT_TRUE(desktop().FocusInside(a().window())); }},
        {"a key", [&] {
           desktop().SendKey(0x10, false);  // Shift alone: nothing is typed
           desktop().SendKey(0x10, true);
         }},
        {"a pause", [&] { desktop().Pause(std::chrono::milliseconds(1)); }},
        {"a lookup", [&] { desktop().FindTopLevel(u"", u"No Such Window"); }},
        {"the events read", [&] { desktop().ProcessEvents(); }},
        {"another raise", [&] { desktop().Raise(a().window()); }},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.what);
      ASSERT_TRUE(desktop().Focus(a().window()));
      step.between();
      activateB();
      EXPECT_FALSE(desktop().FocusInside(a().window()));
      EXPECT_TRUE(desktop().FocusInside(b().window()));
    }
    // A confirmation of A says nothing of B, nor is it kept for A after B's check.
    ASSERT_TRUE(desktop().Focus(a().window()));
    EXPECT_FALSE(desktop().FocusInside(b().window()));
    activateB();
    EXPECT_FALSE(desktop().FocusInside(a().window()));
  }

  // A key a cue left down (Shift) is held until ReleaseHeldKeys lets go of
  // it: the next cue types lower case.
  void ExpectReleasingHeldKeysClearsTheModifiers() {
    FocusOn(a());
    desktop().SendKey(0x10, false);  // Shift down, never released by the cue
    desktop().SendKey(0x41, false);
    desktop().SendKey(0x41, true);
    EXPECT_EQ(desktop().HeldKeys(), std::vector<std::uint8_t>{0x10});
    desktop().ReleaseHeldKeys();
    EXPECT_TRUE(desktop().HeldKeys().empty());
    ASSERT_TRUE(Cue({}, common::Utf8ToU16(a().title()), Letters("a")));
    EXPECT_EQ(WaitNewIn(a(), 2), "Aa");
  }

  // Focus confirms A as the active window and no other; once someone else
  // (`activateB`) activates B, the checks say so.
  void ExpectTheFocusConfirmedForTheRightWindowAndLost(const std::function<void()>& activateB) {
    ASSERT_TRUE(desktop().Focus(a().window()));
    EXPECT_EQ(desktop().ActiveWindow(), a().window());
    EXPECT_TRUE(desktop().FocusInside(a().window()));
    EXPECT_FALSE(desktop().FocusInside(b().window()));
    activateB();
    EXPECT_FALSE(desktop().FocusInside(a().window()));
    EXPECT_TRUE(desktop().FocusInside(b().window()));
  }

  // Back and forth with no pause between cues: a key racing ahead of the
  // activation would land in the window the previous cue used.
  void ExpectCuesInTurnLandEachInItsOwnWindow() {
    for (const std::string text : {"one", "two", "three", "four"}) {
      const bool toB = text == "two" || text == "four";
      ASSERT_TRUE(Cue({}, common::Utf8ToU16(toB ? b().title() : a().title()), Letters(text)));
    }
    EXPECT_EQ(WaitNewIn(a(), 8), "onethree");
    EXPECT_EQ(WaitNewIn(b(), 7), "twofour");
  }

  // A title no window has is not found and its cue types nothing; a window
  // that closed is not found, not focused and not taken for focused, and a
  // new one with its title gets an id of its own. Nothing reaches A or B.
  template <typename Target>
  void ExpectMissingOrClosedWindowsGetNothing(const std::string& closingTitle) {
    FocusOn(b());
    EXPECT_EQ(desktop().FindTopLevel(u"", u"No Such Window"), desktop::NoWindow);
    EXPECT_FALSE(Cue({}, u"No Such Window", Letters("lost")));
    EXPECT_FALSE(desktop().Focus(desktop::NoWindow));
    const std::u16string title = common::Utf8ToU16(closingTitle);
    desktop::WindowId closed = desktop::NoWindow;
    {
      Target c(closingTitle);
      ASSERT_TRUE(c.WaitReady(desktop()));
      closed = c.window();
      ASSERT_TRUE(desktop().Focus(closed));
      c.Close();
      for (int i = 0; i < 250 && desktop().FindTopLevel(u"", title) != desktop::NoWindow; ++i) {
        desktop().Pause(std::chrono::milliseconds(20));
      }
    }
    EXPECT_EQ(desktop().FindTopLevel(u"", title), desktop::NoWindow);
    EXPECT_FALSE(desktop().Focus(closed));
    EXPECT_FALSE(desktop().FocusInside(closed));
    Target again(closingTitle);
    ASSERT_TRUE(again.WaitReady(desktop()));
    EXPECT_NE(again.window(), closed);
    desktop().Pause(std::chrono::milliseconds(100));
    EXPECT_EQ(NewIn(a()), "");
    EXPECT_EQ(NewIn(b()), "");
  }

  // A cue naming a class (app id) and a title, either may be empty, and the
  // window it must type into: B, else A.
  struct Lookup {
    std::u16string className, title;
    bool toB = false;
  };
  // Each cue types one letter into its window, with the other one focused
  // first; the other gets nothing.
  void ExpectEachCueTypesIntoItsWindowOnly(const std::vector<Lookup>& cases) {
    std::string toA, toB;
    char letter = 'a';
    for (const Lookup& c : cases) {
      SCOPED_TRACE(common::U16ToUtf8(c.title) + " / " + common::U16ToUtf8(c.className));
      FocusOn(c.toB ? a() : b());
      const std::string text(1, letter++);
      ASSERT_TRUE(Cue(c.className, c.title, Letters(text)));
      (c.toB ? toB : toA) += text;
      EXPECT_EQ(WaitNewIn(c.toB ? b() : a(), (c.toB ? toB : toA).size()), c.toB ? toB : toA);
    }
    EXPECT_EQ(NewIn(a()), toA);
    EXPECT_EQ(NewIn(b()), toB);
  }

  // The window list shows A and B with their titles and these app ids, neither
  // as Kelvaro's, and what it shows for each finds that window again.
  void ExpectTheTargetsListed(const std::u16string& aAppId, const std::u16string& bAppId) {
    const std::vector<desktop::WindowInfo> windows = desktop().ListWindows();
    for (const auto& [target, appId] : {std::pair{&a(), aAppId}, std::pair{&b(), bAppId}}) {
      SCOPED_TRACE(target->title());
      const auto listed = std::find_if(windows.begin(), windows.end(),
                                       [&](const desktop::WindowInfo& w) { return w.id == target->window(); });
      ASSERT_NE(listed, windows.end());
      EXPECT_EQ(listed->title, common::Utf8ToU16(target->title()));
      EXPECT_EQ(listed->className, appId);
      EXPECT_FALSE(listed->own);
      EXPECT_EQ(desktop().FindTopLevel(listed->className, listed->title), target->window());
    }
  }
  // A window with Kelvaro's app id (a stand-in for its own) is listed as Kelvaro's.
  template <typename Target>
  void ExpectListedAsOwn(const Target& own) {
    const std::vector<desktop::WindowInfo> windows = desktop().ListWindows();
    const auto listed = std::find_if(windows.begin(), windows.end(),
                                     [&](const desktop::WindowInfo& w) { return w.id == own.window(); });
    ASSERT_NE(listed, windows.end());
    EXPECT_TRUE(listed->own);
    EXPECT_EQ(listed->className, common::Utf8ToU16(desktop::Desktop::kOwnAppId));
  }

 private:
  template <typename Target>
  const std::string& Start(Target& t) {
    return &t == &a() ? before_.first : before_.second;
  }
  std::pair<std::string, std::string> before_;
};

}  // namespace kelvaro::test
