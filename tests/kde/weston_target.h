// A real target window on KWin for key-injection tests and the bench: a
// weston-terminal (foot exits at once under the virtual KWin) whose reader
// sets the window title with an OSC sequence, then, in non-canonical mode
// without echo, passes every byte it gets to a pipe this object reads.
#pragma once

#include <chrono>
#include <string>

#include "platform/desktop.h"

namespace kelvaro::test {

class WestonTarget {
 public:
  // Starts `weston-terminal --shell=SCRIPT`; the script titles the window.
  explicit WestonTarget(std::string title);
  // weston-terminal's app id.
  static constexpr const char* kAppId = "org.freedesktop.weston.wayland-terminal";
  // Ends the terminal (and waits for it).
  ~WestonTarget();
  WestonTarget(const WestonTarget&) = delete;
  WestonTarget& operator=(const WestonTarget&) = delete;

  // Waits, bounded, until the window is listed by `desktop` and its reader runs.
  bool WaitReady(platform::Desktop& desktop, std::chrono::milliseconds limit = std::chrono::seconds(15));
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
  platform::WindowId window() const { return window_; }

 private:
  bool ReadAvailable();
  std::string title_;
  std::string dir_, fifo_, readyFile_, script_;
  int fd_ = -1;
  int pid_ = -1;
  std::string received_;
  platform::WindowId window_ = platform::NoWindow;
};

}  // namespace kelvaro::test
