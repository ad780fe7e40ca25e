// Key injection and window lookup on a real GNOME Shell (headless), which
// tests/desktop/gnome/with-gnome.sh starts once for this whole binary with Kelvaro's
// extension enabled, with foot terminals as the target windows. Run with
// --no-extension, only the tests named *WithoutExtension* apply
// (--gtest_filter); ctest runs both ways.
#include <gtest/gtest.h>

#include <thread>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foot_target.h"
#include "desktop/desktop_choice.h"
#include "desktop/gnome/gnome_desktop.h"
#include "common/text_utf.h"

namespace kelvaro {
namespace {

using desktop::GnomeDesktop;
using desktop::NoWindow;
using desktop::WindowId;
using test::FootTarget;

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

bool WithExtension() {
  const char* filter = std::getenv("KELVARO_GNOME_NO_EXTENSION");
  return !filter || *filter == '\0';
}

// One desktop for the run (one remote-desktop session, as in the program) and
// two targets, A with foot's app id, B with its own.
class GnomeSession : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "run this through tests/desktop/gnome/with-gnome.sh (ctest does)";
    desktop = std::make_unique<GnomeDesktop>();
    ASSERT_TRUE(desktop->Available()) << desktop->Diagnostic();
    if (!WithExtension()) return;
    a = std::make_unique<FootTarget>("Kelvaro GNOME A");
    b = std::make_unique<FootTarget>("Kelvaro GNOME B", "kelvaro-b");
    ASSERT_TRUE(a->WaitReady(*desktop)) << "foot A did not come up";
    ASSERT_TRUE(b->WaitReady(*desktop)) << "foot B did not come up";
  }
  void TearDown() override {
    a.reset();
    b.reset();
    desktop.reset();
  }
  static std::unique_ptr<GnomeDesktop> desktop;
  static std::unique_ptr<FootTarget> a, b;
};

std::unique_ptr<GnomeDesktop> GnomeSession::desktop;
std::unique_ptr<FootTarget> GnomeSession::a, GnomeSession::b;

class GnomeDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WithExtension()) GTEST_SKIP() << "the extension is off in this run";
    ASSERT_TRUE(GnomeSession::desktop && GnomeSession::a && GnomeSession::b) << "the session did not start";
    before_ = {a().Received(), b().Received()};
  }
  GnomeDesktop& desktop() { return *GnomeSession::desktop; }
  FootTarget& a() { return *GnomeSession::a; }
  FootTarget& b() { return *GnomeSession::b; }
  std::string NewIn(FootTarget& t) {
    const std::string& start = &t == &a() ? before_.first : before_.second;
    return t.Received().substr(start.size());
  }
  std::string WaitNewIn(FootTarget& t, std::size_t count) {
    const std::string& start = &t == &a() ? before_.first : before_.second;
    return t.WaitReceived(start.size() + count).substr(start.size());
  }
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
  void FocusOn(FootTarget& t) { ASSERT_TRUE(desktop().Focus(t.window())); }

  std::pair<std::string, std::string> before_;
};

TEST_F(GnomeDesktopTest, FindsByWholeTitleAndAppIdAndTypesIntoThatWindowOnly) {
  const struct {
    std::u16string className, title;
    bool toB;
  } cases[] = {
      {u"", u"Kelvaro GNOME A", false},
      {u"kelvaro-b", u"", true},
      {u"foot", u"Kelvaro GNOME A", false},
      {u"kelvaro-b", u"Kelvaro GNOME B", true},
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
  EXPECT_EQ(desktop().FindTopLevel(u"", u"Kelvaro GNOME"), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"kelvaro", u""), NoWindow);
  EXPECT_EQ(desktop().FindTopLevel(u"kelvaro-b", u"Kelvaro GNOME A"), NoWindow);
}

TEST_F(GnomeDesktopTest, CuesInTurnLandEachInItsOwnWindow) {
  for (const std::string text : {"one", "two", "three", "four"}) {
    const bool toB = text == "two" || text == "four";
    ASSERT_TRUE(Cue({}, toB ? u"Kelvaro GNOME B" : u"Kelvaro GNOME A", Letters(text)));
  }
  EXPECT_EQ(WaitNewIn(a(), 8), "onethree");
  EXPECT_EQ(WaitNewIn(b(), 7), "twofour");
}

TEST_F(GnomeDesktopTest, ASessionGnomeEndedIsReplacedAndTheCueStillArrives) {
  ASSERT_TRUE(Cue({}, u"Kelvaro GNOME A", Letters("x")));
  ASSERT_EQ(WaitNewIn(a(), 1), "x");
  // As the remote-desktop indicator's "Turn off" does.
  desktop().EndSessionForTests();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(Cue({}, u"Kelvaro GNOME A", Letters("yz")));
  EXPECT_EQ(WaitNewIn(a(), 3), "xyz");
}

TEST_F(GnomeDesktopTest, KeysArriveAsTheirCharactersOrSequences) {
  const struct {
    const char* what;
    std::vector<Event> events;
    std::string bytes;
  } cases[] = {
      {"letters and digits", Letters("az09"), "az09"},
      {"keypad digits", {{0x60, false}, {0x60, true}, {0x65, false}, {0x65, true}, {0x69, false}, {0x69, true}},
       "059"},
      {"Shift+letter", {{0x10, false}, {0x41, false}, {0x41, true}, {0x10, true}, {0x41, false}, {0x41, true}},
       "Aa"},
      {"Num Lock is put back after keypad digits", Tap(0x68), "8"},
      {"keypad digit then letter", {{0x64, false}, {0x64, true}, {0x51, false}, {0x51, true}}, "4q"},
      // GNOME's layouts have no F13 (that key is XF86Tools there): nothing
      // arrives, and the keys after it still do.
      {"F13 types nothing", {{0x7C, false}, {0x7C, true}, {0x57, false}, {0x57, true}}, "w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FocusOn(b());
    const std::string start = a().Received();
    ASSERT_TRUE(Cue({}, u"Kelvaro GNOME A", c.events));
    EXPECT_EQ(a().WaitReceived(start.size() + c.bytes.size()).substr(start.size()), c.bytes);
  }
  EXPECT_EQ(NewIn(b()), "");
}

TEST_F(GnomeDesktopTest, FocusIsConfirmedAndLostWhenAnotherWindowIsActivated) {
  ASSERT_TRUE(desktop().Focus(a().window()));
  EXPECT_TRUE(desktop().FocusInside(a().window()));
  EXPECT_FALSE(desktop().FocusInside(b().window()));
  // Someone else activates B (here a second program through the extension).
  const std::string call = "gdbus call --session -d org.kelvaro.WindowFinder1 -o /org/kelvaro/WindowFinder "
                           "-m org.kelvaro.WindowFinder1.Activate " + std::to_string(b().window()) + " 200 >/dev/null";
  ASSERT_EQ(std::system(call.c_str()), 0);
  EXPECT_FALSE(desktop().FocusInside(a().window()));
  EXPECT_TRUE(desktop().FocusInside(b().window()));
}

TEST_F(GnomeDesktopTest, MissingOrClosedWindowIsNotFoundNotFocusedAndGetsNothing) {
  FocusOn(b());
  EXPECT_EQ(desktop().FindTopLevel(u"", u"No Such Window"), NoWindow);
  EXPECT_FALSE(Cue({}, u"No Such Window", Letters("lost")));
  WindowId closed = NoWindow;
  {
    FootTarget c("Kelvaro GNOME C");
    ASSERT_TRUE(c.WaitReady(desktop()));
    closed = c.window();
    c.Close();
    for (int i = 0; i < 250 && desktop().FindTopLevel(u"", u"Kelvaro GNOME C") != NoWindow; ++i) {
      desktop().Pause(std::chrono::milliseconds(20));
    }
  }
  EXPECT_EQ(desktop().FindTopLevel(u"", u"Kelvaro GNOME C"), NoWindow);
  EXPECT_FALSE(desktop().Focus(closed));
  EXPECT_FALSE(desktop().FocusInside(closed));
  desktop().Pause(std::chrono::milliseconds(100));
  EXPECT_EQ(NewIn(a()), "");
}

TEST(GnomeDesktopChoice, PicksGnomeAndWarnsOnlyWithoutTheExtension) {
  desktop::DesktopChoice choice = desktop::ChooseDesktop("auto", desktop::DesktopEnvironment::FromProcess());
  ASSERT_TRUE(choice.desktop);
  EXPECT_EQ(choice.desktop->Name(), "GNOME");
  EXPECT_EQ(choice.notes.back(), "kelvaro: desktop: GNOME");
  EXPECT_EQ(choice.warning,
            WithExtension() ? desktop::DesktopWarning::None : desktop::DesktopWarning::GnomeExtensionOff);
}

TEST(GnomeDesktopWithoutExtension, FindsNothingAndFocusesNothing) {
  if (WithExtension()) GTEST_SKIP() << "the extension is on in this run";
  GnomeDesktop& desktop = *GnomeSession::desktop;
  EXPECT_FALSE(desktop.HasWindowFinder());
  EXPECT_EQ(desktop.FindTopLevel(u"foot", u""), NoWindow);
  EXPECT_FALSE(desktop.Focus(1));
  EXPECT_FALSE(desktop.FocusInside(1));
}

}  // namespace
}  // namespace kelvaro

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kelvaro::GnomeSession);
  return RUN_ALL_TESTS();
}
