// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "engine/frame_handler.h"
#include "list_mirror.h"
#include "desktop/recording_desktop.h"

namespace kelvaro {
namespace {

using desktop::RecordingDesktop;
using Kind = RecordingDesktop::Kind;
using test::ListMirror;
using test::MakeMapping;

// Keeps the last level of each bar and counts the updates, so a test can also tell that no bar was
// touched at all.
class Bars : public LevelBars {
 public:
  void SetLevel(int bar, std::uint8_t level) override {
    level_[bar] = level;
    ++updates;
  }
  // -1 stands for a bar that never got a level, because 0 is a real one.
  int Level(int bar) const { return level_.count(bar) ? level_.at(bar) : -1; }
  int updates = 0;

 private:
  std::map<int, int> level_;
};

class Status : public StatusPane {
 public:
  void ShowReception(ReceptionStatus status) override { texts.push_back(status); }
  std::vector<ReceptionStatus> texts;
};

class Firings : public FireListener {
 public:
  // Keeps just the fields the tests compare; the mapping is known from its position.
  void Fired(int position, const Mapping&, std::uint8_t level, const FireResult& result) override {
    seen.push_back({position, level, result.outcome, result.keys});
  }
  struct Seen {
    int position;
    int level;
    FireOutcome outcome;
    int keys;
    // Memberwise equality, so that a whole list of firings can be compared at once.
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
};

class TriggerTest : public ::testing::Test {
 protected:
  TriggerTest() : handler(table, desktop, status, &bars) {
    // Both listeners are in place before a test adds its first mapping, so the mirror and the
    // firings list start out complete.
    table.SetObserver(&list);
    handler.SetFireListener(&firings);
  }

  // Slots that are not named go out as 0, so each call is a whole frame. A channel that must stay
  // high has to be named again in the next call, or it counts as fallen.
  void Frame(std::map<int, int> slots) {
    DmxLevels levels{};
    for (const auto& [slot, level] : slots) levels[slot] = static_cast<std::uint8_t>(level);
    handler.OnDmxFrame(levels);
  }

  MappingTable table;
  ListMirror list;
  RecordingDesktop desktop;
  Status status;
  Bars bars;
  Firings firings;
  // Declared last: members are built in declaration order, so the table, desktop, status and bars
  // it is given already exist, and it is destroyed before them.
  FrameHandler handler;
};

// With the default range of 128 to 255 a mapping fires on entering the range and not again until
// the level has been outside. Frames 1, 4 and 7 enter it (127 to 128, 127 to 128, 0 to 200);
// frames 2 and 5 merely stay inside.
TEST_F(TriggerTest, FiresOnEachRiseThroughTheThreshold) {
  table.Add(MakeMapping(3, u"", {{0x20, false}, {0x20, true}}));
  const int levels[] = {127, 128, 128, 127, 128, 255, 0, 200};
  const bool fires[] = {false, true, false, false, true, false, false, true};
  // The capitals last as long as the level stays inside, so frames 2 and 5 still show CHANNEL
  // although they type nothing.
  const char16_t* word[] = {u"Channel", u"CHANNEL", u"CHANNEL", u"Channel",
                            u"CHANNEL", u"CHANNEL", u"Channel", u"CHANNEL"};
  for (int f = 0; f < 8; ++f) {
    // Starts the key log afresh, so that the count below is this frame's alone: 2 for a press and
    // its release.
    desktop.ClearCalls();
    Frame({{3, levels[f]}});
    EXPECT_EQ(desktop.KeyLog().size(), fires[f] ? 2u : 0u) << "frame " << f;
    EXPECT_EQ(table.GetLine(0).substr(0, 7), word[f]) << "frame " << f;
    EXPECT_EQ(list.lines.at(0), table.GetLine(0));
    EXPECT_EQ(bars.Level(0), levels[f]);
  }
}

TEST_F(TriggerTest, PlaysLowEightBitsWithTenMillisecondsAfterEveryEventATapWhole) {
  table.Add(MakeMapping(0, u"", {{0x141, false}, {0x41, true}, {0x10D, false}}));
  Frame({{0, 128}});
  std::vector<std::string> seen;
  for (const auto& call : desktop.Calls()) {
    if (call.kind == Kind::Key) seen.push_back((call.keyUp ? "-" : "+") + std::to_string(call.virtualKey));
    if (call.kind == Kind::Pause) seen.push_back("pause" + std::to_string(call.milliseconds));
    if (call.kind == Kind::Find || call.kind == Kind::Focus || call.kind == Kind::Raise) seen.push_back("window");
  }
  // no window lookup without a target, no pause before the first event, one after the last; a
  // press and its own release go together (a tap), with the pauses of both after them
  EXPECT_EQ(seen, (std::vector<std::string>{"+65", "-65", "pause20", "+13", "pause10"}));
}

// One frame raises both mappings. The second window gets the focus only after the last key of the
// first sequence, so the two never mix; 49 and 50 are 0x31 and 0x32 in decimal.
TEST_F(TriggerTest, TwoMappingsOnOneChannelFireInTableOrderEachWithItsOwnFocus) {
  const auto first = desktop.AddWindow(u"cls", u"First");
  const auto second = desktop.AddWindow(u"cls", u"Second");
  table.Add(MakeMapping(7, u"First", {{0x31, false}, {0x31, true}}));
  table.Add(MakeMapping(7, u"Second", {{0x32, false}, {0x32, true}}));
  Frame({{7, 200}});
  std::vector<std::string> seen;
  for (const auto& call : desktop.Calls()) {
    if (call.kind == Kind::Focus) seen.push_back("focus" + std::to_string(call.window));
    if (call.kind == Kind::Key) seen.push_back(std::to_string(call.virtualKey) + "@" + std::to_string(call.window));
  }
  const std::string a = std::to_string(first), b = std::to_string(second);
  EXPECT_EQ(seen, (std::vector<std::string>{"focus" + a, "49@" + a, "49@" + a, "focus" + b, "50@" + b, "50@" + b}));
}

TEST_F(TriggerTest, TargetLookupUsesWhatIsGiven) {
  // A part the mapping leaves empty reaches the lookup as an empty string, not as some default.
  struct Case {
    std::u16string title, className;
    std::u16string lookedUpClass, lookedUpTitle;
  };
  const Case cases[] = {
      {u"Title", u"", u"", u"Title"},
      {u"", u"Class", u"Class", u""},
      {u"Title", u"Class", u"Class", u"Title"},
  };
  for (const Case& c : cases) {
    desktop.ClearCalls();
    // Leaves this case's mapping as the only one on channel 1, so the first recorded call is its
    // own lookup.
    table.RemoveAll();
    desktop.AddWindow(c.lookedUpClass, c.lookedUpTitle);
    table.Add(MakeMapping(1, c.title, {{0x41, false}}, c.className));
    Frame({{1, 255}});
    // Find, Raise, Focus and at least one key. It has to be an assert, since the indexes below
    // would run past the end of a shorter list.
    ASSERT_GE(desktop.Calls().size(), 4u);
    EXPECT_EQ(desktop.Calls()[0].kind, Kind::Find);
    EXPECT_EQ(desktop.Calls()[0].className, c.lookedUpClass);
    EXPECT_EQ(desktop.Calls()[0].title, c.lookedUpTitle);
    EXPECT_EQ(desktop.Calls()[1].kind, Kind::Raise);
    EXPECT_EQ(desktop.Calls()[2].kind, Kind::Focus);
    EXPECT_EQ(desktop.KeyLog(), (std::vector<std::string>{"+41"}));
    Frame({{1, 0}});
  }
}

TEST_F(TriggerTest, MissingTargetSendsNothingButDisarmsAndMarks) {
  table.Add(MakeMapping(2, u"Nowhere", {{0x41, false}, {0x41, true}}));
  Frame({{2, 130}});
  EXPECT_TRUE(desktop.KeyLog().empty());
  EXPECT_EQ(table.at(0).state, TriggerState::Fired);
  EXPECT_EQ(table.GetLine(0).substr(0, 7), u"CHANNEL");
  // The window appears, but the mapping waits for the level to fall first.
  desktop.AddWindow(u"", u"Nowhere");
  Frame({{2, 130}});
  EXPECT_TRUE(desktop.KeyLog().empty());
  Frame({{2, 10}});
  Frame({{2, 130}});
  EXPECT_EQ(desktop.KeyLog().size(), 2u);
}

TEST_F(TriggerTest, MappingWithoutEventsStillFocusesItsWindow) {
  const auto window = desktop.AddWindow(u"", u"Target");
  // No keys are given, so the key count is 0; the firing still does its window part and marks the
  // line.
  table.Add(MakeMapping(4, u"Target"));
  Frame({{4, 128}});
  EXPECT_EQ(desktop.Focused(), window);
  EXPECT_TRUE(desktop.KeyLog().empty());
  EXPECT_EQ(table.GetLine(0).substr(0, 7), u"CHANNEL");
}

TEST_F(TriggerTest, FocusThatNeverArrivesTypesNothingAndDisarms) {
  const auto front = desktop.AddWindow(u"", u"Mail");
  desktop.AddWindow(u"", u"Slides");
  desktop.SetFocused(front);
  desktop.refuseFocus = true;
  table.Add(MakeMapping(5, u"Slides", {{0x22, false}, {0x22, true}}));
  Frame({{5, 255}});
  EXPECT_TRUE(desktop.KeyLog().empty());  // not into the mail window in front
  EXPECT_EQ(table.at(0).state, TriggerState::Fired);
  EXPECT_EQ(table.GetLine(0).substr(0, 7), u"CHANNEL");
  EXPECT_EQ(firings.seen, (std::vector<Firings::Seen>{{0, 255, FireOutcome::NoFocus, 0}}));
  Frame({{5, 255}});  // still high: no second try
  EXPECT_EQ(firings.seen.size(), 1u);
}

TEST_F(TriggerTest, FocusLeavingMidSequenceStopsItAndReleasesWhatItPressed) {
  const auto slides = desktop.AddWindow(u"", u"Slides");
  const auto other = desktop.AddWindow(u"", u"Terminal");
  // Ctrl+A then Ctrl+B; a click elsewhere right after the A press.
  table.Add(MakeMapping(1, u"Slides",
                        {{0x11, false}, {0x41, false}, {0x41, true}, {0x42, false}, {0x42, true}, {0x11, true}}));
  int keys = 0;
  desktop.onCall = [&](const RecordingDesktop::Call& call) {
    if (call.kind == Kind::Key && ++keys == 2) desktop.SetFocused(other);
  };
  Frame({{1, 200}});
  // The tap of A goes whole; nothing after the focus left but the releases
  // of the keys still down, last pressed first.
  EXPECT_EQ(desktop.KeyLog(), (std::vector<std::string>{"+11", "+41", "-41", "-11"}));
  for (const auto& call : desktop.Calls()) {
    if (call.kind == Kind::Key && !call.keyUp) {
      EXPECT_EQ(call.window, slides);
    }
  }
  EXPECT_TRUE(desktop.HeldKeys().empty());
  EXPECT_EQ(firings.seen, (std::vector<Firings::Seen>{{0, 200, FireOutcome::CutShort, 3}}));
}

TEST_F(TriggerTest, AMappingWithoutTargetNeverTypesIntoKelvarosOwnWindow) {
  // Return into Kelvaro's own window would open its quit question.
  table.Add(MakeMapping(2, u"", {{0x0D, false}, {0x0D, true}}));
  desktop.ownWindowFocused = true;
  Frame({{2, 255}});
  EXPECT_TRUE(desktop.KeyLog().empty());
  EXPECT_EQ(table.at(0).state, TriggerState::Fired);
  EXPECT_EQ(firings.seen, (std::vector<Firings::Seen>{{0, 255, FireOutcome::OwnWindow, 0}}));
  // Focus elsewhere: the next rise types as before.
  desktop.ownWindowFocused = false;
  Frame({{2, 0}});
  Frame({{2, 255}});
  EXPECT_EQ(desktop.KeyLog(), (std::vector<std::string>{"+D", "-D"}));
}

TEST_F(TriggerTest, PressesTheDesktopDidNotDeliverMakeTheirOwnOutcome) {
  desktop.AddWindow(u"", u"Slides");
  desktop.SetFocused(desktop.AddWindow(u"", u"Terminal"));
  table.Add(MakeMapping(1, u"Slides", {{0x41, false}, {0x41, true}, {0x7C, false}, {0x7C, true}}));
  table.Add(MakeMapping(2, u"", {{0x42, false}, {0x42, true}}));
  desktop.undeliverable = {0x7C};
  // One undelivered press left over from outside a sequence counts for none.
  desktop.SendKey(0x7C, false);
  desktop.SendKey(0x7C, true);
  Frame({{2, 255}});
  Frame({{1, 255}, {2, 255}});
  // The count is what was delivered: the refused press's release counts for none either.
  EXPECT_EQ(firings.seen, (std::vector<Firings::Seen>{{1, 255, FireOutcome::Typed, 2},
                                                       {0, 255, FireOutcome::NotDelivered, 2}}));
  // Focus lost as well: the keys that did not arrive still say so.
  desktop.undeliverable = {0x41};
  desktop.onCall = [&](const RecordingDesktop::Call& call) {
    if (call.kind == Kind::Key && !call.keyUp) desktop.SetFocused(desktop::NoWindow);
  };
  Frame({{1, 0}});
  Frame({{1, 255}});
  EXPECT_EQ(firings.seen.back(), (Firings::Seen{0, 255, FireOutcome::NotDelivered, 0}));
}

// A desktop that sends a cue's first key event along with the focus, as one
// that does both in one request to its window system.
class FirstKeyAlongDesktop : public RecordingDesktop {
 protected:
  desktop::TargetFocus DoFocusTopLevel(std::u16string_view className, std::u16string_view title,
                                       const desktop::KeyEvent* first) override {
    desktop::TargetFocus found = Desktop::DoFocusTopLevel(className, title, first);
    if (found.focused && first && FocusInside(found.window)) {
      BeginEvent();
      if (first->tap) {
        InjectTap(first->virtualKey);
      } else {
        InjectKey(first->virtualKey, first->keyUp);
      }
      found.firstSent = true;
      found.first = EventSent();
    }
    return found;
  }
};

TEST(FirstKeySentWithTheFocus, TheRestFollowsItOnceAndItCountsAsTheSequencesOwn) {
  const struct {
    const char* what;
    std::vector<std::pair<int, bool>> keys;
    bool focusLeavesAfterFirst;
    std::vector<std::string> log;
    FireOutcome outcome;
    int delivered;
  } cases[] = {
      {"focus kept", {{0x41, false}, {0x41, true}, {0x42, false}, {0x42, true}}, false,
       {"+41", "-41", "+42", "-42"}, FireOutcome::Typed, 4},
      // The first press went along: cut short, it is still released.
      {"focus lost after the first", {{0x11, false}, {0x41, false}, {0x41, true}, {0x11, true}}, true,
       {"+11", "-11"}, FireOutcome::CutShort, 1},
      // The first tap went along and did not arrive: it counts for this cue.
      {"first undelivered", {{0x7C, false}, {0x7C, true}, {0x41, false}, {0x41, true}}, false,
       {"+7C", "-7C", "+41", "-41"}, FireOutcome::NotDelivered, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FirstKeyAlongDesktop desktop;
    const auto slides = desktop.AddWindow(u"", u"Slides");
    const auto other = desktop.AddWindow(u"", u"Terminal");
    desktop.SetFocused(other);
    desktop.undeliverable = {0x7C};
    // An undelivered press from before the firing counts for none.
    desktop.SendKey(0x7C, false);
    desktop.SendKey(0x7C, true);
    desktop.ClearCalls();
    if (c.focusLeavesAfterFirst) {
      desktop.onCall = [&](const RecordingDesktop::Call& call) {
        if (call.kind == Kind::Key) desktop.SetFocused(other);
      };
    }
    const auto mapping = MakeMapping(1, u"Slides", c.keys);
    const FireResult result = Fire(desktop, *mapping);
    EXPECT_EQ(desktop.KeyLog(), c.log);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.keys, c.delivered);
    EXPECT_TRUE(desktop.HeldKeys().empty());
    // Every press into the cue's window, and 10 ms after every event played.
    long long paused = 0;
    for (const auto& call : desktop.Calls()) {
      if (call.kind == Kind::Key && !call.keyUp) {
        EXPECT_EQ(call.window, slides);
      }
      if (call.kind == Kind::Pause) paused += call.milliseconds;
    }
    EXPECT_EQ(paused, c.focusLeavesAfterFirst ? 10 : 10 * static_cast<long long>(c.keys.size()));
  }
}

// A desktop that stops answering after a number of key events (a compositor
// or GNOME Shell stopped in the middle of a cue), and whose Focus can take its time.
class StoppingDesktop : public RecordingDesktop {
 public:
  int answeredKeys = 1000;
  std::chrono::milliseconds focusTakes{0};
  // The release of this key is taken only after releaseTakes (a compositor
  // that stops between a press and its release).
  int slowRelease = -1;
  std::chrono::milliseconds releaseTakes{0};

 protected:
  bool DoFocus(desktop::WindowId window) override {
    std::this_thread::sleep_for(focusTakes);
    return RecordingDesktop::DoFocus(window);
  }
  void InjectKey(std::uint8_t virtualKey, bool keyUp) override {
    if (answeredKeys-- <= 0) silent = true;
    if (keyUp && virtualKey == slowRelease) std::this_thread::sleep_for(releaseTakes);
    RecordingDesktop::InjectKey(virtualKey, keyUp);
  }
};

TEST(FireOutcomes, TellWhatTheDesktopDidAndTheCountIsWhatWasDelivered) {
  using desktop::WindowId;
  const struct {
    const char* what;
    std::vector<std::pair<int, bool>> keys;
    std::function<void(StoppingDesktop&, WindowId slides)> scene;
    const char16_t* title;
    std::vector<std::string> log;
    FireOutcome outcome;
    int delivered;
    bool late, releaseLate;
  } cases[] = {
      {"Kelvaro's own window named", {{0x0D, false}, {0x0D, true}},
       [](StoppingDesktop& d, WindowId slides) { d.own = {slides}; }, u"Slides", {}, FireOutcome::OwnWindow, 0, false, false},
      {"no window named, Kelvaro's own focused", {{0x0D, false}, {0x0D, true}},
       [](StoppingDesktop& d, WindowId) { d.ownWindowFocused = true; }, u"", {}, FireOutcome::OwnWindow, 0, false, false},
      {"the desktop silent from the start", {{0x41, false}, {0x41, true}},
       [](StoppingDesktop& d, WindowId) { d.silent = true; }, u"Slides", {}, FireOutcome::NoAnswer, 0, false, false},
      // Shift and a tap of A went out, then the press of B is not answered:
      // B and Shift still go up, and B does not count.
      {"the desktop stops in the middle", {{0x10, false}, {0x41, false}, {0x41, true}, {0x42, false}, {0x10, true}},
       [](StoppingDesktop& d, WindowId) { d.answeredKeys = 3; }, u"Slides", {"+10", "+41", "-41", "+42", "-42", "-10"},
       FireOutcome::NoAnswer, 3, false, false},
      {"a slow desktop", {{0x41, false}, {0x41, true}},
       [](StoppingDesktop& d, WindowId) { d.focusTakes = std::chrono::milliseconds(300); }, u"Slides",
       {"+41", "-41"}, FireOutcome::Typed, 2, true, false},
      // Shift held while the desktop stops before taking its release: the
      // target may repeat it meanwhile, and the log says so.
      {"the release of a held key taken late", {{0x10, false}, {0x41, false}, {0x41, true}, {0x10, true}},
       [](StoppingDesktop& d, WindowId) {
         d.slowRelease = 0x10;
         d.releaseTakes = std::chrono::milliseconds(400);
       },
       u"Slides", {"+10", "+41", "-41", "-10"}, FireOutcome::Typed, 4, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoppingDesktop desktop;
    const WindowId slides = desktop.AddWindow(u"", u"Slides");
    c.scene(desktop, slides);
    const auto mapping = MakeMapping(1, c.title, c.keys);
    const FireResult result = Fire(desktop, *mapping);
    EXPECT_EQ(desktop.KeyLog(), c.log);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.keys, c.delivered);
    EXPECT_TRUE(desktop.HeldKeys().empty());
    // Kelvaro's own window is never raised or focused either.
    if (c.outcome == FireOutcome::OwnWindow) {
      for (const auto& call : desktop.Calls()) EXPECT_NE(call.kind, Kind::Focus);
    }
    // Only the slow ones are late, by about what the desktop took.
    EXPECT_EQ(result.late.has_value(), c.late);
    if (result.late) {
      EXPECT_GE(*result.late, std::chrono::milliseconds(250));
    }
    EXPECT_EQ(result.releaseLate.has_value(), c.releaseLate);
    if (result.releaseLate) {
      // The 400 ms the release took, less the 30 ms of pauses the sequence
      // means between them (which the recording desktop does not wait).
      EXPECT_GE(*result.releaseLate, std::chrono::milliseconds(370));
    }
  }
}

TEST_F(TriggerTest, KeysHeldOnPurposeStayHeldUntilReleasedAtTheEnd) {
  // No target: the focus is whatever it is, and never checked.
  table.Add(MakeMapping(0, u"", {{0x10, false}, {0x41, false}, {0x41, true}}));
  Frame({{0, 200}});
  EXPECT_EQ(desktop.KeyLog(), (std::vector<std::string>{"+10", "+41", "-41"}));
  EXPECT_EQ(desktop.HeldKeys(), std::vector<std::uint8_t>{0x10});
  EXPECT_EQ(firings.seen, (std::vector<Firings::Seen>{{0, 200, FireOutcome::Typed, 3}}));
  desktop.ClearCalls();
  // Sends the missing release and empties the list of held keys.
  desktop.ReleaseHeldKeys();
  EXPECT_EQ(desktop.KeyLog(), (std::vector<std::string>{"-10"}));
  EXPECT_TRUE(desktop.HeldKeys().empty());
}

TEST_F(TriggerTest, NewMappingAlreadyHighFiresOnTheFirstFrame) {
  // The table is still empty here, so the mapping never sees a rise. It starts armed, and being
  // inside its range is enough for it to fire.
  Frame({{9, 200}});
  table.Add(MakeMapping(9, u"", {{0x20, false}}));
  Frame({{9, 200}});
  EXPECT_EQ(desktop.KeyLog(), (std::vector<std::string>{"+20"}));
}

TEST_F(TriggerTest, StatusTextsAlternateAndStopFreezesEverything) {
  table.Add(MakeMapping(0, u"", {{0x20, false}}));
  Frame({{0, 10}});
  Frame({{0, 20}});
  Frame({{0, 30}});
  EXPECT_EQ(status.texts, (std::vector<ReceptionStatus>{ReceptionStatus::Receiving, ReceptionStatus::ReceivingSteady,
                                                        ReceptionStatus::Receiving}));
  EXPECT_EQ(handler.frameLevels[0], 30);

  handler.receivingEnabled = false;
  status.texts.clear();
  const int updates = bars.updates;
  Frame({{0, 255}});  // rose and fell while stopped: never fires
  Frame({{0, 0}});
  EXPECT_EQ(status.texts, (std::vector<ReceptionStatus>{ReceptionStatus::Stopped, ReceptionStatus::Stopped}));
  EXPECT_EQ(handler.frameLevels[0], 30);
  EXPECT_EQ(bars.updates, updates);
  EXPECT_EQ(table.at(0).state, TriggerState::Armed);
  EXPECT_TRUE(desktop.KeyLog().empty());

  // The blink is not reset by stopping: the next text follows the last one shown.
  handler.receivingEnabled = true;
  status.texts.clear();
  Frame({{0, 0}});
  EXPECT_EQ(status.texts, (std::vector<ReceptionStatus>{ReceptionStatus::ReceivingSteady}));
}

// Bars go by table position, not by channel: channel 500 sits at position 2, so its level shows on
// bar 2, while bar 3 has no mapping and is never set.
TEST_F(TriggerTest, OnlyBarsOfUsedPositionsMoveAndSlotsBeyondTheFrameReadZero) {
  table.Add(MakeMapping(0));
  table.Add(MakeMapping(1));
  table.Add(MakeMapping(500));
  Frame({{0, 11}, {1, 22}, {500, 0}});
  EXPECT_EQ(bars.Level(0), 11);
  EXPECT_EQ(bars.Level(1), 22);
  EXPECT_EQ(bars.Level(2), 0);
  EXPECT_EQ(bars.Level(3), -1);
  table.RemoveAt(2);
  Frame({{0, 1}, {1, 2}});
  EXPECT_EQ(bars.Level(2), 0);  // the bar of the freed position keeps its last level
}

// Level ranges and settle times, driven by frames and settle-timer calls at
// chosen times.
struct RangeSpec {
  // Both ends belong to the range: with 26-76, levels 26 and 76 fire while 25 and 77 are outside.
  int from, to, settleMs;
};
enum class At { Frame, Timer, SourceLost };
struct Step {
  At what;
  int ms;         // arrival of the frame, or the timer's time
  int level = 0;  // Frame only: the level of channel 5
};
// A firing: which mapping, at which level, and at the time of which step.
struct Fire {
  int position, level, ms;
  bool operator==(const Fire&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Fire& f) {
  return out << "{" << f.position << ", " << f.level << ", at " << f.ms << "}";
}
struct RangeCase {
  const char* name;
  std::vector<RangeSpec> mappings;
  std::vector<Step> steps;
  std::vector<Fire> fires;
};

Step F(int ms, int level) { return {At::Frame, ms, level}; }
Step T(int ms) { return {At::Timer, ms}; }
// The time is there for the reader of the case; OnSourceLost takes none.
Step Lost(int ms) { return {At::SourceLost, ms}; }

TEST_F(TriggerTest, LevelRangesFireOnEntryAfterTheirSettleTime) {
  const RangeCase cases[] = {
      {"enter from below, leave, enter again",
       {{26, 76, 0}},
       {F(0, 0), F(10, 20), F(20, 40), F(30, 76), F(40, 77), F(50, 76), F(60, 25), F(70, 26)},
       {{0, 40, 20}, {0, 76, 50}, {0, 26, 70}}},
      {"enter from above",
       {{26, 76, 0}},
       {F(0, 255), F(10, 100), F(20, 60), F(30, 255), F(40, 30)},
       {{0, 60, 20}, {0, 30, 40}}},
      {"a range without 0 is armed at load, like the default one",
       {{26, 76, 0}, {128, 255, 0}},
       {F(0, 50)},
       {{0, 50, 0}}},
      {"three cues on one fader, in table order",
       {{20, 40, 0}, {100, 150, 0}, {200, 255, 0}},
       {F(0, 0), F(10, 30), F(20, 120), F(30, 255), F(40, 254), F(50, 30)},
       {{0, 30, 10}, {1, 120, 20}, {2, 255, 30}, {0, 30, 50}}},
      {"overlapping ranges both fire",
       {{0, 255, 0}, {100, 150, 0}, {128, 255, 0}},
       {F(0, 0), F(10, 140)},
       {{1, 140, 10}, {2, 140, 10}}},
      {"a sweep with settle times fires only where it stops",
       {{20, 40, 300}, {60, 80, 300}, {200, 255, 300}},
       {F(0, 0), F(100, 30), F(200, 70), F(300, 90), F(400, 220), T(500), T(699), F(700, 230), T(710)},
       {{2, 220, 700}}},
      {"a stop inside the range fires with no further frame",
       {{20, 40, 300}},
       {F(0, 0), F(1000, 30), T(1299), T(1300), T(5000)},
       {{0, 30, 1300}}},
      {"the firing tells the latest level inside the range, not the one on entry",
       {{20, 40, 300}},
       {F(0, 0), F(1000, 21), F(1100, 33), F(1200, 38), T(1300)},
       {{0, 38, 1300}}},
      {"a frame after the settle end fires before it is looked at",
       {{20, 40, 300}},
       {F(0, 0), F(1000, 30), F(1400, 0), F(1500, 35)},
       {{0, 30, 1400}}},
      {"leaving and coming back restarts the settle time",
       {{20, 40, 300}},
       {F(0, 0), F(1000, 30), F(1200, 50), F(1250, 30), T(1300), T(1549), T(1550)},
       {{0, 30, 1550}}},
      {"a range holding 0 waits for a level outside it",
       {{0, 10, 0}},
       {F(0, 0), F(10, 0), F(20, 5), F(30, 50), F(40, 0)},
       {{0, 0, 40}}},
      {"a lost source makes a range holding 0 wait again",
       {{0, 10, 0}, {0, 10, 200}},
       {F(0, 50), F(10, 9), F(20, 50), Lost(30), F(5000, 0), T(5300), F(6000, 60), F(6010, 0), T(6210)},
       {{0, 9, 10}, {0, 0, 6010}, {1, 0, 6210}}},
      {"a lost source ends the settle time under way: the next frame starts it afresh",
       {{20, 40, 300}},
       {F(0, 0), F(1000, 30), Lost(1100), F(1400, 35), T(1699), T(1700)},
       {{0, 35, 1700}}},
  };
  using Clock = TriggerClock;
  const Clock::time_point start = Clock::now();
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    table.RemoveAll();
    firings.seen.clear();
    for (const RangeSpec& spec : c.mappings) {
      auto record = MakeMapping(5, u"", {{0x20, false}, {0x20, true}});
      record->levelFrom = static_cast<std::uint8_t>(spec.from);
      record->levelTo = static_cast<std::uint8_t>(spec.to);
      record->settleMs = spec.settleMs;
      table.Add(std::move(record));
    }
    std::vector<Fire> fired;
    for (const Step& step : c.steps) {
      const Clock::time_point at = start + std::chrono::milliseconds(step.ms);
      if (step.what == At::Frame) {
        DmxLevels levels{};
        levels[5] = static_cast<std::uint8_t>(step.level);
        handler.OnDmxFrame(levels, at);
      } else if (step.what == At::Timer) {
        handler.OnSettleTime(at);
      } else {
        handler.OnSourceLost();
      }
      for (std::size_t k = fired.size(); k < firings.seen.size(); ++k) {
        fired.push_back({firings.seen[k].position, firings.seen[k].level, step.ms});
      }
    }
    EXPECT_EQ(fired, c.fires);
  }
}

TEST_F(TriggerTest, SettleEndIsReportedAndEndsWhenReceptionStops) {
  auto record = MakeMapping(5, u"", {{0x20, false}});
  record->levelFrom = 20;
  record->levelTo = 40;
  record->settleMs = 250;
  table.Add(std::move(record));
  const auto start = TriggerClock::now();
  // The zero time point means that no settle time is running.
  EXPECT_EQ(handler.NextSettle(), TriggerClock::time_point{});
  DmxLevels levels{};
  levels[5] = 30;
  handler.OnDmxFrame(levels, start);
  EXPECT_EQ(handler.NextSettle(), start + std::chrono::milliseconds(250));
  // Entering the range does not mark the line; that waits for the firing.
  EXPECT_EQ(table.GetLine(0).substr(0, 7), u"Channel");

  // Stopped: the settle time ends without a firing, even when it has passed.
  handler.receivingEnabled = false;
  handler.OnSettleTime(start + std::chrono::seconds(1));
  EXPECT_EQ(handler.NextSettle(), TriggerClock::time_point{});
  EXPECT_TRUE(firings.seen.empty());

  // Back on: the level is still inside and the mapping still armed, so the
  // next frame starts a settle time again, which ends in a firing.
  handler.receivingEnabled = true;
  handler.OnDmxFrame(levels, start + std::chrono::seconds(2));
  // The new settle time starts at 2000 ms, so 2250 is the first moment at which it can fire.
  handler.OnSettleTime(start + std::chrono::milliseconds(2250));
  ASSERT_EQ(firings.seen.size(), 1u);
  EXPECT_EQ(table.GetLine(0).substr(0, 7), u"CHANNEL");
  EXPECT_EQ(list.lines.at(0), table.GetLine(0));
  EXPECT_EQ(desktop.KeyLog(), (std::vector<std::string>{"+20"}));
}

// The window's settle timer is aimed at NextSettle(): it must be the earliest
// end under way, whatever the table order, or a short settle time fires late.
TEST_F(TriggerTest, TheNextSettleEndIsTheEarliestOfThoseUnderWay) {
  for (const int settleMs : {400, 100, 250}) {
    auto record = MakeMapping(5, u"", {{0x20, false}});
    SetTrigger(*record, 20, 40, settleMs);
    table.Add(std::move(record));
  }
  const auto start = TriggerClock::now();
  const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
  DmxLevels levels{};
  levels[5] = 30;
  handler.OnDmxFrame(levels, start);
  EXPECT_EQ(handler.NextSettle(), at(100));
  handler.OnSettleTime(at(100));
  EXPECT_EQ(handler.NextSettle(), at(250));
  handler.OnDmxFrame(levels, at(200));  // a frame between two ends
  EXPECT_EQ(handler.NextSettle(), at(250));
  handler.OnSettleTime(at(250));
  EXPECT_EQ(handler.NextSettle(), at(400));
  handler.OnSettleTime(at(400));
  EXPECT_EQ(handler.NextSettle(), TriggerClock::time_point{});
  std::vector<int> order;
  for (const auto& seen : firings.seen) order.push_back(seen.position);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));
}

}  // namespace
}  // namespace kelvaro
