// SPDX-License-Identifier: GPL-3.0-or-later
// The one hand-off from the reception thread to the user-interface thread: a
// blocking cross-thread call that returns when the cue driver has handled the
// frame. It is served wherever the user-interface thread runs an event loop,
// modal ones included.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <mutex>

#include "dmx/frame_sink.h"

namespace kelvaro::ui {

class FrameBridge : public FrameSink {
 public:
  using Handler = std::function<void(const DmxLevels&)>;
  // `target` lives on the user-interface thread; `handler` runs there.
  FrameBridge(QObject* target, Handler handler);

  void HandleFrame(const DmxLevels& levels) override;

  // From now on frames are dropped; a call under way is released at the
  // latest when the target is destroyed. Call on the user-interface thread.
  void Detach();

 private:
  std::mutex mutex_;
  QPointer<QObject> target_;
  Handler handler_;
};

}  // namespace kelvaro::ui
