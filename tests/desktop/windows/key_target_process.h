// SPDX-License-Identifier: GPL-3.0-or-later
// Starts and ends the tests' key target window (key_target.exe) and reads
// what it wrote down.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvaro::test {

class KeyTargetProcess {
 public:
  // Starts `program` with the window title; waits (bounded) until its window is up.
  KeyTargetProcess(const std::filesystem::path& program, const std::wstring& title);
  ~KeyTargetProcess();
  KeyTargetProcess(const KeyTargetProcess&) = delete;
  KeyTargetProcess& operator=(const KeyTargetProcess&) = delete;

  bool Ready() const { return window_ != nullptr; }
  HWND Window() const { return window_; }
  // The lines written down so far, "ready" left out.
  std::vector<std::string> Lines() const;
  // Waits until at least `count` lines are there (or the limit); returns them.
  std::vector<std::string> WaitForLines(std::size_t count,
                                        std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // The characters of the "char" lines, as text.
  std::string Typed() const;

 private:
  PROCESS_INFORMATION process_{};
  std::filesystem::path record_;
  HWND window_ = nullptr;
};

// The folder of the running test program (where the helpers are built).
std::filesystem::path ProgramFolder();

}  // namespace kelvaro::test
