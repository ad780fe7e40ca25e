// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/key_guard.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "common/log.h"
#include "desktop/key_guard_system.h"

#ifndef KELVARO_GUARDIAN_INSTALLED_RELATIVE
// Tells a separate guardian process which keys are held, so that it can let go of them if this
// process ends. Pressing and Released note the key in down_ first and then send a record through
// Write. Start launches the program and remembers it with its arguments, which lets Write launch
// it again through Restart once it has gone. running_ turns false on a failed write while pipe_
// stays open until the next Stop, so the two are not the same test.
#define KELVARO_GUARDIAN_INSTALLED_RELATIVE "../lib/kelvaro"
#endif

namespace kelvaro::desktop {

namespace {

// A guardian that ended is started again at most this often (one that
// cannot reach the window system ends at once).
constexpr std::chrono::seconds kRestartEvery{5};

}  // namespace

std::filesystem::path GuardianProgram() {
  const std::filesystem::path folder = guard_system::ExecutableFolder();
  // Without a folder the candidates would be relative paths, looked up in whatever the current
  // directory is.
  if (folder.empty()) return {};
  std::error_code error;
  for (const std::filesystem::path& candidate :
       {folder / guard_system::GuardianFileName(),
        folder / KELVARO_GUARDIAN_INSTALLED_RELATIVE / guard_system::GuardianFileName()}) {
    // The error_code form answers false for a missing file instead of throwing. Normalizing turns
    // /usr/bin/../lib/kelvaro into /usr/lib/kelvaro.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.lexically_normal();
  }
  return {};
}

KeyGuard::~KeyGuard() { Stop(); }

bool KeyGuard::Start(const std::filesystem::path& program, std::vector<std::string> args) {
  Stop();
  program_ = program;
  args_ = std::move(args);
  // Set before the spawn, so a start that fails also counts towards kRestartEvery.
  lastStart_ = std::chrono::steady_clock::now();
  std::string error;
  const guard_system::Spawned spawned = guard_system::Spawn(program_, args_, error);
  if (spawned.pipe == -1) {
    common::Log("cannot start the key guardian %s (%s); a key held when Kelvaro ends abruptly may stay down",
                 program_.string().c_str(), error.c_str());
    return false;
  }
  pid_ = spawned.pid;
  pipe_ = spawned.pipe;
  running_ = true;
  return true;
}

void KeyGuard::Stop() {
  if (pipe_ == -1) return;
  guard_system::Close(pipe_, pid_, 500);
  pipe_ = -1;
  pid_ = -1;
  running_ = false;
}

void KeyGuard::Write(const guardian::GuardRecord& record) {
  if (!running_) {
    // After a failed start program_ is still set, so a later key tries again: 3 s after the last
    // start the record is dropped, at 5 s Restart runs.
    if (program_.empty() || std::chrono::steady_clock::now() - lastStart_ < kRestartEvery) return;
    Restart();
    if (!running_) return;
  }
  const auto bytes = guardian::Encode(record);
  if (guard_system::Write(pipe_, bytes.data(), bytes.size())) return;
  common::Log("the key guardian has ended; it is started again");
  running_ = false;
  if (std::chrono::steady_clock::now() - lastStart_ >= kRestartEvery) {
    Restart();
    if (running_) (void)guard_system::Write(pipe_, bytes.data(), bytes.size());
  }
}

void KeyGuard::Restart() {
  if (!Start(program_, args_)) return;
  // A new guardian knows nothing, so the held keys are replayed, first pressed first.
  for (const GuardKey& key : down_.Keys()) {
    const auto bytes = guardian::Encode({key, true});
    if (!guard_system::Write(pipe_, bytes.data(), bytes.size())) {
      running_ = false;
      return;
    }
  }
}

void KeyGuard::Pressing(GuardKey key) {
  // Noted before Write, so that a Restart inside it replays this key too.
  down_.Press(key);
  if (program_.empty()) return;
  Write({key, true});
}

void KeyGuard::Released(GuardKey key) {
  if (!down_.Release(key)) return;  // never noted: nothing for the guardian to forget
  if (program_.empty()) return;
  Write({key, false});
}

}  // namespace kelvaro::desktop
