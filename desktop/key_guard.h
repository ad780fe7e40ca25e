// SPDX-License-Identifier: GPL-3.0-or-later
// Kelvaro's side of the guardian: a small process of its own (the program
// kelvaro-guardian), started with the desktop's connection, that holds its own
// connection to the window system and is told over a pipe of every key press
// and release as it goes out. When the pipe closes, because Kelvaro ended in
// whatever way (a crash, SIGKILL, the out-of-memory killer: nothing of
// Kelvaro's own runs then), the guardian lets go of the keys still down.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/guardian/guard_record.h"
#include "desktop/keys_down.h"

namespace kelvaro::desktop {

using guardian::GuardKey;

// Where the guardian program is: beside the running program (the build tree,
// Windows), else in the folder the package installs it to (lib/kelvaro beside
// bin). Empty when it is in neither.
std::filesystem::path GuardianProgram();

// One thread (the desktop's) calls everything.
class KeyGuard {
 public:
  KeyGuard() = default;
  // Closes the pipe: the guardian lets go of what is still noted and ends.
  ~KeyGuard();
  KeyGuard(const KeyGuard&) = delete;
  KeyGuard& operator=(const KeyGuard&) = delete;

  // Starts `program` with `args` (which window system it talks to), its
  // standard input the read end of the pipe. False, with a line on standard
  // error, when it cannot be started; keys still go out, unguarded.
  bool Start(const std::filesystem::path& program, std::vector<std::string> args);
  // Before a press goes out: if this process ends before its release, the
  // guardian releases it. One write of four bytes; it never blocks.
  void Pressing(GuardKey key);
  // After a release went out.
  void Released(GuardKey key);
  // Start was called (the guardian may have ended since).
  bool Started() const { return !program_.empty(); }
  // Started, and its end of the pipe still open as far as the last write saw.
  bool Running() const { return running_; }
  // The guardian's process id (tests), -1 when none runs.
  long Pid() const { return pid_; }

 private:
  void Write(const guardian::GuardRecord& record);
  // The guardian is gone: start it again (not more often than once in
  // kRestartEvery) and tell it the keys down now.
  void Restart();
  void Stop();

  std::filesystem::path program_;
  std::vector<std::string> args_;
  KeysDown<GuardKey> down_;
  bool running_ = false;
  long pid_ = -1;
  std::intptr_t pipe_ = -1;  // our end: a descriptor, or a HANDLE on Windows
  std::chrono::steady_clock::time_point lastStart_{};
};

}  // namespace kelvaro::desktop
