// Key injection and window lookup on a real wlroots compositor: a headless sway
// that tests/desktop/wlroots/with-sway.sh starts once for this whole binary (ctest runs
// it that way), with foot terminals as the target windows.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foot_target.h"
#include "desktop/desktop_choice.h"
#include "common/text_utf.h"
#include "desktop/wlroots/wlroots_desktop.h"

namespace kelvaro {
namespace {

using desktop::NoWindow;
using desktop::WindowId;
using desktop::WlrootsDesktop;
using test::FootTarget;

// One key event: virtual-key code and press (false) or release (true).
using Event = std::pair<std::uint8_t, bool>;

std::vector<Event> Tap(std::uint8_t vk) { return {{vk, false}, {vk, true}}; }

std::vector<Event> Letters(const std::string& text) {
  std::vector<Event> events;
  for (char c : text) {
    const auto vk = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const Event& e : Tap(vk)) events.push_back(e);
  }
  return events;
}

// The program's shared desktop (one virtual keyboard for the whole run, as in
// the program) and two targets: A with foot's own app id, B with its own.
class SwaySession : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr)
        << "run this through tests/desktop/wlroots/with-sway.sh (ctest does)";
    desktop = std::make_unique<WlrootsDesktop>();
    ASSERT_TRUE(desktop->Available()) << desktop->Diagnostic();
    a = std::make_unique<FootTarget>("Kelvaro Wayland A");
    b = std::make_unique<FootTarget>("Kelvaro Wayland B", "kelvaro-b");
    ASSERT_TRUE(a->WaitReady(*desktop)) << "foot A did not come up";
    ASSERT_TRUE(b->WaitReady(*desktop)) << "foot B did not come up";
  }
  void TearDown() override {
    a.reset();
    b.reset();
    desktop.reset();
  }
  static std::unique_ptr<WlrootsDesktop> desktop;
  static std::unique_ptr<FootTarget> a, b;
};

std::unique_ptr<WlrootsDesktop> SwaySession::desktop;
std::unique_ptr<FootTarget> SwaySession::a, SwaySession::b;

class WlrootsDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SwaySession::desktop && SwaySession::a && SwaySession::b) << "the session did not start";
    a().Received();
    b().Received();
    before_ = {a().Received(), b().Received()};
  }
  WlrootsDesktop& desktop() { return *SwaySession::desktop; }
  FootTarget& a() { return *SwaySession::a; }
  FootTarget& b() { return *SwaySession::b; }
  // What each target got since the test began.
  std::string NewIn(FootTarget& t) {
    const std::string all = t.Received();
    const std::string& start = &t == &a() ? before_.first : before_.second;
    return all.substr(start.size());
  }
  std::string WaitNewIn(FootTarget& t, std::size_t count) {
    const std::string& start = &t == &a() ? before_.first : before_.second;
    return t.WaitReceived(start.size() + count).substr(start.size());
  }
  // As the engine plays a cue: find, raise, confirm the focus, then each key
  // with the focus checked before it.
  bool Cue(std::u16string className, std::u16string title, const std::vector<Event>& events) {
    const WindowId window = desktop().FindTopLevel(className, title);
    if (window == NoWindow) return false;
    desktop().Raise(window);
    if (!desktop().Focus(window)) return false;
    for (const auto& [vk, up] : events) {
      if (!desktop().FocusInside(window)) return false;
      desktop().SendKey(vk, up);
    }
    return true;
  }
  // Puts the focus on `t`, the window that must receive nothing next.
  void FocusOn(FootTarget& t) { ASSERT_TRUE(desktop().Focus(t.window())); }

  std::pair<std::string, std::string> before_;
};

TEST_F(WlrootsDesktopTest, FindsByWholeTitleAndAppIdAndTypesIntoThatWindowOnly) {
  const struct {
    std::u16string className, title;
    bool toB;  // else A; the other one is focused first and must get nothing
  } cases[] = {
      {u"", u"Kelvaro Wayland A", false},
      {u"kelvaro-b", u"", true},
      {u"foot", u"Kelvaro Wayland A", false},
      {u"kelvaro-b", u"Kelvaro Wayland B", true},
  };
  std::string toA, toB;
  char letter = 'a';
  for (const auto& c : cases) {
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

TEST_F(WlrootsDesktopTest, TellsWhenTheFocusIsInAWindowWithKelvarosAppId) {
  // A stand-in for Kelvaro's own window: the app id the program gives its windows.
  FootTarget own("Kelvaro Own Stand-in", desktop::Desktop::kOwnAppId);
  ASSERT_TRUE(own.WaitReady(desktop()));
  ASSERT_TRUE(desktop().Focus(own.window()));
  EXPECT_TRUE(desktop().OwnWindowFocused());
  FocusOn(a());
  EXPECT_FALSE(desktop().OwnWindowFocused());
}

TEST_F(WlrootsDesktopTest, WholeTitleAndAppIdMustMatch) {
  EXPECT_EQ(desktop().FindTopLevel(u"", u"Kelvaro Wayland"), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"", u"Kelvaro Wayland A "), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"kelvaro", u""), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"kelvaro-b", u"Kelvaro Wayland A"), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"", u"Kelvaro Wayland A"), a().window());
  EXPECT_EQ(desktop().FindTopLevel(u"kelvaro-b", u""), b().window());
}

TEST_F(WlrootsDesktopTest, CuesInTurnLandEachInItsOwnWindow) {
  // Back and forth with no pause between cues: a key racing ahead of the
  // activation would land in the window the previous cue used.
  for (const std::string text : {"one", "two", "three", "four"}) {
    const bool toB = text == "two" || text == "four";
    ASSERT_TRUE(Cue({}, toB ? u"Kelvaro Wayland B" : u"Kelvaro Wayland A", Letters(text)));
  }
  EXPECT_EQ(WaitNewIn(a(), 8), "onethree");
  EXPECT_EQ(WaitNewIn(b(), 7), "twofour");
}

TEST_F(WlrootsDesktopTest, KeysArriveAsTheirCharactersOrSequences) {
  const struct {
    const char* what;
    std::vector<Event> events;
    std::string bytes;
  } cases[] = {
      {"letters and digits", Letters("az09"), "az09"},
      {"keypad digits and signs", {{0x60, false}, {0x60, true}, {0x65, false}, {0x65, true}, {0x69, false},
                                   {0x69, true}, {0x6B, false}, {0x6B, true}}, "059+"},
      {"Shift+letter and Shift+digit", {{0x10, false}, {0x41, false}, {0x41, true}, {0x31, false}, {0x31, true},
                                        {0x10, true}, {0x41, false}, {0x41, true}}, "A!a"},
      {"left Shift", {{0xA0, false}, {0x5A, false}, {0x5A, true}, {0xA0, true}}, "Z"},
      {"Ctrl+B", {{0x11, false}, {0x42, false}, {0x42, true}, {0x11, true}}, "\x02"},
      {"F13", Tap(0x7C), "\x1b[1;2P"},
      {"Enter, Tab, Backspace", {{0x0D, false}, {0x0D, true}, {0x09, false}, {0x09, true}, {0x08, false},
                                 {0x08, true}}, "\n\t\x7f"},  // the tty turns CR into NL
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FocusOn(b());
    const std::string start = a().Received();
    ASSERT_TRUE(Cue({}, u"Kelvaro Wayland A", c.events));
    EXPECT_EQ(a().WaitReceived(start.size() + c.bytes.size()).substr(start.size()), c.bytes);
  }
  EXPECT_EQ(NewIn(b()), "");
}

TEST_F(WlrootsDesktopTest, ReleasingHeldKeysClearsTheModifiers) {
  FocusOn(a());
  desktop().SendKey(0x10, false);  // Shift down, never released by the cue
  desktop().SendKey(0x41, false);
  desktop().SendKey(0x41, true);
  EXPECT_EQ(desktop().HeldKeys(), std::vector<std::uint8_t>{0x10});
  desktop().ReleaseHeldKeys();
  ASSERT_TRUE(Cue({}, u"Kelvaro Wayland A", Letters("a")));
  EXPECT_EQ(WaitNewIn(a(), 2), "Aa");
}

TEST_F(WlrootsDesktopTest, FocusIsConfirmedForTheRightWindowAndLostWhenAnotherIsActivated) {
  ASSERT_TRUE(desktop().Focus(a().window()));
  EXPECT_EQ(desktop().ActiveWindow(), a().window());
  EXPECT_TRUE(desktop().FocusInside(a().window()));
  EXPECT_FALSE(desktop().FocusInside(b().window()));
  // Someone else (here sway's own command) activates B.
  ASSERT_EQ(std::system("swaymsg -q '[title=\"^Kelvaro Wayland B$\"] focus'"), 0);
  EXPECT_FALSE(desktop().FocusInside(a().window()));
  EXPECT_TRUE(desktop().FocusInside(b().window()));
}

TEST_F(WlrootsDesktopTest, MissingOrClosedWindowIsNotFoundNotFocusedAndGetsNothing) {
  FocusOn(b());
  EXPECT_EQ(desktop().FindTopLevel(u"", u"No Such Window"), NoWindow);
  EXPECT_FALSE(Cue({}, u"No Such Window", Letters("lost")));
  EXPECT_FALSE(desktop().Focus(NoWindow));

  WindowId closed = NoWindow;
  {
    FootTarget c("Kelvaro Wayland C");
    ASSERT_TRUE(c.WaitReady(desktop()));
    closed = c.window();
    ASSERT_TRUE(desktop().Focus(closed));
    c.Close();
    for (int i = 0; i < 250 && desktop().FindTopLevel(u"", u"Kelvaro Wayland C") != NoWindow; ++i) {
      desktop().Pause(std::chrono::milliseconds(20));
    }
  }
  EXPECT_EQ(desktop().FindTopLevel(u"", u"Kelvaro Wayland C"), NoWindow);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(desktop().Focus(closed));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50)) << "no waiting for a window that is gone";
  EXPECT_FALSE(desktop().FocusInside(closed));

  // A new window with the same title gets an id of its own.
  FootTarget again("Kelvaro Wayland C");
  ASSERT_TRUE(again.WaitReady(desktop()));
  EXPECT_NE(again.window(), closed);
  desktop().Pause(std::chrono::milliseconds(100));
  EXPECT_EQ(NewIn(a()), "");
  EXPECT_EQ(NewIn(b()), "");
}

// A window that closes while Focus waits for it: the wait ends when the close
// is read, not at the bound (a window that is gone never takes the focus).
TEST_F(WlrootsDesktopTest, FocusGivesUpAtOnceWhenTheWindowCloses) {
  FocusOn(b());
  FootTarget d("Kelvaro Wayland D");
  ASSERT_TRUE(d.WaitReady(desktop()));
  const WindowId window = d.window();
  FocusOn(b());
  d.Close();  // gone at the compositor; this client has not read that yet
  const auto bound = desktop().focusWait;
  desktop().focusWait = std::chrono::seconds(20);
  const auto start = std::chrono::steady_clock::now();
  const bool focused = desktop().Focus(window);
  const auto took = std::chrono::steady_clock::now() - start;
  desktop().focusWait = bound;
  EXPECT_FALSE(focused);
  EXPECT_LT(took, std::chrono::seconds(10)) << "the focus wait ran out its bound for a window that had closed";
  EXPECT_TRUE(desktop().FocusInside(b().window()));
}

// The window list with records the test writes itself, on a real connection.
class ListedDesktop : public WlrootsDesktop {
 public:
  using WaylandDesktop::AddWindow;
};

// One rule for "active": a window counts only once its description is
// complete. Before that its title and app id may still be missing, so it is
// neither the active window, nor Kelvaro's own, nor where the focus is.
TEST_F(WlrootsDesktopTest, AWindowNotYetDescribedIsNeverTheActiveOne) {
  ListedDesktop listed;
  ASSERT_TRUE(listed.Available()) << listed.Diagnostic();
  // No real window active: an empty workspace has the focus.
  ASSERT_EQ(std::system("swaymsg -q workspace kelvaro-empty"), 0);
  for (int i = 0; i < 100 && listed.ActiveWindow() != NoWindow; ++i) listed.Pause(std::chrono::milliseconds(20));
  ASSERT_EQ(listed.ActiveWindow(), NoWindow);

  auto record = std::make_unique<desktop::wayland::Window>();
  record->title = u"Kelvaro";
  record->appId = common::Utf8ToU16(desktop::Desktop::kOwnAppId);
  record->active = true;
  desktop::wayland::Window& w = listed.AddWindow(std::move(record));
  EXPECT_EQ(listed.ActiveWindow(), NoWindow);
  EXPECT_FALSE(listed.OwnWindowFocused());
  EXPECT_FALSE(listed.FocusInside(w.id));
  EXPECT_EQ(listed.FindTopLevel(u"", u"Kelvaro"), NoWindow);

  w.described = true;
  EXPECT_EQ(listed.ActiveWindow(), w.id);
  EXPECT_TRUE(listed.OwnWindowFocused());
  EXPECT_TRUE(listed.FocusInside(w.id));
  EXPECT_EQ(listed.FindTopLevel(u"", u"Kelvaro"), w.id);
  FocusOn(a());  // back to a real window
}

// A lost connection (the compositor's end closes) is said to the watcher of
// the descriptor (-1); the next call connects again and names the new
// descriptor, which is the one the window changes arrive on.
TEST(WlrootsConnection, ALostConnectionIsMadeAgainAndItsNewDescriptorAnnounced) {
  WlrootsDesktop desktop;
  std::vector<int> told;
  desktop.OnEventFdChange([&](int fd) { told.push_back(fd); });
  ASSERT_TRUE(desktop.Available()) << desktop.Diagnostic();
  const int first = desktop.EventFd();
  ASSERT_GE(first, 0);
  EXPECT_EQ(told, std::vector<int>{first});

  ASSERT_EQ(shutdown(first, SHUT_RDWR), 0);
  EXPECT_FALSE(desktop.ProcessEvents());
  EXPECT_EQ(desktop.EventFd(), -1);
  EXPECT_EQ(told, (std::vector<int>{first, -1}));

  // The next cue's lookup connects again.
  EXPECT_NE(desktop.FindTopLevel(u"", u"Kelvaro Wayland A"), NoWindow);
  const int again = desktop.EventFd();
  ASSERT_GE(again, 0);
  EXPECT_EQ(told, (std::vector<int>{first, -1, again}));
  EXPECT_TRUE(desktop.ProcessEvents());

  // A new window is announced on the new descriptor.
  FootTarget e("Kelvaro Wayland E");
  pollfd readable{again, POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 10000), 1);
  bool listed = false;
  for (int i = 0; i < 500 && !listed; ++i) {
    EXPECT_TRUE(desktop.ProcessEvents());
    listed = desktop.FindTopLevel(u"", u"Kelvaro Wayland E") != NoWindow;
    if (!listed) desktop.Pause(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(listed);
}

TEST(WaylandDesktopChoice, PicksWlrootsOnSway) {
  desktop::DesktopChoice choice = desktop::ChooseDesktop("auto", desktop::DesktopEnvironment::FromProcess());
  ASSERT_TRUE(choice.desktop);
  EXPECT_EQ(choice.desktop->Name(), "wlroots");
  ASSERT_FALSE(choice.notes.empty());
  EXPECT_EQ(choice.notes.back(), "kelvaro: desktop: wlroots");
  EXPECT_GE(choice.desktop->EventFd(), 0);
  EXPECT_TRUE(choice.desktop->ProcessEvents());  // the connection is there
}

}  // namespace
}  // namespace kelvaro

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kelvaro::SwaySession);
  return RUN_ALL_TESTS();
}
