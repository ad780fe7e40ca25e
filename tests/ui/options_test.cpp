/*
 * Checks the option parser in two ways: by calling ParseOptions directly and comparing its
 * ParseResult, and by starting the built program as a child process. The first test walks a table
 * of argument lists and then covers the desktop, device, help and demo sweep options. The second
 * reads the child's standard error through a pipe and looks at its exit status, so it also covers
 * how a parse error reaches the user.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "ui/options.h"

namespace kelvaro::ui {
namespace {

TEST(Options, LeadingOptionsThenOneProjectPath) {
  const struct {
    std::vector<std::string> args;
    InputKind input;
    unsigned universe;
    std::string commandLine;
    bool error;
  } cases[] = {
      {{}, InputKind::Usb, 1, "", false},
      {{"show.keys"}, InputKind::Usb, 1, "show.keys", false},
      {{"--input=demo", "my", "show.keys"}, InputKind::Demo, 1, "my show.keys", false},
      {{"--input=ola"}, InputKind::Ola, 1, "", false},
      {{"--input=ola:12", "\"a b.keys\""}, InputKind::Ola, 12, "\"a b.keys\"", false},
      {{"--", "--input=demo"}, InputKind::Usb, 1, "--input=demo", false},
      {{"show.keys", "--input=demo"}, InputKind::Usb, 1, "show.keys --input=demo", false},
      {{"--bogus"}, InputKind::Usb, 1, "", true},
      {{"--input=ola:"}, InputKind::Ola, 1, "", true},
      {{"--input=ola:x"}, InputKind::Ola, 1, "", true},
      {{"--input=serial"}, InputKind::Usb, 1, "", true},
  };
  // Option parsing stops at the first plain argument or at "--", and what follows is joined with
  // single spaces: {"show.keys", "--input=demo"} keeps Usb and yields "show.keys --input=demo".
  for (const auto& c : cases) {
    const ParseResult r = ParseOptions(c.args);
    EXPECT_EQ(!r.error.empty(), c.error) << (c.args.empty() ? "" : c.args[0]);
    // Rows that expect an error are compared no further, so their input, universe and commandLine
    // values are not checked.
    if (c.error) continue;
    EXPECT_EQ(r.options.input, c.input);
    EXPECT_EQ(r.options.universe, c.universe);
    EXPECT_EQ(r.options.commandLine, c.commandLine);
  }
  EXPECT_EQ(ParseOptions({"--device=/dev/ttyUSB3"}).options.device, "/dev/ttyUSB3");
  EXPECT_EQ(ParseOptions({}).options.desktop, "auto");
  for (const std::string desktop : {"auto", "x11", "wlroots", "gnome", "kde"}) {
    const ParseResult r = ParseOptions({"--desktop=" + desktop, "show.keys"});
    EXPECT_TRUE(r.error.empty()) << desktop;
    EXPECT_EQ(r.options.desktop, desktop);
    EXPECT_EQ(r.options.commandLine, "show.keys");
  }
  for (const std::string bad : {"--desktop=", "--desktop=wayland", "--desktop=X11"}) {
    EXPECT_NE(ParseOptions({bad}).error.find("not a desktop"), std::string::npos) << bad;
  }
  EXPECT_TRUE(ParseOptions({"--help"}).options.help);
  EXPECT_TRUE(ParseOptions({"--input=demo:sweep"}).options.demoSweep);
  EXPECT_EQ(ParseOptions({"--input=demo:sweep"}).options.input, InputKind::Demo);
  // A later --input replaces the earlier one completely, including its sweep flag.
  EXPECT_FALSE(ParseOptions({"--input=demo:sweep", "--input=demo"}).options.demoSweep);
  EXPECT_FALSE(ParseOptions({"--input=demo:fast"}).error.empty());
}

// The real program: an unknown option prints the usage to standard error and exits with 2.
TEST(Options, UnknownOptionExitsWithStatusTwo) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::string program = KELVARO_PROGRAM, option = "--bogus";
  char* argv[] = {program.data(), option.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp), 0);
  // The parent must drop its own write end, or read() below would never see end of file after the
  // child exits.
  close(err[1]);
  std::string text;
  std::array<char, 512> buffer{};
  // The pipe is drained before waitpid, because a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(err[0], buffer.data(), buffer.size())) > 0;) text.append(buffer.data(), static_cast<std::size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal ends the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(text.find("unknown option: --bogus"), std::string::npos) << text;
  EXPECT_NE(text.find("Usage:"), std::string::npos);
}

}  // namespace
}  // namespace kelvaro::ui
