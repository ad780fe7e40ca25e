// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "desktop/key_guard_system.h"

// Starts the guardian as a child process and talks to it over a Unix socket pair. Spawn returns
// the child's pid and the parent's end, Write sends records into that end, and Close shuts it and
// waits a while for the child. Nothing is kept here between calls: the caller holds both values
// and must not use the pipe after Close.
extern char** environ;

namespace kelvaro::desktop::guard_system {

std::filesystem::path ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

const char* GuardianFileName() { return "kelvaro-guardian"; }

Spawned Spawn(const std::filesystem::path& program, const std::vector<std::string>& args, std::string& error) {
  // A socket pair rather than a pipe: a write after the guardian has gone
  // fails (MSG_NOSIGNAL) instead of raising SIGPIPE in Kelvaro.
  int ends[2] = {-1, -1};
  // Close-on-exec keeps our end out of child processes; a guardian holding a copy of it would
  // never see the end of its input.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = std::strerror(errno);
    return {};
  }
  // The guardian only reads.
  shutdown(ends[1], SHUT_WR);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard input does not carry close-on-exec, so it survives the exec.
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  std::vector<std::string> all = {program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, which must stay unchanged until the spawn is done.
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int r = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (r != 0) {
    error = std::strerror(r);
    close(ends[0]);
    return {};
  }
  // With a full buffer send now fails at once, and Write answers false.
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return {pid, ends[0]};
}

bool Write(std::intptr_t pipe, const std::uint8_t* bytes, std::size_t size) {
  for (;;) {
    const ssize_t n = send(static_cast<int>(pipe), bytes, size, MSG_NOSIGNAL);
    // A partly sent record counts as a failure, like an error other than EINTR.
    if (n == static_cast<ssize_t>(size)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

void Close(std::intptr_t pipe, long pid, int waitMs) {
  close(static_cast<int>(pipe));
  if (pid <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  int status = 0;
  // waitpid gives 0 only while the child still runs; its pid (reaped) or -1 (no such child) ends
  // the loop.
  while (waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return;  // left to end by itself
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace kelvaro::desktop::guard_system
