// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows desktop against a real Win32 window of another process (under
// Wine in scripts/test.sh).
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "desktop/windows/windows_desktop.h"
#include "engine/frame_trigger.h"
#include "key_target_process.h"

namespace kelvaro::desktop {
namespace {

using test::KeyTargetProcess;

// Runs WindowsDesktop against real windows: each KeyTargetProcess opens one in a separate process
// and reports the key messages it reads as text lines, so what was sent can be compared with what
// arrived. The lookup tests compare the ids and the window list with the real HWNDs; the key tests
// bring a window to the front, send keys and read the lines back. The foreground window and the
// key state are shared with the whole desktop, so a test first puts the window it needs in front.
std::filesystem::path Target() { return test::ProgramFolder() / KELVARO_KEY_TARGET; }

// Puts another window of the tests' own in front and waits until it stays
// there. Under Wine the window manager's focus for a window just mapped comes
// a moment later and takes the foreground back to it; the key state it brings
// along (no Shift held) would then land in the middle of a test's keys.
void Front(HWND window) {
  // Another window taking the foreground restarts the 300 ms count. After 5 seconds it returns
  // without reporting failure, so a test that relies on the result checks the foreground itself.
  const DWORD start = GetTickCount();
  DWORD steadySince = start;
  while (GetTickCount() - start < 5000) {
    if (GetForegroundWindow() != window) {
      SetForegroundWindow(window);
      steadySince = GetTickCount();
    } else if (GetTickCount() - steadySince >= 300) {
      return;
    }
    Sleep(5);
  }
}

TEST(WindowsDesktopFind, ByClassByTitleAndByBoth) {
  KeyTargetProcess slides(Target(), L"Slides \u00e9t\u00e9");
  KeyTargetProcess other(Target(), L"Other");
  ASSERT_TRUE(slides.Ready() && other.Ready());
  WindowsDesktop desktop;
  // A WindowId is the handle's value as an integer; a pointer needs the step through uintptr_t
  // before it can be narrowed or widened.
  const auto id = [](HWND window) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)); };
  EXPECT_EQ(desktop.FindTopLevel(u"", u"Slides \u00e9t\u00e9"), id(slides.Window()));
  EXPECT_EQ(desktop.FindTopLevel(u"KelvaroKeyTarget", u"Other"), id(other.Window()));
  // An empty title matches any title. Both targets have this class and either may be found, so
  // only a miss is ruled out.
  EXPECT_NE(desktop.FindTopLevel(u"KelvaroKeyTarget", u""), NoWindow);
  EXPECT_EQ(desktop.FindTopLevel(u"KelvaroKeyTarget", u"Slides"), NoWindow);  // the whole title
  EXPECT_EQ(desktop.FindTopLevel(u"NoSuchClass", u"Other"), NoWindow);
}

// The window list a picker shows: the other process's windows with their
// titles and classes, a window of this process marked as Kelvaro's own, a
// hidden one left out; what it shows finds the same window again.
TEST(WindowsDesktopFind, ListsTheVisibleWindowsAndMarksItsOwn) {
  KeyTargetProcess slides(Target(), L"Slides \u00e9t\u00e9");
  ASSERT_TRUE(slides.Ready());
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"KelvaroOwnListed";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  HWND own = CreateWindowW(L"KelvaroOwnListed", L"Kelvaro Own Listed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                           100, nullptr, nullptr, windowClass.hInstance, nullptr);
  // Differs from the window above in lacking WS_VISIBLE, which is what must keep it off the list.
  HWND hidden = CreateWindowW(L"KelvaroOwnListed", L"Kelvaro Hidden", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(hidden, nullptr);
  const auto id = [](HWND window) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)); };

  WindowsDesktop desktop;
  const std::vector<WindowInfo> windows = desktop.ListWindows();
  // Returns a pointer into windows, valid because that vector does not change afterwards, or null
  // when the window is not listed.
  const auto find = [&](HWND window) -> const WindowInfo* {
    for (const WindowInfo& info : windows) {
      if (info.id == id(window)) return &info;
    }
    return nullptr;
  };
  const WindowInfo* listedSlides = find(slides.Window());
  const WindowInfo* listedOwn = find(own);
  ASSERT_NE(listedSlides, nullptr);
  ASSERT_NE(listedOwn, nullptr);
  EXPECT_EQ(listedSlides->title, u"Slides \u00e9t\u00e9");
  EXPECT_EQ(listedSlides->className, u"KelvaroKeyTarget");
  EXPECT_FALSE(listedSlides->own);
  EXPECT_EQ(listedOwn->title, u"Kelvaro Own Listed");
  EXPECT_TRUE(listedOwn->own);
  EXPECT_EQ(find(hidden), nullptr);
  EXPECT_EQ(desktop.FindTopLevel(listedSlides->className, listedSlides->title), id(slides.Window()));
  // Both windows must go before the class does: UnregisterClassW fails while a window of the class
  // still exists.
  DestroyWindow(hidden);
  DestroyWindow(own);
  UnregisterClassW(L"KelvaroOwnListed", windowClass.hInstance);
}

TEST(WindowsDesktopKeys, RaisesTheTargetAndTypesIntoIt) {
  KeyTargetProcess other(Target(), L"Other");
  KeyTargetProcess slides(Target(), L"Slides");
  ASSERT_TRUE(slides.Ready() && other.Ready());
  // With Other in front, the keys can reach Slides only if Fire itself raises it.
  Front(other.Window());
  ASSERT_EQ(GetForegroundWindow(), other.Window());

  WindowsDesktop desktop;
  Mapping record{};
  record.appName = u"Slides";
  record.appClass = u"KelvaroKeyTarget";
  // Shift+A, then Delete (an extended key), then Return.
  const std::pair<int, int> keys[] = {{0x10, 0}, {0x41, 0}, {0x41, 1}, {0x10, 1}, {0x2E, 0}, {0x2E, 1}, {0x0D, 0}, {0x0D, 1}};
  for (const auto& [code, up] : keys) {
    record.keys.push_back({code, up != 0});
  }
  const FireResult result = Fire(desktop, record);
  EXPECT_EQ(result.outcome, FireOutcome::Typed);
  EXPECT_EQ(GetForegroundWindow(), slides.Window());
  // Eight key events plus two characters make ten lines: Shift and Delete give no char line. Shift
  // is still down when A arrives, so the character is 41 (capital A) and not 61.
  const auto lines = slides.WaitForLines(10);
  EXPECT_EQ(lines, (std::vector<std::string>{"down 10", "down 41", "char 41", "up 41", "up 10", "down+ext 2E",
                                             "up+ext 2E", "down 0D", "char 0D", "up 0D"}));
  EXPECT_TRUE(other.Lines().empty());
  EXPECT_TRUE(desktop.HeldKeys().empty());
}

TEST(WindowsDesktopKeys, AVanishedOrMissingTargetGetsNothing) {
  WindowsDesktop desktop;
  // Kept short because Focus is expected to fail below.
  desktop.focusWait = std::chrono::milliseconds(50);
  EXPECT_EQ(desktop.FindTopLevel(u"KelvaroKeyTarget", u"Gone"), NoWindow);
  // The id is read while the target lives, and the target ends with the lambda, so the id outlives
  // its window. EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a
  // value.
  const WindowId gone = [&] {
    KeyTargetProcess target(Target(), L"Gone");
    EXPECT_TRUE(target.Ready());
    return desktop.FindTopLevel(u"KelvaroKeyTarget", u"Gone");
  }();
  // Without a real id the checks below would pass for the wrong reason.
  ASSERT_NE(gone, NoWindow);
  desktop.Raise(gone);  // a closed window: nothing happens
  EXPECT_FALSE(desktop.Focus(gone));
  EXPECT_FALSE(desktop.FocusInside(gone));
}

TEST(WindowsDesktopKeys, HeldKeysAreReleasedWhenTheDesktopEnds) {
  KeyTargetProcess slides(Target(), L"Slides");
  ASSERT_TRUE(slides.Ready());
  {
    // The inner block ends the desktop while both keys are down; its destructor has to send the
    // two releases read below.
    WindowsDesktop desktop;
    const WindowId window = desktop.FindTopLevel(u"KelvaroKeyTarget", u"Slides");
    desktop.Raise(window);
    ASSERT_TRUE(desktop.Focus(window));
    desktop.SendKey(0x11, false);  // Ctrl held on purpose
    desktop.SendKey(0x42, false);
    EXPECT_EQ(desktop.HeldKeys(), (std::vector<std::uint8_t>{0x11, 0x42}));
  }
  // Released last pressed first.
  const auto lines = slides.WaitForLines(5);
  // Two presses and two releases are the least that must arrive. The releases are read from the
  // end, so a char line for Ctrl+B between them does no harm.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 2], "up 42");
  EXPECT_EQ(lines.back(), "up 11");
}

TEST(WindowsDesktopKeys, FocusInsideFollowsTheForeground) {
  KeyTargetProcess slides(Target(), L"Slides");
  KeyTargetProcess other(Target(), L"Other");
  ASSERT_TRUE(slides.Ready() && other.Ready());
  WindowsDesktop desktop;
  const WindowId window = desktop.FindTopLevel(u"KelvaroKeyTarget", u"Slides");
  desktop.Raise(window);
  ASSERT_TRUE(desktop.Focus(window));
  // The same id must answer true here and false below, so only the change of foreground can
  // explain the difference.
  EXPECT_TRUE(desktop.FocusInside(window));
  Front(other.Window());
  EXPECT_FALSE(desktop.FocusInside(window));
}

TEST(WindowsDesktopKeys, OwnWindowInFrontIsTold) {
  WindowsDesktop desktop;
  KeyTargetProcess other(Target(), L"Other");
  ASSERT_TRUE(other.Ready());
  Front(other.Window());
  EXPECT_FALSE(desktop.OwnWindowFocused());
  // STATIC is a class the system provides, so nothing has to be registered or unregistered here.
  HWND own = CreateWindowExW(0, L"STATIC", L"Kelvaro own", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(own, nullptr);
  Front(own);
  EXPECT_TRUE(desktop.OwnWindowFocused());
  DestroyWindow(own);
}

// The table pairs near neighbours: right Ctrl is extended and left Ctrl is not, keypad divide is
// and keypad 1 is not. Return counts as the main key, since keypad Enter has the same virtual key
// code.
TEST(WindowsDesktopKeys, ExtendedKeysAreThoseOfTheNavigationBlockAndTheRightHandModifiers) {
  const struct {
    std::uint8_t key;
    bool extended;
  } cases[] = {{VK_LEFT, true},   {VK_DELETE, true},  {VK_PRIOR, true}, {VK_RMENU, true},  {VK_RCONTROL, true},
               {VK_DIVIDE, true}, {VK_NUMLOCK, true}, {VK_LWIN, true},  {VK_VOLUME_UP, true},
               {VK_RETURN, false}, {VK_LCONTROL, false}, {VK_NUMPAD1, false}, {'A', false}, {VK_F13, false}};
  // The cast prints the code as a number; a uint8_t would be printed as a character.
  for (const auto& c : cases) EXPECT_EQ(WindowsDesktop::IsExtendedKey(c.key), c.extended) << int(c.key);
}

}  // namespace
}  // namespace kelvaro::desktop
