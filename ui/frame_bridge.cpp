// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frame_bridge.h"

#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>

namespace kelvaro::ui {

namespace {

// Signals the waiting thread when the queued call has run, or when Qt throws
// the call away because its target was destroyed first.
struct Completion {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
};

}  // namespace

FrameBridge::FrameBridge(QObject* target, Handler handler) : target_(target), handler_(std::move(handler)) {}

void FrameBridge::Detach() {
  std::lock_guard lock(mutex_);
  target_ = nullptr;
}

void FrameBridge::HandleFrame(const DmxLevels& levels) {
  auto completion = std::make_shared<Completion>();
  {
    // The target is checked and the call posted under the lock, so Detach()
    // never leaves a call aimed at a destroyed window.
    std::lock_guard lock(mutex_);
    QObject* target = target_.data();
    if (!target) return;
    if (target->thread() == QThread::currentThread()) {
      handler_(levels);
      return;
    }
    // The token's deleter runs when the last copy of the call is gone: after
    // it has run, or when Qt discards it with its destroyed target.
    std::shared_ptr<void> token(nullptr, [completion](void*) {
      std::lock_guard done(completion->mutex);
      completion->finished = true;
      completion->done.notify_all();
    });
    const Handler& handler = handler_;
    QMetaObject::invokeMethod(
        target, [token = std::move(token), &handler, &levels] { handler(levels); }, Qt::QueuedConnection);
  }
  std::unique_lock lock(completion->mutex);
  completion->done.wait(lock, [&] { return completion->finished; });
}

}  // namespace kelvaro::ui
