// SPDX-License-Identifier: GPL-3.0-or-later
// Key injection into real windows on a real X server (the test script starts
// Xvfb with a window manager and sets DISPLAY).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "common/text_utf.h"
#include "engine/frame_trigger.h"
#include "desktop/x11/x11_desktop.h"
#include "suite_set_up.h"
#include "x11_keys.h"
#include "x11_target.h"

namespace kelvaro {
namespace {

using desktop::X11Desktop;
using test::XtermTarget;

Mapping Typing(const std::string& text, std::u16string title = {}, std::u16string className = {}) {
  Mapping mapping;
  mapping.appName = std::move(title);
  mapping.appClass = std::move(className);
  for (char c : text) {
    const int vk = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : (c == ' ' ? 0x20 : c);
    mapping.keys.push_back({vk, false});
    mapping.keys.push_back({vk, true});
  }
  mapping.dmxChannel = 0;
  return mapping;
}

class X11DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setUp.Run([] {
      ASSERT_TRUE(test::HaveDisplay()) << "these tests need an X display: run them through scripts/test.sh";
      a = new XtermTarget("Kelvaro Target A", "ktarget-a", "KTargetA");
      b = new XtermTarget("Kelvaro Target B", "ktarget-b", "KTargetB");
      X11Desktop desktop;
      ASSERT_TRUE(desktop.Available()) << desktop.Diagnostic();
      ASSERT_TRUE(a->WaitReady(desktop)) << "xterm A did not come up";
      ASSERT_TRUE(b->WaitReady(desktop)) << "xterm B did not come up";
    });
  }
  static void TearDownTestSuite() {
    delete a;
    delete b;
    a = b = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(setUp.ok()) << setUp.failures();
    ASSERT_TRUE(desktop.Available()) << desktop.Diagnostic();
  }
  // Puts the keyboard focus on B, the window that must receive nothing.
  void FocusB() {
    desktop.Raise(b->window());
    desktop.Focus(b->window());
    ASSERT_EQ(desktop.FocusedWindow(), b->window());
  }
  void Fire(const Mapping& mapping, FocusOutcome expected) {
    ASSERT_EQ(FocusTarget(desktop, mapping.appName, mapping.appClass), expected);
    if (expected != FocusOutcome::NotFound) PlayKeys(desktop, mapping);
  }

  static test::SuiteSetUp setUp;
  static XtermTarget* a;
  static XtermTarget* b;
  X11Desktop desktop;
};

test::SuiteSetUp X11DesktopTest::setUp;
XtermTarget* X11DesktopTest::a = nullptr;
XtermTarget* X11DesktopTest::b = nullptr;

TEST_F(X11DesktopTest, TypesIntoTheWindowFoundByTitleClassOrBoth) {
  const struct {
    std::u16string title, className;
    std::string text;
  } cases[] = {
      {u"Kelvaro Target A", u"", "title"},
      {u"", u"KTargetA", "class"},
      {u"", u"ktarget-a", "instance"},
      {u"Kelvaro Target A", u"KTargetA", "both"},
  };
  // Grows with each case: "title", then "titleclass", each after whatever A already held.
  // Comparing the whole text catches lost, doubled and reordered keys.
  std::string expected = a->Received();
  for (const auto& c : cases) {
    // Focus goes back to B before each case, so a lookup that failed to move it would show up as
    // text in B.
    FocusB();
    Fire(Typing(c.text, c.title, c.className), FocusOutcome::Found);
    expected += c.text;
    EXPECT_EQ(a->WaitReceived(expected.size()), expected);
  }
  EXPECT_EQ(b->Received(), "");
}

TEST_F(X11DesktopTest, WholeTitleAndClassMustMatch) {
  EXPECT_EQ(desktop.FindTopLevel(u"", u"Kelvaro Target"), desktop::NoWindow);
  EXPECT_EQ(desktop.FindTopLevel(u"", u"Kelvaro Target A "), desktop::NoWindow);
  EXPECT_EQ(desktop.FindTopLevel(u"KTargetB", u"Kelvaro Target A"), desktop::NoWindow);
  EXPECT_EQ(desktop.FindTopLevel(u"KTarget", u""), desktop::NoWindow);
  // The same window is found by its exact title, so the misses above come from the matching and
  // not from a missing window.
  EXPECT_EQ(desktop.FindTopLevel(u"", u"Kelvaro Target A"), a->window());
}

TEST_F(X11DesktopTest, MissingWindowSendsNothing) {
  FocusB();
  const std::string before = a->Received();
  Fire(Typing("lost", u"No Such Window"), FocusOutcome::NotFound);
  // There is no event to wait for when nothing should arrive, so stray keys get a fixed time to
  // show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(b->Received(), "");
  EXPECT_EQ(a->Received(), before);
}

TEST_F(X11DesktopTest, NoTargetTypesIntoTheFocusedWindow) {
  desktop.Raise(a->window());
  desktop.Focus(a->window());
  const std::string expected = a->Received() + "x y";
  // Neither title nor class is given, which makes the outcome NoTarget and leaves the focus where
  // it was put above.
  Fire(Typing("x y"), FocusOutcome::NoTarget);
  EXPECT_EQ(a->WaitReceived(expected.size()), expected);
}

TEST_F(X11DesktopTest, ShiftAndDigitsAndUnknownCodes) {
  FocusB();
  Mapping mapping;
  mapping.appName = u"Kelvaro Target A";
  const std::pair<int, bool> events[] = {
      {0x10, false}, {0x41, false}, {0x41, true}, {0x10, true},  // Shift+A
      {0x07, false}, {0x07, true},                               // unassigned: nothing, still paused
      {0x31, false}, {0x31, true}, {0xBD, false}, {0xBD, true}}; // 1 and '-'
  for (const auto& [code, up] : events) {
    mapping.keys.push_back({code, up});
  }
  const std::string expected = a->Received() + "A1-";
  const auto start = std::chrono::steady_clock::now();
  Fire(mapping, FocusOutcome::Found);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10 * mapping.keys.size()));
  EXPECT_EQ(a->WaitReceived(expected.size()), expected);
  EXPECT_EQ(b->Received(), "");
}

TEST_F(X11DesktopTest, EveryLetterAndDigit) {
  // Ten characters a mapping (twenty events).
  for (const std::string text : {"abcdefghij", "klmnopqrst", "uvwxyz 012", "3456789"}) {
    FocusB();
    // Read before firing; afterwards A's text might already hold some of the new characters, which
    // would then be expected twice.
    const std::string expected = a->Received() + text;
    Fire(Typing(text, u"Kelvaro Target A"), FocusOutcome::Found);
    EXPECT_EQ(a->WaitReceived(expected.size()), expected);
  }
}

TEST_F(X11DesktopTest, EventsDoNotPileUpWhenTheTargetKeepsTheFocus) {
  // Every firing asks the window manager to activate the window; the events
  // that brings must be read even when the focus is already there.
  FocusB();
  // From the second round on, A already has the focus. If only one event were left unread each
  // time, 300 would be queued at the end, well above the limit of 50.
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(FocusTarget(desktop, u"Kelvaro Target A", u""), FocusOutcome::Found);
  }
  EXPECT_LT(desktop.QueuedEvents(), 50u);
}

TEST_F(X11DesktopTest, TellsWhenTheFocusIsInAWindowOfThisProcess) {
  test::OwnWindow own("Kelvaro Own Window");
  desktop::WindowId window = desktop::NoWindow;
  // The window is not there for a lookup until the window manager has handled it, so this polls
  // for about four seconds (200 times 20 ms).
  for (int i = 0; i < 200 && window == desktop::NoWindow; ++i) {
    window = desktop.FindTopLevel(u"", u"Kelvaro Own Window");
    if (window == desktop::NoWindow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(window, desktop::NoWindow);
  desktop.focusWait = std::chrono::seconds(2);
  desktop.Raise(window);
  ASSERT_TRUE(desktop.Focus(window));
  EXPECT_TRUE(desktop.OwnWindowFocused());
  // Checks the other answer too, so a result that is always true cannot pass.
  FocusB();  // an xterm: another process
  EXPECT_FALSE(desktop.OwnWindowFocused());
}

// The window titled so, once a lookup finds it (a new window takes a moment to be listed).
desktop::WindowId WaitFound(X11Desktop& desktop, std::u16string_view title) {
  desktop::WindowId window = desktop::NoWindow;
  for (int i = 0; i < 3000 && window == desktop::NoWindow; ++i) {
    window = desktop.FindTopLevel(u"", title);
    if (window == desktop::NoWindow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return window;
}

constexpr unsigned long kOtherPid = 1;  // a process id that is not this one

// A cue learns whether its window is Kelvaro's own from its lookup's answers;
// asked alone, or for the window list, the server is asked. All three agree,
// whatever the window names.
TEST_F(X11DesktopTest, TellsItsOwnWindowsByProcessIdOrClientLeaderHoweverAsked) {
  test::OwnWindow window("Kelvaro Owner Case");
  test::OwnWindow ourLeader("Kelvaro Owner Leader");  // carries this process's id
  const unsigned long ours = static_cast<unsigned long>(getpid());
  const unsigned long self = window.window();
  const unsigned long otherLeader = a->window();  // an xterm: another process
  ASSERT_EQ(WaitFound(desktop, u"Kelvaro Owner Case"), self);
  const struct {
    const char* name;
    std::optional<unsigned long> pid, leader;
    bool own;
  } cases[] = {
      {"its process id is ours", ours, std::nullopt, true},
      {"another process's id", kOtherPid, std::nullopt, false},
      {"no id, a leader of ours", std::nullopt, ourLeader.window(), true},
      {"no id, a leader of another process", std::nullopt, otherLeader, false},
      {"no id, itself its leader", std::nullopt, self, false},
      {"no id, no leader", std::nullopt, std::nullopt, false},
      {"its own id decides: another process's, a leader of ours", kOtherPid, ourLeader.window(), false},
      {"its own id decides: ours, a leader of another process", ours, otherLeader, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.SetPid(c.pid);
    window.SetLeader(c.leader);
    const desktop::TargetFocus cue = desktop.FocusTopLevel(u"", u"Kelvaro Owner Case");
    EXPECT_EQ(cue.window, self);
    EXPECT_EQ(cue.own, c.own);
    EXPECT_EQ(desktop.IsOwnWindow(self), c.own);
    std::optional<bool> listed;
    for (const desktop::WindowInfo& w : desktop.ListWindows()) {
      if (w.id == self) listed = w.own;
    }
    EXPECT_EQ(listed, std::optional<bool>(c.own));
  }
}

// What a lookup was told of the window it found judges that window, for
// the question that follows at once: never another window, and not once
// anything else came between (the window may have changed since).
TEST_F(X11DesktopTest, ALookupsOwnerAnswersServeOnlyItsWindowAndOnlyAtOnce) {
  test::OwnWindow own("Kelvaro Own Asked");
  const unsigned long ours = static_cast<unsigned long>(getpid());
  ASSERT_EQ(WaitFound(desktop, u"Kelvaro Own Asked"), own.window());
  // Each search found its window once before: the lookups below ask whom it belongs to.
  ASSERT_EQ(desktop.FindTopLevel(u"", u"Kelvaro Target A"), a->window());
  ASSERT_EQ(desktop.FindTopLevel(u"", u"Kelvaro Target A"), a->window());
  EXPECT_TRUE(desktop.IsOwnWindow(own.window()));
  ASSERT_EQ(desktop.FindTopLevel(u"", u"Kelvaro Own Asked"), own.window());
  EXPECT_FALSE(desktop.IsOwnWindow(a->window()));

  // The window a search found before answers whom it belongs to; when
  // another window answers the search now, those answers judge nothing.
  {
    test::OwnWindow other("Kelvaro Guessed");
    other.SetPid(kOtherPid);
    ASSERT_EQ(WaitFound(desktop, u"Kelvaro Guessed"), other.window());
    other.Rename("Kelvaro Guessed Before");
    own.Rename("Kelvaro Guessed");
    const desktop::TargetFocus cue = desktop.FocusTopLevel(u"", u"Kelvaro Guessed");
    EXPECT_EQ(cue.window, own.window());
    EXPECT_TRUE(cue.own);
    own.Rename("Kelvaro Own Asked");
  }

  const struct {
    const char* name;
    std::function<void()> between;
  } steps[] = {
      {"the same question once already", [&] { (void)desktop.IsOwnWindow(own.window()); }},
      {"a question about another window", [&] { (void)desktop.IsOwnWindow(a->window()); }},
      {"a pause", [&] { desktop.Pause(std::chrono::milliseconds(0)); }},
      {"the window list", [&] { (void)desktop.ListWindows(); }},
      {"a focus check", [&] { (void)desktop.CheckFocus(b->window()); }},
      {"the focus asked", [&] { (void)desktop.FocusedWindow(); }},
      {"the own-focus question", [&] { (void)desktop.OwnWindowFocused(); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    own.SetPid(kOtherPid);
    ASSERT_EQ(desktop.FindTopLevel(u"", u"Kelvaro Own Asked"), own.window());
    step.between();
    own.SetPid(ours);  // Kelvaro's own now
    EXPECT_TRUE(desktop.IsOwnWindow(own.window()));
  }
}

TEST_F(X11DesktopTest, LookupsReadTitlesAsTheyAreNowWhileWindowsComeAndGo) {
  // A lookup asks first about the windows the last one saw: what it answers
  // must still be the desktop of now.
  ASSERT_EQ(desktop.FindTopLevel(u"", u"Kelvaro Target A"), a->window());
  // Polls until the title is found or, with `present` false, until it is gone. On running out of
  // tries it returns the last answer, so the caller has to check it.
  auto lookUp = [&](std::u16string_view title, bool present) {
    desktop::WindowId window = desktop::NoWindow;
    for (int i = 0; i < 200; ++i) {
      window = desktop.FindTopLevel(u"", title);
      if ((window != desktop::NoWindow) == present) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return window;
  };
  desktop::WindowId renamed = desktop::NoWindow;
  {
    test::OwnWindow window("Kelvaro Before");
    renamed = lookUp(u"Kelvaro Before", true);  // new since the last lookup
    ASSERT_NE(renamed, desktop::NoWindow);
    window.Rename("Kelvaro After");
    // No polling after the rename: an answer from a remembered title would fail here. The id must
    // stay the same, since only the title changed.
    EXPECT_EQ(desktop.FindTopLevel(u"", u"Kelvaro Before"), desktop::NoWindow);
    EXPECT_EQ(desktop.FindTopLevel(u"", u"Kelvaro After"), renamed);
  }
  // The window was destroyed at the end of the block, but its disappearance may take a moment to
  // be seen, so this lookup polls.
  EXPECT_EQ(lookUp(u"Kelvaro After", false), desktop::NoWindow);  // gone
  EXPECT_EQ(desktop.FindTopLevel(u"", u"Kelvaro Target A"), a->window());
  EXPECT_EQ(desktop.FindTopLevel(u"KTargetB", u""), b->window());
}

TEST_F(X11DesktopTest, ALookupAsksOnlyTheWindowsAboveTheOneFoundBeforeAndFindsWhatAskingAllFinds) {
  // A lookup first asks titles only of the windows the last one saw at or
  // above the window this search found then; whatever changed between two
  // cues, it must find what asking every window finds: the top-most match
  // in the window list (top-most first, every window asked).
  const std::string kTitle = "Kelvaro Stacked";
  const std::u16string kSearch = u"Kelvaro Stacked";
  std::map<std::string, std::unique_ptr<test::OwnWindow>> windows;
  auto make = [&](const std::string& name, const std::string& title) {
    windows[name] = std::make_unique<test::OwnWindow>(title);
  };
  auto id = [&](const std::string& name) { return windows.at(name)->window(); };
  std::vector<desktop::WindowInfo> list;
  auto at = [&](desktop::WindowId window) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& info) { return info.id == window; });
    return it == list.end() ? std::string::npos : static_cast<std::size_t>(it - list.begin());
  };
  auto above = [&](const std::string& upper, const std::string& lower) {
    return at(id(upper)) != std::string::npos && at(id(lower)) != std::string::npos && at(id(upper)) < at(id(lower));
  };
  auto gone = [&](desktop::WindowId window) { return at(window) == std::string::npos; };
  // Waits, bounded, until the window manager's list shows the change.
  auto settle = [&](const std::function<bool()>& shown) {
    for (int i = 0; i < 3000; ++i) {
      list = desktop.ListWindows();
      if (shown()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  auto allAsked = [&]() -> desktop::WindowId {
    for (const auto& info : list) {
      if (info.title == kSearch) return info.id;
    }
    return desktop::NoWindow;
  };

  make("target", kTitle);
  make("other 1", "Kelvaro Stacked Other 1");
  make("other 2", "Kelvaro Stacked Other 2");
  ASSERT_TRUE(settle([&] { return above("other 2", "other 1") && above("other 1", "target"); }));
  ASSERT_EQ(desktop.FindTopLevel(u"", kSearch), id("target"));

  desktop::WindowId closed = desktop::NoWindow;
  const struct {
    const char* change;
    std::function<void()> between;
    std::function<bool()> shown;  // the window manager's list shows it
    std::function<desktop::WindowId()> expected;
  } steps[] = {
      {"nothing", [] {}, [] { return true; }, [&] { return id("target"); }},
      {"a window of the same title created above", [&] { make("same 1", kTitle); },
       [&] { return above("same 1", "other 2"); }, [&] { return id("same 1"); }},
      {"the window found lowered below the others", [&] { windows["same 1"]->Restack(false); },
       [&] { return above("target", "same 1"); }, [&] { return id("target"); }},
      {"a window of the same title raised above the one found", [&] { windows["same 1"]->Restack(true); },
       [&] { return above("same 1", "other 2"); }, [&] { return id("same 1"); }},
      {"a window of the same title created below",
       [&] {
         make("same 2", kTitle);
         windows["same 2"]->Restack(false);
       },
       [&] { return above("target", "same 2"); }, [&] { return id("same 1"); }},
      {"a window that does not match lowered", [&] { windows["other 2"]->Restack(false); },
       [&] { return above("same 2", "other 2"); }, [&] { return id("same 1"); }},
      {"a window that does not match raised above the one found", [&] { windows["other 1"]->Restack(true); },
       [&] { return above("other 1", "same 1"); }, [&] { return id("same 1"); }},
      {"the title of the window found changed", [&] { windows["same 1"]->Rename("Kelvaro Stacked Renamed"); },
       [] { return true; }, [&] { return id("target"); }},
      {"the window found closed",
       [&] {
         closed = id("target");
         windows.erase("target");
       },
       [&] { return gone(closed); }, [&] { return id("same 2"); }},
      {"a window above the one found renamed to match", [&] { windows["same 1"]->Rename(kTitle); }, [] { return true; },
       [&] { return id("same 1"); }},
      {"the window found withdrawn", [&] { windows["same 1"]->Unmap(); }, [&] { return gone(id("same 1")); },
       [&] { return id("same 2"); }},
      {"the last match withdrawn", [&] { windows["same 2"]->Unmap(); }, [&] { return gone(id("same 2")); },
       [] { return desktop::NoWindow; }},
      {"a match created after none was found", [&] { make("same 3", kTitle); }, [&] { return !gone(id("same 3")); },
       [&] { return id("same 3"); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    step.between();
    ASSERT_TRUE(settle(step.shown)) << "the window manager did not show the change";
    const desktop::WindowId reference = allAsked();
    ASSERT_EQ(reference, step.expected()) << "the window manager stacked the windows otherwise";
    EXPECT_EQ(desktop.FindTopLevel(u"", kSearch), reference);

    // Nothing changed since: one round trip, asking only the windows down
    // to the one found (every window when none was).
    const desktop::WindowId again = desktop.FindTopLevel(u"", kSearch);
    EXPECT_EQ(again, reference);
    list = desktop.ListWindows();
    const auto count = desktop.LastLookupCount();
    EXPECT_EQ(count.roundTrips, 1);
    EXPECT_EQ(count.windowsAsked, reference == desktop::NoWindow ? list.size() : at(reference) + 1);

    // Another search, by class, between two cues of this one: its window
    // lies lower down, and it asks down to there.
    const auto byClass =
        std::find_if(list.begin(), list.end(), [](const auto& info) { return info.className == u"KTargetB"; });
    ASSERT_NE(byClass, list.end());
    EXPECT_EQ(desktop.FindTopLevel(u"KTargetB", u""), byClass->id);
    EXPECT_EQ(desktop.FindTopLevel(u"KTargetB", u""), byClass->id);
    EXPECT_EQ(desktop.LastLookupCount().windowsAsked, at(byClass->id) + 1);
  }
  // The window found was neither the lowest one nor the only one: fewer were asked than listed.
  EXPECT_LT(desktop.LastLookupCount().windowsAsked, list.size());
}

TEST_F(X11DesktopTest, ListsTheOpenWindowsWithTitleAndClassAndMarksItsOwn) {
  test::OwnWindow own("Kelvaro Own Listed");
  std::vector<desktop::WindowInfo> windows;
  const auto find = [&](std::u16string_view title) -> const desktop::WindowInfo* {
    for (const auto& w : windows) {
      if (w.title == title) return &w;
    }
    return nullptr;
  };
  for (int i = 0; i < 200; ++i) {
    windows = desktop.ListWindows();
    if (find(u"Kelvaro Own Listed")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const desktop::WindowInfo* listedA = find(u"Kelvaro Target A");
  const desktop::WindowInfo* listedB = find(u"Kelvaro Target B");
  const desktop::WindowInfo* listedOwn = find(u"Kelvaro Own Listed");
  ASSERT_NE(listedA, nullptr);
  ASSERT_NE(listedB, nullptr);
  ASSERT_NE(listedOwn, nullptr);
  EXPECT_EQ(listedA->id, a->window());
  EXPECT_EQ(listedA->className, u"KTargetA");  // the class, not the instance name
  EXPECT_EQ(listedA->instance, u"ktarget-a");
  EXPECT_FALSE(listedA->own);
  EXPECT_TRUE(listedOwn->own);
  // What the list shows finds the same window again.
  EXPECT_EQ(desktop.FindTopLevel(listedB->className, listedB->title), b->window());
  // The lookup and the match rule over the list agree, on either word of the class.
  for (const std::u16string_view name : {u"KTargetA", u"ktarget-a", u"KTarget", u"ktargeta"}) {
    const bool found = desktop.FindTopLevel(name, u"Kelvaro Target A") == a->window();
    EXPECT_EQ(desktop::Matches(*listedA, name, u"Kelvaro Target A"), found) << common::U16ToUtf8(name);
    EXPECT_EQ(found, name == u"KTargetA" || name == u"ktarget-a");
  }
}

// Pick Window and Add Keys' match line show the title a lookup matches,
// whatever encoding the program gave WM_NAME.
TEST_F(X11DesktopTest, ListsTitlesAsTheLookupReadsThem) {
  test::OwnWindow own("Kelvaro Encoded");
  desktop::WindowId window = desktop::NoWindow;
  for (int i = 0; i < 200 && window == desktop::NoWindow; ++i) {
    window = desktop.FindTopLevel(u"", u"Kelvaro Encoded");
    if (window == desktop::NoWindow) desktop.Pause(std::chrono::milliseconds(20));
  }
  ASSERT_NE(window, desktop::NoWindow);
  const struct {
    const char* encoding;
    std::string title;  // UTF-8
  } cases[] = {{"STRING", "Kelvaro caf\u00e9"},
               {"UTF8_STRING", "Kelvaro \u00dcbersicht \u2713"},
               {"COMPOUND_TEXT", "Kelvaro \u00dcbersicht \u00e9t\u00e9"},
               // Beyond Latin-1: compound text switches to ISO 8859-7 for the Greek.
               {"COMPOUND_TEXT", "Kelvaro \u039a\u03b5\u03bb\u03b2\u03ac\u03c1\u03bf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    ASSERT_TRUE(test::SetWmName(window, c.title, c.encoding));
    const std::u16string title = common::Utf8ToU16(c.title);
    EXPECT_EQ(desktop.FindTopLevel(u"", title), window);
    std::u16string listed;
    for (const desktop::WindowInfo& w : desktop.ListWindows()) {
      if (w.id == window) listed = w.title;
    }
    EXPECT_EQ(common::U16ToUtf8(listed), c.title);
  }
}

TEST(X11DesktopNoDisplay, ReportsAndSendsNothing) {
  X11Desktop desktop(":97");  // no server there
  EXPECT_FALSE(desktop.Available());
  EXPECT_NE(desktop.Diagnostic().reason.find("cannot open the X display"), std::string::npos);
  EXPECT_EQ(desktop.FindTopLevel(u"", u"Anything"), desktop::NoWindow);
  EXPECT_TRUE(desktop.ListWindows().empty());
  desktop.Raise(1);
  desktop.Focus(1);
  desktop.SendKey(0x41, false);  // must not crash
}

}  // namespace
}  // namespace kelvaro
