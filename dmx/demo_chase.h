// SPDX-License-Identifier: GPL-3.0-or-later
// What the demo input plays: a slow chase over the first 24 channels, or a
// fader on channel 1 swept through ten steps up and down, played on a
// simulated line at the DMX512 frame rate.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "dmx/dmx_levels.h"
#include "dmx/input_choice.h"
#include "dmx/serial/simulated_line.h"

namespace kelvaro {

// The levels of the chase at a moment: one channel after the other rises to
// full for `step`, fading out over the next step; the others stay faint.
DmxLevels DemoChaseLevels(std::chrono::milliseconds elapsed, std::chrono::milliseconds step);

// The levels of the sweep at a moment: channel 1 (slot 0) holds each of 0,
// 26, 51, 77, 102, 128, 153, 179, 204, 230, 255 (0 % to 100 % in tens) for
// `step`, then goes back down the same way; every other slot is 0.
DmxLevels DemoSweepLevels(std::chrono::milliseconds elapsed, std::chrono::milliseconds step);

class DemoChase {
 public:
  explicit DemoChase(std::shared_ptr<dmx::serial::SimulatedLine> line,
                     std::chrono::milliseconds step = std::chrono::milliseconds(1500),
                     DemoMode mode = DemoMode::Chase);
  ~DemoChase();
  void Start();
  void Stop();

 private:
  std::shared_ptr<dmx::serial::SimulatedLine> line_;
  std::chrono::milliseconds step_;
  DemoMode mode_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kelvaro
