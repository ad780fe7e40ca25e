// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11_target.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/text_utf.h"

// Starts an xterm as a child process and reads back what is typed into it through a file in a
// temporary folder. The constructor spawns the terminal, and WaitReady then polls until the window
// is listed and the shell has created its ready file. Keys sent after that reach the file, which
// WaitReceived reads again until enough bytes are there. The destructor ends the child before it
// removes the files the child writes to.
extern char** environ;

namespace kelvaro::test {

namespace {
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

XtermTarget::XtermTarget(const std::string& title, const std::string& instance, const std::string& className)
    : title_(title), instance_(instance), class_(className) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char pattern[] = "/tmp/kelvaro-target-XXXXXX";
  if (const char* made = mkdtemp(pattern)) dir_ = made;
  file_ = dir_ + "/received";
  readyFile_ = dir_ + "/ready";
  // Non-canonical mode without echo: every key reaches cat, and cat writes it at once.
  const std::string script = "stty -icanon -echo min 1 time 0; : > '" + readyFile_ + "'; exec cat > '" + file_ + "'";
  std::vector<std::string> args = {"xterm", "-name", instance_, "-class", class_, "-T", title_,
                                   "-geometry", "60x10", "-e", "sh", "-c", script};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until posix_spawnp has
  // returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // When the start fails pid_ stays -1: WaitReady then returns false at once and the destructor
  // signals nobody.
  if (posix_spawnp(&pid, "xterm", nullptr, nullptr, argv.data(), environ) == 0) pid_ = pid;
}

XtermTarget::~XtermTarget() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs; 200 rounds of 10 ms leave it about
    // two seconds to end by itself. Once the loop has reaped it, the next waitpid gives -1, so no
    // SIGKILL follows.
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (!dir_.empty()) {
    unlink(file_.c_str());
    unlink(readyFile_.c_str());
    rmdir(dir_.c_str());
  }
}

bool XtermTarget::WaitReady(desktop::Desktop& desktop, std::chrono::milliseconds limit) {
  if (pid_ <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::u16string title = common::Utf8ToU16(title_);
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat info {};
    window_ = desktop.FindTopLevel(u"", title);
    // The window can be listed before the shell has run stty, so the ready file is needed as well.
    if (window_ != desktop::NoWindow && stat(readyFile_.c_str(), &info) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string XtermTarget::Received() const { return ReadFile(file_); }

std::string XtermTarget::WaitReceived(std::size_t count, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text = Received();
  // On a timeout the shorter text is returned, so the caller has to check what it got.
  while (text.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    text = Received();
  }
  return text;
}

}  // namespace kelvaro::test
