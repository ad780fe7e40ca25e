// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frame_bridge.h"

#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <utility>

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

// A posted frame on its way to the user-interface thread. It outlives the
// bridge while a call is queued, and holds the bridge's handler.
struct FrameBridge::Mailbox {
  std::mutex mutex;
  DmxLevels levels{};
  bool fresh = false;     // `levels` not handled yet
  bool queued = false;    // a call to Take is on its way
  bool dropped = false;   // detached: nothing posted is handled any more
  Handler handler;

  // On the user-interface thread: the queued call, or HandlePosted.
  void Take(bool fromCall) {
    DmxLevels taken;
    {
      std::lock_guard lock(mutex);
      if (fromCall) queued = false;
      if (dropped || !fresh) return;
      fresh = false;
      taken = levels;
    }
    handler(taken);
  }
};

FrameBridge::FrameBridge(QObject* target, Handler handler)
    : target_(target), mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->handler = std::move(handler);
}

void FrameBridge::Detach() {
  std::lock_guard lock(mutex_);
  target_ = nullptr;
  std::lock_guard box(mailbox_->mutex);
  mailbox_->dropped = true;
}

QObject* FrameBridge::TargetAcross(const DmxLevels& levels) {
  QObject* target = target_.data();
  if (target && target->thread() == QThread::currentThread()) {
    mailbox_->handler(levels);
    return nullptr;
  }
  return target;
}

void FrameBridge::PostFrame(const DmxLevels& levels) {
  std::lock_guard lock(mutex_);
  QObject* target = TargetAcross(levels);
  if (!target) return;
  {
    std::lock_guard box(mailbox_->mutex);
    mailbox_->levels = levels;
    mailbox_->fresh = true;
    // One call at a time: a frame posted before it runs is simply newer.
    if (std::exchange(mailbox_->queued, true)) return;
  }
  QMetaObject::invokeMethod(target, [mailbox = mailbox_] { mailbox->Take(true); }, Qt::QueuedConnection);
}

void FrameBridge::HandlePosted() { mailbox_->Take(false); }

void FrameBridge::HandleFrame(const DmxLevels& levels) {
  auto completion = std::make_shared<Completion>();
  {
    // The target is checked and the call posted under the lock, so Detach()
    // never leaves a call aimed at a destroyed window.
    std::lock_guard lock(mutex_);
    QObject* target = TargetAcross(levels);
    if (!target) return;
    // The token's deleter runs when the last copy of the call is gone: after
    // it has run, or when Qt discards it with its destroyed target.
    std::shared_ptr<void> token(nullptr, [completion](void*) {
      std::lock_guard done(completion->mutex);
      completion->finished = true;
      completion->done.notify_all();
    });
    const Handler& handler = mailbox_->handler;
    QMetaObject::invokeMethod(
        target, [token = std::move(token), &handler, &levels] { handler(levels); }, Qt::QueuedConnection);
  }
  std::unique_lock lock(completion->mutex);
  completion->done.wait(lock, [&] { return completion->finished; });
}

}  // namespace kelvaro::ui
