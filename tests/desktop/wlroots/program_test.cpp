// The real program on a Wayland desktop: with its demo input it types a cue
// into a terminal window (foot; weston-terminal on KWin, where foot does not
// run), through the desktop it chooses by itself. Run inside a compositor by
// tests/desktop/wlroots/with-sway.sh, tests/desktop/gnome/with-gnome.sh or
// tests/desktop/kde/with-kwin.sh (ctest does all three).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/mapping_table.h"
#ifdef KELVARO_WESTON_TARGET
#include "weston_target.h"
using Terminal = kelvaro::test::WestonTarget;
#else
#include "foot_target.h"
using Terminal = kelvaro::test::FootTarget;
#endif
#include "desktop/desktop_choice.h"
#include "project/project_file.h"

extern char** environ;

namespace kelvaro {
namespace {

TEST(WaylandProgram, TheDemoInputTypesACueIntoATerminal) {
  ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "run through with-sway.sh or with-gnome.sh (ctest does)";
  desktop::DesktopChoice choice = desktop::ChooseDesktop("auto", desktop::DesktopEnvironment::FromProcess());
  ASSERT_NE(choice.desktop->Name(), "X11") << "no Wayland desktop here";
  Terminal target("Kelvaro Program Target");
  ASSERT_TRUE(target.WaitReady(*choice.desktop));
  choice.desktop.reset();  // the program uses its own

  // The demo chase starts on channel 1 (slot 0): H, I into the foot window.
  char pattern[] = "/tmp/kelvaro-wayland-program-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const auto path = dir / "show.keys";
  MappingTable table;
  auto mapping = std::make_unique<Mapping>();
  mapping->dmxChannel = 0;
  mapping->appName = u"Kelvaro Program Target";
  for (const int vk : {'H', 'I'}) {
    mapping->keyCode[mapping->keyCount] = vk;
    mapping->keyUp[mapping->keyCount++] = 0;
    mapping->keyCode[mapping->keyCount] = vk;
    mapping->keyUp[mapping->keyCount++] = 1;
  }
  table.Add(std::move(mapping));
  ASSERT_TRUE(project::SaveProject(path, table, 24).ok());

  // Its own window offscreen, so it stays out of the focus race.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.emplace_back(*e);
  }
  env.emplace_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {KELVARO_PROGRAM, "--input=demo", path.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, KELVARO_PROGRAM, nullptr, nullptr, argv.data(), envp.data()), 0);
  const std::string received = target.WaitReceived(2, std::chrono::seconds(20));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(received, "hi");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace kelvaro
