// SPDX-License-Identifier: GPL-3.0-or-later
// What KeyGuard needs of the operating system: one file per system
// (key_guard_posix.cpp, key_guard_windows.cpp), chosen in CMake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvaro::desktop::guard_system {

// The folder of the running program; empty when the system does not say.
std::filesystem::path ExecutableFolder();

// The guardian program's file name in that folder.
const char* GuardianFileName();

struct Spawned {
  long pid = -1;
  std::intptr_t pipe = -1;  // the write end, never blocking; -1: not started
};
// Starts the program with the read end of a new pipe as its standard input.
Spawned Spawn(const std::filesystem::path& program, const std::vector<std::string>& args, std::string& error);

// Writes the bytes whole; false when the guardian's end is closed (or the
// pipe is full: it is not reading).
bool Write(std::intptr_t pipe, const std::uint8_t* bytes, std::size_t size);

// Closes our end; the guardian ends once it has let go of what is noted.
// Waits for it at most `waitMs` (and reaps it when it ended).
void Close(std::intptr_t pipe, long pid, int waitMs);

}  // namespace kelvaro::desktop::guard_system
