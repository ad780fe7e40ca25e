// SPDX-License-Identifier: GPL-3.0-or-later
// The one hand-off from the reception thread to the user-interface thread: a
// blocking cross-thread call that returns when the cue driver has handled the
// frame, or a posted frame that waits in a mailbox of one (a newer one takes
// its place) for the user-interface thread. Either is served wherever that
// thread runs an event loop, modal ones included.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>

#include "dmx/frame_sink.h"

namespace kelvaro::ui {

class FrameBridge : public FrameSink {
 public:
  using Handler = std::function<void(const DmxLevels&)>;
  // `target` lives on the user-interface thread; `handler` runs there.
  FrameBridge(QObject* target, Handler handler);

  void HandleFrame(const DmxLevels& levels) override;
  bool Posts() const override { return true; }
  void PostFrame(const DmxLevels& levels) override;

  // From now on frames are dropped, a posted one not handled yet too; a call
  // under way is released at the latest when the target is destroyed. Call
  // on the user-interface thread.
  void Detach();
  // Handles a posted frame not handled yet, now. Call on the user-interface
  // thread.
  void HandlePosted();

 private:
  struct Mailbox;

  // Under mutex_: the target when the frame has to cross to its thread; null
  // when there is none or the frame was handled here, on the target's thread.
  QObject* TargetAcross(const DmxLevels& levels);

  std::mutex mutex_;
  QPointer<QObject> target_;
  std::shared_ptr<Mailbox> mailbox_;  // also holds the handler
};

}  // namespace kelvaro::ui
