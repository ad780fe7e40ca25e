// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal_target.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "common/text_utf.h"

// Runs a terminal whose shell copies its raw input into a named pipe, and gathers those bytes in
// received_. The constructor makes the folder and pipe, a derived class then calls Start with a
// command that holds ReaderScript, and WaitReady finds the window. A failed setup step leaves fd_
// or pid_ at -1, which the later calls check.
extern char** environ;

namespace kelvaro::test {

using Clock = std::chrono::steady_clock;

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TerminalTarget::TerminalTarget(std::string title, const std::string& kind) : title_(std::move(title)) {
  std::string pattern = "/tmp/kelvaro-" + kind + "-XXXXXX";
  if (const char* made = mkdtemp(pattern.data())) dir_ = made;
  fifo_ = dir_ + "/received";
  readyFile_ = dir_ + "/ready";
  if (dir_.empty() || mkfifo(fifo_.c_str(), 0600) != 0) return;
  // Opened before the reader starts: its `cat > fifo` does not block, and
  // nothing it writes is lost.
  fd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

std::string TerminalTarget::ReaderScript(bool setTitle) const {
  std::string script;
  if (setTitle) script += "printf '\\033]0;%s\\007' " + ShellQuoted(title_) + "\n";
  script += "stty -icanon -echo min 1 time 0\n";
  // Created after stty has run, so once WaitReady sees the file, input is no longer held back
  // until a newline.
  script += ": > " + ShellQuoted(readyFile_) + "\n";
  script += "exec cat > " + ShellQuoted(fifo_) + "\n";
  return script;
}

void TerminalTarget::Start(std::vector<std::string> args) {
  if (fd_ < 0) return;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) pid_ = pid;
}

TerminalTarget::~TerminalTarget() {
  Close();
  if (fd_ >= 0) close(fd_);
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

void TerminalTarget::Close() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // If the loop already reaped the child, this returns -1 rather than 0, so SIGKILL goes only to a
  // process that outlived about 2 seconds (200 waits of 10 ms).
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

bool TerminalTarget::WaitReady(desktop::Desktop& desktop, std::chrono::milliseconds limit) {
  if (pid_ <= 0 || fd_ < 0) return false;
  const auto deadline = Clock::now() + limit;
  const std::u16string title = common::Utf8ToU16(title_);
  while (Clock::now() < deadline) {
    struct stat info {};
    window_ = desktop.FindTopLevel(u"", title);
    if (window_ != desktop::NoWindow && stat(readyFile_.c_str(), &info) == 0) return true;
    desktop.Pause(std::chrono::milliseconds(20));
  }
  return false;
}

bool TerminalTarget::ReadAvailable() {
  bool got = false;
  char buffer[4096];
  for (;;) {
    // The descriptor is non-blocking: -1 means nothing is waiting and 0 means no writer has the
    // pipe open. Both end the loop.
    const ssize_t n = fd_ >= 0 ? read(fd_, buffer, sizeof buffer) : -1;
    if (n <= 0) return got;
    received_.append(buffer, static_cast<std::size_t>(n));
    got = true;
  }
}

std::string TerminalTarget::Received() {
  ReadAvailable();
  return received_;
}

Clock::time_point TerminalTarget::WaitNext(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (ReadAvailable()) return Clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0 || fd_ < 0) return {};
    pollfd p{fd_, POLLIN, 0};
    // The cast to milliseconds truncates, so 0.4 ms left would become a zero timeout and spin;
    // adding 1 rounds it up.
    const int ready = poll(&p, 1, static_cast<int>(left) + 1);
    if (ready > 0 && !(p.revents & POLLIN)) {
      // Hung up with nothing to read (the reader is gone): wait out the bound without spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

std::string TerminalTarget::WaitReceived(std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  ReadAvailable();
  // The count covers all bytes since the start: with 3 already received, waiting for 2 more takes
  // a count of 5.
  while (received_.size() < count && Clock::now() < deadline) {
    WaitNext(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  }
  return received_;
}

}  // namespace kelvaro::test
