// A real target window on a Wayland desktop for key-injection tests and the
// bench: a foot terminal whose reader, in non-canonical mode without echo,
// passes every byte it gets to a pipe this object reads.
#pragma once

#include <chrono>
#include <string>

#include "platform/desktop.h"

namespace kelvaro::test {

class FootTarget {
 public:
  // Starts `foot [--app-id=appId] -T title`. Empty appId: foot's own ("foot").
  explicit FootTarget(std::string title, std::string appId = {});
  // Ends the terminal (and waits for it).
  ~FootTarget();
  FootTarget(const FootTarget&) = delete;
  FootTarget& operator=(const FootTarget&) = delete;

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
  const std::string& appId() const { return appId_; }
  platform::WindowId window() const { return window_; }

 private:
  bool ReadAvailable();
  std::string title_, appId_;
  std::string dir_, fifo_, readyFile_;
  int fd_ = -1;
  int pid_ = -1;
  std::string received_;
  platform::WindowId window_ = platform::NoWindow;
};

}  // namespace kelvaro::test
