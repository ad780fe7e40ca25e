// SPDX-License-Identifier: GPL-3.0-or-later
// Reads what the desktop's window system sends between cues: watches the
// desktop's descriptor in the event loop and calls its ProcessEvents(), and
// follows the descriptor when the connection is lost and made again.
#pragma once

#include <QSocketNotifier>
#include <memory>

#include "desktop/desktop.h"

namespace kelvaro::ui {

// Lives on the user-interface thread, shorter than the desktop.
class DesktopEvents {
 public:
  explicit DesktopEvents(desktop::Desktop& desktop);
  ~DesktopEvents();
  DesktopEvents(const DesktopEvents&) = delete;
  DesktopEvents& operator=(const DesktopEvents&) = delete;

  // The descriptor watched now; -1 while there is none.
  int WatchedFd() const;

 private:
  void Watch(int fd);

  desktop::Desktop& desktop_;
  std::unique_ptr<QSocketNotifier> notifier_;  // made on the first descriptor
};

}  // namespace kelvaro::ui
