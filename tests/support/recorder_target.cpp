// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder_target.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/text_utf.h"

// Runs the helper programs of the key tests as child processes: a recorder window, a private X
// server and a window manager. The recorder reports through two files in a fresh temporary folder,
// one whose existence says that its window is mapped and one that gains a line per key press; the
// latter is read from its start on each call. The server reports its display number through a
// pipe, and a window manager can be started only once that number is known. The destructors end
// the children and collect their exit status.
extern char** environ;

namespace kelvaro::test {

namespace {

// Takes the strings by value because argv points into them: they must stay alive and writable
// until posix_spawnp returns. A program name without a slash is looked up on PATH.
int Spawn(std::vector<std::string> args, const posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// SIGTERM, then SIGKILL when it has not ended within two seconds.
void Stop(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  // waitpid gives 0 only while the child still runs, so 200 rounds of 10 ms make the two seconds.
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // If the loop has already collected the child, this returns -1 instead of 0, so SIGKILL is not
  // sent to an id that may by now belong to another process.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

}  // namespace

RecorderTarget::RecorderTarget(Options options) : options_(std::move(options)) {
  // mkdtemp writes the chosen name over the X's, hence a writable array.
  char pattern[] = "/tmp/kelvaro-recorder-XXXXXX";
  if (const char* made = mkdtemp(pattern)) dir_ = made;
  file_ = dir_ + "/keys";
  readyFile_ = dir_ + "/ready";
  std::vector<std::string> args = {KELVARO_KEY_RECORDER, "--title", options_.title, "--name", options_.instance,
                                   "--class", options_.className, "--out", file_, "--ready", readyFile_,
                                   "--late", std::to_string(options_.late.count())};
  if (!options_.display.empty()) {
    args.push_back("--display");
    args.push_back(options_.display);
  }
  pid_ = Spawn(std::move(args));
}

RecorderTarget::~RecorderTarget() {
  Stop(pid_);
  if (!dir_.empty()) {
    unlink(file_.c_str());
    unlink(readyFile_.c_str());
    rmdir(dir_.c_str());
  }
}

bool RecorderTarget::WaitReady(desktop::Desktop& desktop, std::chrono::milliseconds limit) {
  if (pid_ <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::u16string title = common::Utf8ToU16(options_.title);
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat info {};
    // Mapping and listing are separate steps, so the title is looked up only after the ready file
    // exists, and both are tried again every 20 ms.
    if (stat(readyFile_.c_str(), &info) == 0) {
      window_ = desktop.FindTopLevel(u"", title);
      if (window_ != desktop::NoWindow) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Why not, for whoever reads the failure.
  struct stat info {};
  int status = 0;
  const bool running = waitpid(pid_, &status, WNOHANG) == 0;
  std::string listed;
  for (const desktop::WindowInfo& w : desktop.ListWindows()) listed += " \"" + common::U16ToUtf8(w.title) + "\"";
  std::fprintf(stderr, "recorder \"%s\" on %s: %s, ready file %s; the desktop lists%s\n", options_.title.c_str(),
               options_.display.empty() ? "the default display" : options_.display.c_str(),
               running ? "running" : "ended", stat(readyFile_.c_str(), &info) == 0 ? "written" : "absent",
               listed.empty() ? " nothing" : listed.c_str());
  return false;
}

std::vector<RecordedKey> RecorderTarget::Keys() const {
  std::vector<RecordedKey> keys;
  std::ifstream in(file_);
  std::string line;
  // A line is complete once its newline is there; the last one may still be on its way.
  while (std::getline(in, line) && !in.eof()) {
    std::istringstream fields(line);
    RecordedKey key;
    std::string state;
    fields >> key.keysym >> state;
    // Base 16 accepts the recorder's 0x prefix: "0x11" becomes 17.
    key.state = static_cast<unsigned>(std::stoul(state, nullptr, 16));
    keys.push_back(std::move(key));
  }
  return keys;
}

std::vector<RecordedKey> RecorderTarget::WaitKeys(std::size_t count, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Read once before the clock is checked, so even a zero limit returns what is there. After a
  // timeout the result is shorter than count, which the caller has to check.
  auto keys = Keys();
  while (keys.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    keys = Keys();
  }
  return keys;
}

PrivateXServer::PrivateXServer() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  // Xvfb picks a free display and writes its number to the descriptor.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);  // same number: kept open across exec
  pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24", "-nolisten", "tcp"},
               &actions);
  posix_spawn_file_actions_destroy(&actions);
  // With our copy of the write end closed, the server holds the last one. If it exits early, read
  // returns 0 and the loop ends at once instead of running to the deadline.
  close(fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{fds[0], POLLIN, 0};
    // The 100 ms limit lets the loop look at the deadline again while the server is silent.
    if (poll(&fd, 1, 100) <= 0) continue;
    char c = 0;
    if (read(fds[0], &c, 1) != 1) break;  // it ended
    // The number counts only once its newline has arrived: '9', '9', '\n' gives ":99", while
    // digits cut short leave display_ empty.
    if (c == '\n') {
      display_ = ":" + number;
      break;
    }
    number += c;
  }
  close(fds[0]);
}

int PrivateXServer::StartWindowManager() {
  if (display_.empty() || windowManager_ > 0) return windowManager_;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // The inherited DISPLAY is dropped, since with two entries a lookup could find the old one
    // first.
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  }
  env.push_back("DISPLAY=" + display_);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char program[] = "openbox";
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, envp.data()) == 0) windowManager_ = pid;
  return windowManager_;
}

PrivateXServer::~PrivateXServer() {
  // A stopped process keeps SIGTERM pending until it is continued, so Stop would wait its full two
  // seconds and then kill it.
  if (windowManager_ > 0) kill(windowManager_, SIGCONT);  // a test may have stopped it
  Stop(windowManager_);
  Stop(pid_);
}

}  // namespace kelvaro::test
