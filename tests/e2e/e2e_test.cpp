// SPDX-License-Identifier: GPL-3.0-or-later
// End to end on a real X server: DMX frames in, characters arriving in a real
// xterm. Run through scripts/test.sh, which starts Xvfb with a window manager.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "dmx/demo_input.h"
#include "project/project_file.h"
#include "desktop/x11/x11_desktop.h"
#include "ui/ids.h"
#include "ui/main_window.h"
#include "program_run.h"
#include "ui_test_support.h"
#include "x11_keys.h"
#include "x11_front.h"
#include "x11_target.h"

extern char** environ;

namespace kelvaro {
namespace {

using test::ById;
using test::XtermTarget;

constexpr std::uint32_t ShiftL = 0xFFE1;  // XK_Shift_L

void AddTyping(Mapping& mapping, int vk) {
  mapping.keys.push_back({vk, false});
  mapping.keys.push_back({vk, true});
}

pid_t StartProgram(const std::vector<std::string>& options) { return test::StartProgram(KELVARO_PROGRAM, options); }

// A real X display with its desktop; each test brings its own xterm.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::HaveDisplay()) << "run through scripts/test.sh";
    ASSERT_TRUE(desktop.Available()) << desktop.Diagnostic();
  }
  desktop::X11Desktop desktop;
};

TEST_F(EndToEnd, TheProgramWithDemoInputAndAProjectTypesIntoAnXterm) {
  XtermTarget target("Kelvaro Show", "kshow", "KShow");
  ASSERT_TRUE(target.WaitReady(desktop));

  // A project with a blank in its path; the demo chase starts on channel 1 (slot 0).
  const auto dir = test::RunFolder() / "kelvaro e2e";
  std::filesystem::create_directories(dir);
  // A blank and a byte that is not UTF-8 (Latin-1 "é"): the path reaches the program as bytes.
  const auto path = dir / "my show caf\xE9.keys";
  MappingTable table;
  auto mapping = std::make_unique<Mapping>();
  mapping->dmxChannel = 0;
  mapping->appName = u"Kelvaro Show";
  AddTyping(*mapping, 'H');
  AddTyping(*mapping, 'I');
  table.Add(std::move(mapping));
  ASSERT_TRUE(project::SaveProject(path, table, 24).ok());

  // The shell passes a path with blanks as two arguments; the program joins them.
  const std::string full = path.string();
  const std::size_t blank = full.rfind(' ');
  const pid_t pid = StartProgram({"--input=demo", full.substr(0, blank), full.substr(blank + 1)});
  ASSERT_GT(pid, 0);

  const std::string received = target.WaitReceived(2, std::chrono::seconds(20));
  // Let the last release and its pause go out before the program is stopped:
  // a key left down would stay down on the X server.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(received, "hi");
}

TEST_F(EndToEnd, KeysAMappingHoldsAreReleasedWhenTheProgramIsAskedToEnd) {
  XtermTarget target("Kelvaro Held", "kheld", "KHeld");
  ASSERT_TRUE(target.WaitReady(desktop));
  const auto dir = test::RunFolder() / "held";
  std::filesystem::create_directories(dir);
  const auto path = dir / "held.keys";
  // Shift down, then H pressed and released: Shift stays held on purpose.
  MappingTable table;
  auto mapping = std::make_unique<Mapping>();
  mapping->dmxChannel = 0;
  mapping->appName = u"Kelvaro Held";
  mapping->keys = {{0x10, false}};
  AddTyping(*mapping, 'H');
  table.Add(std::move(mapping));
  ASSERT_TRUE(project::SaveProject(path, table, 24).ok());

  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const std::size_t before = target.Received().size();
    const pid_t pid = StartProgram({"--input=demo", path.string()});
    ASSERT_GT(pid, 0);
    const std::string received = target.WaitReceived(before + 1, std::chrono::seconds(20));
    ASSERT_EQ(received.substr(before), "H") << "signal " << signal;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past the release of H
    EXPECT_TRUE(test::KeyIsDown(ShiftL)) << "signal " << signal;  // held while the program runs
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << signal << " status " << status;
    EXPECT_FALSE(test::KeyIsDown(ShiftL)) << "signal " << signal;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(EndToEnd, AMappingBuiltInTheDialogFiresFromTheDemoIntoAnXterm) {
  XtermTarget target("Kelvaro Dialog Target", "kdialog", "KDialog");
  ASSERT_TRUE(target.WaitReady(desktop));

  // The demo plays from the start-up on, as in the program.
  DemoInput demo(DemoMode::Chase, std::chrono::milliseconds(200));
  ui::MainWindow window(demo, desktop);
  test::ModalScript script;
  window.Initialise();
  window.show();

  // Insert New: channel 3 (slot 2), the xterm's title, and the key K.
  script.OnDialog([](QDialog* d) {
    auto type = [&](int id, const char* text) {
      ById<QLineEdit>(d, id)->clear();
      QTest::keyClicks(ById<QLineEdit>(d, id), text);
    };
    type(ids::ChannelEdit, "2");
    type(ids::AppNameEdit, "Kelvaro Dialog Target");
    type(ids::KeyCodeEdit, "4b");
    ById<QPushButton>(d, ids::KeysPress)->click();
    ById<QPushButton>(d, ids::KeysRelease)->click();
    ById<QPushButton>(d, ids::Ok)->click();
  });
  window.OnInsertNew();
  ASSERT_EQ(window.table().size(), 1);
  EXPECT_EQ(FormatLine(window.table().at(0)), u"Channel: 002, Kelvaro Dialog Target, 4B 4B ");

  const bool arrived = test::WaitFor([&] { return !target.Received().empty(); }, std::chrono::seconds(15));
  EXPECT_TRUE(arrived);
  EXPECT_EQ(target.Received().substr(0, 1), "k");
  window.OnExit();
  // The demo ends its chase and its reception (a frame in hand is served meanwhile).
  demo.Stop();
  EXPECT_TRUE(test::WaitFor([&] { return demo.WaitStopped(std::chrono::milliseconds(0)); }));
}

// Pick Window fills the class alone by default: the cue keeps finding its
// window once the title changes (an editor's "*" gone after a save, a slide
// show started), and the dialog says which window matches as it stands.
TEST_F(EndToEnd, APickedTargetKeepsFiringWhenItsTitleChanges) {
  XtermTarget target("Kelvaro Picked draft*", "kpicked", "KPicked");
  ASSERT_TRUE(target.WaitReady(desktop));
  test::Rig rig(1, false, &desktop);
  rig.Start();

  QString title = "unset", className, matching;
  rig.script.OnDialog([&](QDialog* d) {  // Add Keys
    rig.script.OnDialog([&](QDialog* picker) {
      auto* list = ById<QTreeWidget>(picker, ids::WindowPickerList);
      for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == "Kelvaro Picked draft*") list->setCurrentItem(list->topLevelItem(i));
      }
      picker->accept();
    });
    ById<QPushButton>(d, ids::KeysPickWindow)->click();
    title = ById<QLineEdit>(d, ids::AppNameEdit)->text();
    className = ById<QLineEdit>(d, ids::AppClassEdit)->text();
    auto* said = ById<QLabel>(d, ids::AppMatchNote);
    test::WaitFor([&] { return said->text().startsWith("1 window"); }, std::chrono::seconds(10));
    matching = said->text();
    auto type = [&](int id, const char* text) {
      ById<QLineEdit>(d, id)->clear();
      QTest::keyClicks(ById<QLineEdit>(d, id), text);
    };
    type(ids::ChannelEdit, "2");
    type(ids::KeyCodeEdit, "4b");
    ById<QPushButton>(d, ids::KeysPress)->click();
    ById<QPushButton>(d, ids::KeysRelease)->click();
    ById<QPushButton>(d, ids::Ok)->click();
  });
  rig.window->OnInsertNew();
  ASSERT_EQ(rig.window->table().size(), 1);
  EXPECT_EQ(title, "");
  EXPECT_EQ(className, "KPicked");
  EXPECT_EQ(matching, "1 window matches now: \"Kelvaro Picked draft*\"");

  ASSERT_TRUE(rig.Frame({{2, 255}}));
  EXPECT_EQ(target.WaitReceived(1, std::chrono::seconds(20)), "k");
  ASSERT_TRUE(rig.Frame({{2, 0}}));
  test::Retitle(target.window(), "Kelvaro Picked saved");
  ASSERT_TRUE(test::WaitFor(
      [&] {
        for (const desktop::WindowInfo& w : desktop.ListWindows()) {
          if (w.id == target.window()) return w.title == u"Kelvaro Picked saved";
        }
        return false;
      },
      std::chrono::seconds(60)));
  ASSERT_TRUE(rig.Frame({{2, 255}}));
  EXPECT_EQ(target.WaitReceived(2, std::chrono::seconds(20)), "kk");
  ASSERT_TRUE(rig.Frame({{2, 0}}));
}

// A second start on the input a running Kelvaro reads (the demo here) brings
// that Kelvaro's window to the front, over the window that had the focus.
TEST_F(EndToEnd, ASecondStartBringsTheRunningWindowForward) {
  const auto dir = test::RunFolder() / "front";
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  test::ProgramEnvironment environment;
  // On the X server itself, with a runtime folder of this test's own.
  environment.set = {"QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                     "XDG_STATE_HOME=" + (dir / "state").string(), "XDG_CONFIG_HOME=" + (dir / "config").string()};
  environment.unset = {"WAYLAND_DISPLAY"};
  test::Front front;
  const pid_t first = test::StartProgram(KELVARO_PROGRAM, {"--input=demo"}, environment);
  ASSERT_GT(first, 0);
  EXPECT_TRUE(test::WaitFor([&] { return front.ActivePid() == first; }, std::chrono::seconds(60)));

  XtermTarget target("Kelvaro Front", "kfront", "KFront");
  ASSERT_TRUE(target.WaitReady(desktop));
  front.Activate(target.window());
  EXPECT_TRUE(test::WaitFor([&] { return front.ActivePid() != first && front.ActivePid() != 0; }, std::chrono::seconds(60)));

  const pid_t second = test::StartProgram(KELVARO_PROGRAM, {"--input=demo"}, environment);
  ASSERT_GT(second, 0);
  int status = -1;
  EXPECT_TRUE(test::WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; }, std::chrono::seconds(60)));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(test::WaitFor([&] { return front.ActivePid() == first; }, std::chrono::seconds(60)))
      << "in front: process " << front.ActivePid();
  test::StopProgram(first);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelvaro
