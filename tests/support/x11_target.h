// SPDX-License-Identifier: GPL-3.0-or-later
// A real target window for key-injection tests: an xterm whose shell writes
// every character it receives to a file, unbuffered.
#pragma once

#include <chrono>
#include <string>

#include "desktop/desktop.h"

namespace kelvaro::test {

class XtermTarget {
 public:
  // Starts `xterm -name instance -class className -T title`.
  XtermTarget(const std::string& title, const std::string& instance, const std::string& className);
  ~XtermTarget();
  XtermTarget(const XtermTarget&) = delete;
  XtermTarget& operator=(const XtermTarget&) = delete;

  // Waits, bounded, until the window is listed by `desktop` and its shell is reading.
  bool WaitReady(desktop::Desktop& desktop, std::chrono::milliseconds limit = std::chrono::seconds(60));
  // What the window has received so far.
  std::string Received() const;
  // Waits, bounded, until at least `count` characters have arrived.
  std::string WaitReceived(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  const std::string& title() const { return title_; }
  desktop::WindowId window() const { return window_; }

 private:
  std::string title_, instance_, class_;
  std::string dir_, file_, readyFile_;
  int pid_ = -1;
  desktop::WindowId window_ = desktop::NoWindow;
};

// Fails the calling test with a clear message when there is no X display.
bool HaveDisplay();

}  // namespace kelvaro::test
