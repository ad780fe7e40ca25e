// SPDX-License-Identifier: GPL-3.0-or-later
// A real terminal window as a key-injection target on a Wayland desktop: its
// reader, in non-canonical mode without echo, passes every byte it gets to a
// pipe this object reads. FootTarget and WestonTarget say how to start their
// terminal; the rest is here.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "desktop/desktop.h"

namespace kelvaro::test {

class TerminalTarget {
 public:
  // Ends the terminal (and waits for it).
  virtual ~TerminalTarget();
  TerminalTarget(const TerminalTarget&) = delete;
  TerminalTarget& operator=(const TerminalTarget&) = delete;

  // Waits, bounded, until the window is listed by `desktop` and its reader runs.
  bool WaitReady(desktop::Desktop& desktop, std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Ends the terminal now (the window closes).
  void Close();
  // Everything received so far.
  std::string Received();
  // Waits, bounded, until at least `count` bytes have arrived in all; returns them all.
  std::string WaitReceived(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Waits, bounded, for the next bytes; returns the moment they were seen
  // (time_point{} when none came).
  std::chrono::steady_clock::time_point WaitNext(std::chrono::milliseconds limit);

  const std::string& title() const { return title_; }
  // The terminal program's process id (-1 once it has ended).
  int pid() const { return pid_; }
  desktop::WindowId window() const { return window_; }

 protected:
  // Makes the folder and the pipe; `kind` names the folder.
  TerminalTarget(std::string title, const std::string& kind);
  // The reader's shell commands: title, mode, ready file, then the copy to the pipe.
  std::string ReaderScript(bool setTitle) const;
  // Starts the terminal program with these arguments (args[0] is searched on PATH).
  void Start(std::vector<std::string> args);
  const std::string& dir() const { return dir_; }

 private:
  bool ReadAvailable();
  std::string title_;
  std::string dir_, fifo_, readyFile_;
  int fd_ = -1;
  int pid_ = -1;
  std::string received_;
  desktop::WindowId window_ = desktop::NoWindow;
};

// The text between single quotes in a shell script.
std::string ShellQuoted(const std::string& text);

}  // namespace kelvaro::test
