// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dmx/dmx_levels.h"

namespace kelvaro {

// Where accepted frames go: "handle these 512 levels and return when done".
// Called on the reception thread; the levels stay unchanged until it returns.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void HandleFrame(const DmxLevels& levels) = 0;
  // True when the sink also takes frames without making the reception thread
  // wait: PostFrame copies the levels and has them handled later on the
  // sink's own thread, a newer frame taking the place of one not handled yet.
  virtual bool Posts() const { return false; }
  virtual void PostFrame(const DmxLevels& levels) { HandleFrame(levels); }
};

}  // namespace kelvaro
