// SPDX-License-Identifier: GPL-3.0-or-later
// Which keysym a target window reads for each key we send, read by a window
// of our own (tests/support/key_recorder.cpp) the way a toolkit resolves it:
// with the server's keyboard map at the moment it reads the event and the
// event's Shift and Num Lock state.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "engine/frame_trigger.h"
#include "desktop/x11/x11_desktop.h"
#include "recorder_target.h"
#include "suite_set_up.h"
#include "x11_target.h"

// After GoogleTest: Xlib's macros (None, Bool, Status) break its templates.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace kelvaro {
namespace {

using desktop::X11Desktop;
using test::RecordedKey;
using test::RecorderTarget;

using KeyEvent = std::pair<int, bool>;  // virtual key, released

RecorderTarget::Options Recorder(std::string title, std::chrono::milliseconds late = {}) {
  RecorderTarget::Options options;
  options.title = std::move(title);
  options.late = late;
  return options;
}

// Press and release of each key in turn.
std::vector<KeyEvent> Strokes(int first, int last) {
  std::vector<KeyEvent> events;
  for (int vk = first; vk <= last; ++vk) {
    events.emplace_back(vk, false);
    events.emplace_back(vk, true);
  }
  return events;
}

std::vector<std::string> Keysyms(const std::vector<RecordedKey>& keys) {
  std::vector<std::string> names;
  for (const auto& key : keys) names.push_back(key.keysym);
  return names;
}

std::vector<std::string> Names(const char* prefix, int first, int last) {
  std::vector<std::string> names;
  for (int i = first; i <= last; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

// Brings the window forward and plays the events as mappings do (10 ms
// apart, focus checked before each), as many mappings as it takes.
void Play(X11Desktop& desktop, const std::string& title, const std::vector<KeyEvent>& events) {
  for (std::size_t start = 0; start < events.size(); start += MaxKeys) {
    Mapping mapping;
    mapping.appName = common::Utf8ToU16(title);
    for (std::size_t i = start; i < events.size() && mapping.keys.size() < MaxKeys; ++i) {
      mapping.keys.push_back({events[i].first, events[i].second});
    }
    desktop::WindowId window = desktop::NoWindow;
    ASSERT_EQ(FocusTarget(desktop, mapping.appName, mapping.appClass, &window), FocusOutcome::Found);
    const PlayResult played = PlayKeys(desktop, mapping, window);
    ASSERT_EQ(played.played, EventCount(mapping));
    ASSERT_EQ(played.stop, PlayStop::Played);
  }
}

// Locks or unlocks Num Lock on the display for its lifetime, then puts it back.
class NumLock {
 public:
  explicit NumLock(bool on) : dpy_(XOpenDisplay(nullptr)) {
    if (!dpy_) return;
    mask_ = XkbKeysymToModifiers(dpy_, XK_Num_Lock);
    XkbStateRec state{};
    XkbGetState(dpy_, XkbUseCoreKbd, &state);
    wasOn_ = (state.locked_mods & mask_) != 0;
    XkbLockModifiers(dpy_, XkbUseCoreKbd, mask_, on ? mask_ : 0);
    XSync(dpy_, False);
  }
  ~NumLock() {
    if (!dpy_) return;
    XkbLockModifiers(dpy_, XkbUseCoreKbd, mask_, wasOn_ ? mask_ : 0);
    XCloseDisplay(dpy_);
  }
  NumLock(const NumLock&) = delete;
  NumLock& operator=(const NumLock&) = delete;
  // The modifier bit Num Lock sets in a key event's state; 0 when unknown.
  unsigned mask() const { return mask_; }

 private:
  Display* dpy_;
  unsigned mask_ = 0;
  bool wasOn_ = false;
};

class X11KeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setUp.Run([] {
      ASSERT_TRUE(test::HaveDisplay()) << "these tests need an X display: run them through scripts/test.sh";
      prompt = new RecorderTarget(Recorder("Kelvaro Recorder"));
      late = new RecorderTarget(Recorder("Kelvaro Late Recorder", std::chrono::milliseconds(500)));
      X11Desktop desktop;
      ASSERT_TRUE(desktop.Available()) << desktop.Diagnostic();
      ASSERT_TRUE(prompt->WaitReady(desktop)) << "the recorder window did not come up";
      ASSERT_TRUE(late->WaitReady(desktop)) << "the late recorder window did not come up";
    });
  }
  static void TearDownTestSuite() {
    delete prompt;
    delete late;
    prompt = late = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(setUp.ok()) << setUp.failures();
    ASSERT_TRUE(desktop.Available()) << desktop.Diagnostic();
    // Openbox grabs its key bindings again on every keyboard-mapping change;
    // after a burst of borrowed keycodes it takes a second or two to get to
    // an activation request (far longer on a loaded machine; the wait ends
    // when the focus arrives).
    desktop.focusWait = std::chrono::seconds(30);
  }
  // Plays the events into the window and returns the key presses it read for them.
  std::vector<RecordedKey> Typed(RecorderTarget& target, const std::string& title, const std::vector<KeyEvent>& events,
                                 std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const std::size_t before = target.Keys().size();
    std::size_t presses = 0;
    for (const auto& event : events) presses += event.second ? 0 : 1;
    Play(desktop, title, events);
    auto keys = target.WaitKeys(before + presses, limit);
    keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(std::min(before, keys.size())));
    return keys;
  }

  static test::SuiteSetUp setUp;
  static RecorderTarget* prompt;
  static RecorderTarget* late;
  X11Desktop desktop;
};

test::SuiteSetUp X11KeysTest::setUp;
RecorderTarget* X11KeysTest::prompt = nullptr;
RecorderTarget* X11KeysTest::late = nullptr;

TEST_F(X11KeysTest, KeypadDigitsTypeDigitsWhateverTheNumLockState) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "Num Lock on" : "Num Lock off");
    const NumLock numLock(on);
    ASSERT_NE(numLock.mask(), 0u) << "the keymap has no Num Lock modifier";
    const auto keys = Typed(*prompt, "Kelvaro Recorder", Strokes(0x60, 0x69));
    EXPECT_EQ(Keysyms(keys), Names("KP_", 0, 9));
    for (const auto& key : keys) EXPECT_EQ((key.state & numLock.mask()) != 0, on) << key.keysym;
  }
}

TEST_F(X11KeysTest, F13ToF24EachArriveAsThemselves) {
  EXPECT_EQ(Keysyms(Typed(*prompt, "Kelvaro Recorder", Strokes(0x7C, 0x87))), Names("F", 13, 24));
  // Held together: ten keys that each need a keycode of their own at once.
  std::vector<KeyEvent> chord;
  for (int vk = 0x7C; vk <= 0x85; ++vk) chord.emplace_back(vk, false);
  for (int vk = 0x85; vk >= 0x7C; --vk) chord.emplace_back(vk, true);
  EXPECT_EQ(Keysyms(Typed(*prompt, "Kelvaro Recorder", chord)), Names("F", 13, 22));
}

TEST_F(X11KeysTest, ALateReaderStillReadsTheKeysSent) {
  // 22 keys that all need a borrowed keycode, sent in a row; the window reads
  // each one half a second after it was sent.
  std::vector<KeyEvent> events = Strokes(0x60, 0x69);
  for (const auto& event : Strokes(0x7C, 0x87)) events.push_back(event);
  std::vector<std::string> expected = Names("KP_", 0, 9);
  for (const auto& name : Names("F", 13, 24)) expected.push_back(name);
  EXPECT_EQ(Keysyms(Typed(*late, "Kelvaro Late Recorder", events, std::chrono::seconds(60))), expected);
}

TEST_F(X11KeysTest, ModifiersApplyAsOnAKeyboard) {
  const struct {
    const char* what;
    std::vector<KeyEvent> events;
    std::string keysym;
    unsigned state;  // modifiers in the state of the last press
  } cases[] = {
      {"a alone", {{0x41, false}, {0x41, true}}, "a", 0},
      {"Shift+A", {{0x10, false}, {0x41, false}, {0x41, true}, {0x10, true}}, "A", ShiftMask},
      {"Shift+1", {{0x10, false}, {0x31, false}, {0x31, true}, {0x10, true}}, "exclam", ShiftMask},
      {"Ctrl+C", {{0x11, false}, {0x43, false}, {0x43, true}, {0x11, true}}, "c", ControlMask},
      {"Shift+Ctrl+A", {{0x10, false}, {0x11, false}, {0x41, false}, {0x41, true}, {0x11, true}, {0x10, true}}, "A",
       ShiftMask | ControlMask},
      // Borrowed keycodes carry their key on both levels: Shift changes nothing.
      {"Shift+F13", {{0x10, false}, {0x7C, false}, {0x7C, true}, {0x10, true}}, "F13", ShiftMask},
      {"Shift+keypad 5", {{0x10, false}, {0x65, false}, {0x65, true}, {0x10, true}}, "KP_5", ShiftMask},
  };
  const NumLock numLock(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto keys = Typed(*prompt, "Kelvaro Recorder", c.events);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back().keysym, c.keysym);
    EXPECT_EQ(keys.back().state & (ShiftMask | ControlMask | Mod1Mask), c.state);
  }
  // Nothing stays held after the mappings.
  EXPECT_EQ(Typed(*prompt, "Kelvaro Recorder", Strokes(0x42, 0x42)).back().state & (ShiftMask | ControlMask), 0u);
}

TEST_F(X11KeysTest, ClassNamesAreLatin1) {
  RecorderTarget::Options options = Recorder("Kelvaro Latin-1");
  options.instance = "kelvaro-na\xEFve";
  options.className = "Caf\xE9";
  RecorderTarget cafe(options);
  ASSERT_TRUE(cafe.WaitReady(desktop));
  EXPECT_EQ(desktop.FindTopLevel(u"Caf\u00E9", u""), cafe.window());
  EXPECT_EQ(desktop.FindTopLevel(u"kelvaro-na\u00EFve", u""), cafe.window());
  EXPECT_EQ(desktop.FindTopLevel(u"Caf\u00E9", u"Kelvaro Latin-1"), cafe.window());
  EXPECT_EQ(desktop.FindTopLevel(u"Cafe", u""), desktop::NoWindow);
}

// A window manager that ended without clearing its marker leaves
// _NET_SUPPORTING_WM_CHECK on the root. On a server where none runs, the
// focus must be set directly, not left to an activation nobody carries out.
TEST(X11StaleWindowManager, MarkerOfAGoneManagerIsNotTakenForOne) {
  test::PrivateXServer server;
  ASSERT_FALSE(server.display().empty()) << "could not start a private Xvfb";
  const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(server.display().c_str()), XCloseDisplay);
  ASSERT_NE(connection, nullptr);
  Display* dpy = connection.get();
  const Window root = DefaultRootWindow(dpy);
  const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  const auto make = [&] { return XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0); };
  const auto mark = [&](Window on, Window names) {
    XChangeProperty(dpy, on, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&names), 1);
  };
  const Window gone = make();
  XDestroyWindow(dpy, gone);
  const Window unmarked = make();
  const Window other = make(), pointsAway = make();
  mark(pointsAway, other);
  const Window selfMarked = make();
  mark(selfMarked, selfMarked);

  X11Desktop desktop(server.display());
  ASSERT_TRUE(desktop.Available()) << desktop.Diagnostic();
  const struct {
    const char* what;
    Window marker;
    bool runs;
  } cases[] = {
      {"names a window that is gone", gone, false},
      {"names a window without the marker", unmarked, false},
      {"names a window whose marker names another", pointsAway, false},
      {"names a window that names itself", selfMarked, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mark(root, c.marker);
    XSync(dpy, False);
    EXPECT_EQ(desktop.WindowManagerRuns(), c.runs);
  }

  // With a stale marker, Focus sets the focus itself and confirms it, instead
  // of waiting the whole focusWait for an activation nobody carries out.
  mark(root, gone);
  XSync(dpy, False);
  RecorderTarget::Options options = Recorder("Kelvaro Private");
  options.display = server.display();
  RecorderTarget target(options);
  ASSERT_TRUE(target.WaitReady(desktop));
  desktop.focusWait = std::chrono::seconds(2);
  desktop.Raise(target.window());
  EXPECT_TRUE(desktop.Focus(target.window()));
  EXPECT_EQ(desktop.FocusedWindow(), target.window());
  desktop.SendKey(0x41, false);
  desktop.SendKey(0x41, true);
  EXPECT_EQ(Keysyms(target.WaitKeys(1)), std::vector<std::string>{"a"});
}

// A switch is confirmed by the window's FocusIn, without asking the server
// again, only while no earlier activation request may still wait in the
// window manager's queue: one carried out later would take the focus away
// under the keys. Here openbox on a private server stops (a busy moment) while
// a cue asks it for A; that cue gives up. The next cue asks for B and another
// program puts the focus on B meanwhile: that FocusIn is not the manager's
// answer, so the switch waits until openbox has handled both requests.
TEST(X11WindowManagerBehind, AFocusInConfirmsASwitchOnlyWhenNoEarlierRequestWaits) {
  test::PrivateXServer server;
  ASSERT_FALSE(server.display().empty()) << "could not start a private Xvfb";
  const int manager = server.StartWindowManager();
  ASSERT_GT(manager, 0) << "could not start openbox";
  X11Desktop desktop(server.display());
  ASSERT_TRUE(desktop.Available()) << desktop.Diagnostic();
  const auto announced = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!desktop.WindowManagerRuns() && std::chrono::steady_clock::now() < announced) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(desktop.WindowManagerRuns()) << "openbox did not announce itself";
  auto options = [&](const char* title) {
    RecorderTarget::Options o = Recorder(title);
    o.display = server.display();
    return o;
  };
  RecorderTarget a(options("Kelvaro Behind A")), b(options("Kelvaro Behind B")), c(options("Kelvaro Behind C"));
  ASSERT_TRUE(a.WaitReady(desktop)) << "window A did not come up";
  ASSERT_TRUE(b.WaitReady(desktop)) << "window B did not come up";
  ASSERT_TRUE(c.WaitReady(desktop)) << "window C did not come up";
  // Each switch ends when openbox has carried it out; on a loaded machine
  // that may take long.
  desktop.focusWait = std::chrono::seconds(30);

  // A manager that keeps up: switches in turn, each window gets its own key.
  const struct {
    RecorderTarget* target;
    const char16_t* title;
    int key;
  } cues[] = {{&a, u"Kelvaro Behind A", 'A'}, {&b, u"Kelvaro Behind B", 'B'}, {&c, u"Kelvaro Behind C", 'C'},
              {&a, u"Kelvaro Behind A", 'A'}, {&b, u"Kelvaro Behind B", 'B'}, {&c, u"Kelvaro Behind C", 'C'}};
  for (const auto& cue : cues) {
    ASSERT_EQ(FocusTarget(desktop, cue.title, u""), FocusOutcome::Found);
    ASSERT_TRUE(desktop.FocusInside(cue.target->window()));
    desktop.SendKey(static_cast<std::uint8_t>(cue.key), false);
    desktop.SendKey(static_cast<std::uint8_t>(cue.key), true);
  }
  EXPECT_EQ(Keysyms(a.WaitKeys(2)), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(Keysyms(b.WaitKeys(2)), (std::vector<std::string>{"b", "b"}));
  EXPECT_EQ(Keysyms(c.WaitKeys(2)), (std::vector<std::string>{"c", "c"}));

  const std::unique_ptr<Display, int (*)(Display*)> other(XOpenDisplay(server.display().c_str()), XCloseDisplay);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(kill(manager, SIGSTOP), 0);
  desktop.focusWait = std::chrono::milliseconds(100);
  desktop.Raise(a.window());
  EXPECT_FALSE(desktop.Focus(a.window()));  // openbox has not answered: its request waits
  desktop.Raise(b.window());
  XSetInputFocus(other.get(), b.window(), RevertToParent, CurrentTime);
  XSync(other.get(), False);
  std::atomic<bool> resumed{false};
  std::thread resume([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    resumed = true;
    kill(manager, SIGCONT);
  });
  desktop.focusWait = std::chrono::seconds(30);
  const bool focused = desktop.Focus(b.window());
  const bool afterResume = resumed.load();
  resume.join();
  EXPECT_TRUE(focused);
  EXPECT_TRUE(afterResume) << "the switch was confirmed while openbox still had the request for A to carry out";
  EXPECT_TRUE(desktop.FocusInside(b.window()));
  desktop.SendKey('B', false);
  desktop.SendKey('B', true);
  EXPECT_EQ(Keysyms(b.WaitKeys(3)), (std::vector<std::string>{"b", "b", "b"}));
  EXPECT_EQ(a.Keys().size(), 2u);
}

}  // namespace
}  // namespace kelvaro
