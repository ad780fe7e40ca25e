// SPDX-License-Identifier: GPL-3.0-or-later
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

// Checks how the command line is read, first by calling ParseOptions with lists of arguments, then
// by running the built program once. The table pairs arguments with the expected input, leftover
// text and error, and one loop goes through it. Options count up to the first argument that isn't
// one, or up to "--"; the rest is joined with spaces into one project path. The second test reads
// the program's standard error through a pipe and checks its exit status.
TEST(Options, LeadingOptionsThenOneProjectPath) {
  const struct {
    std::vector<std::string> args;
    InputChoice input;
    std::string commandLine;
    std::string error;  // a part of the message; empty: none
  } cases[] = {
      {{}, InputChoice::Usb(), "", ""},
      {{"show.keys"}, InputChoice::Usb(), "show.keys", ""},
      {{"--input=demo", "my", "show.keys"}, InputChoice::Demo(), "my show.keys", ""},
      {{"--input=demo:sweep"}, InputChoice::Demo(DemoMode::Sweep), "", ""},
      {{"--input=demo:sweep", "--input=demo"}, InputChoice::Demo(), "", ""},
      {{"--input=ola"}, InputChoice::Ola(1), "", ""},
      {{"--input=ola:12", "\"a b.keys\""}, InputChoice::Ola(12), "\"a b.keys\"", ""},
      {{"--input=artnet:0"}, InputChoice::ArtNet(0), "", ""},
      {{"--input=sacn:7@eth1", "show.keys"}, InputChoice::Sacn(7, "eth1"), "show.keys", ""},
      {{"--", "--input=demo"}, InputChoice::Usb(), "--input=demo", ""},
      {{"show.keys", "--input=demo"}, InputChoice::Usb(), "show.keys --input=demo", ""},
      {{"--bogus"}, {}, "", "unknown option: --bogus"},
      {{"--input=ola:"}, {}, "", "not a universe number: ola:"},
      {{"--input=ola:x"}, {}, "", "not a universe number: ola:x"},
      {{"--input=sacn:0"}, {}, "", "universe out of range: sacn:0"},
      {{"--input=artnet:1@"}, {}, "", "not a network interface name or IPv4 address: artnet:1@"},
      {{"--input=serial"}, {}, "", "not an input: serial"},
      {{"--input=demo:fast"}, {}, "", "not an input: demo:fast"},
  };
  // When an option is repeated the last one wins: "demo:sweep" followed by "demo" gives the plain
  // demo.
  for (const auto& c : cases) {
    const std::string name = c.args.empty() ? "" : c.args[0];
    const ParseResult r = ParseOptions(c.args);
    // Rows with an error compare only a part of the message. Their input column is a mere filler,
    // so the loop moves on before looking at the options.
    if (!c.error.empty()) {
      EXPECT_NE(r.error.find(c.error), std::string::npos) << name << ": " << r.error;
      continue;
    }
    EXPECT_EQ(r.error, "") << name;
    EXPECT_EQ(r.options.input, c.input) << name;
    EXPECT_EQ(r.options.commandLine, c.commandLine) << name;
  }
  EXPECT_EQ(ParseOptions({"--device=/dev/ttyUSB3"}).options.device, "/dev/ttyUSB3");
  EXPECT_EQ(ParseOptions({}).options.desktop, "auto");
  // The loop variable is a std::string, not a char pointer, so that "--desktop=" can be joined to
  // it with a plus.
  for (const std::string desktop : {"auto", "x11", "wlroots", "gnome", "kde"}) {
    const ParseResult r = ParseOptions({"--desktop=" + desktop, "show.keys"});
    EXPECT_TRUE(r.error.empty()) << desktop;
    EXPECT_EQ(r.options.desktop, desktop);
    EXPECT_EQ(r.options.commandLine, "show.keys");
  }
  // An empty value, an unknown name and a known name in capitals are all refused, so the match is
  // case-sensitive.
  for (const std::string bad : {"--desktop=", "--desktop=wayland", "--desktop=X11"}) {
    EXPECT_NE(ParseOptions({bad}).error.find("not a desktop"), std::string::npos) << bad;
  }
  EXPECT_TRUE(ParseOptions({"--help"}).options.help);
}

// The real program: an unknown option prints the usage to standard error and exits with 2.
TEST(Options, UnknownOptionExitsWithStatusTwo) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the pipe's write end takes the place of standard error. The child has no use for
  // the read end and closes it.
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::string program = KELVARO_PROGRAM, option = "--bogus";
  char* argv[] = {program.data(), option.data(), nullptr};
  // The child gets an empty environment, so the result can't depend on the display or Qt settings
  // of the machine.
  char* envp[] = {nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp), 0);
  // The parent has to close its own write end. While it stays open, read() never reports the end
  // of the pipe and the loop below would hang.
  close(err[1]);
  std::string text;
  std::array<char, 512> buffer{};
  // Reads until the child's end is closed (0) or an error occurs (-1). This comes before waitpid
  // because a child that filled the pipe would block while the parent waited for it.
  for (ssize_t n; (n = read(err[0], buffer.data(), buffer.size())) > 0;) text.append(buffer.data(), static_cast<std::size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  // WEXITSTATUS means something only after a normal exit, so a child killed by a signal must stop
  // the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(text.find("unknown option: --bogus"), std::string::npos) << text;
  EXPECT_NE(text.find("Usage:"), std::string::npos);
}

}  // namespace
}  // namespace kelvaro::ui
