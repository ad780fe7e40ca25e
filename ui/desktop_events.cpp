// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/desktop_events.h"

namespace kelvaro::ui {

DesktopEvents::DesktopEvents(desktop::Desktop& desktop) : desktop_(desktop) {
  desktop_.OnEventFdChange([this](int fd) { Watch(fd); });
  Watch(desktop_.EventFd());
}

DesktopEvents::~DesktopEvents() { desktop_.OnEventFdChange({}); }

int DesktopEvents::WatchedFd() const {
  return notifier_ && notifier_->isEnabled() ? static_cast<int>(notifier_->socket()) : -1;
}

void DesktopEvents::Watch(int fd) {
  if (fd < 0) {
    // A lost connection leaves its descriptor readable for ever.
    if (notifier_) notifier_->setEnabled(false);
    return;
  }
  if (!notifier_) {
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      if (!desktop_.ProcessEvents()) notifier_->setEnabled(false);  // the next cue connects again
    });
    return;
  }
  // The same number may come back for a new connection: set it anew either way.
  notifier_->setSocket(fd);  // leaves the notifier disabled
  notifier_->setEnabled(true);
}

}  // namespace kelvaro::ui
