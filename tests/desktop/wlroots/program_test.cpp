// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a Wayland desktop: with its demo input it types a cue
// into a terminal window (foot; weston-terminal on KWin, where foot does not
// run), through the desktop it chooses by itself. Run inside a compositor by
// tests/desktop/wlroots/with-sway.sh, tests/desktop/gnome/with-gnome.sh or
// tests/desktop/kde/with-kwin.sh (ctest does all three).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/mapping_table.h"
#include "tests/support/program_run.h"
#include "terminal.h"
#include "desktop/desktop_choice.h"
#include "project/project_file.h"

namespace kelvaro {
namespace {

using test::Terminal;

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
    mapping->keys.push_back({vk, false});
    mapping->keys.push_back({vk, true});
  }
  table.Add(std::move(mapping));
  ASSERT_TRUE(project::SaveProject(path, table, 24).ok());

  const pid_t pid = test::StartProgram(KELVARO_PROGRAM, {"--input=demo", path.string()});
  ASSERT_GT(pid, 0);
  const std::string received = target.WaitReceived(2, std::chrono::seconds(20));
  const int status = test::StopProgram(pid);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(received, "hi");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace kelvaro
