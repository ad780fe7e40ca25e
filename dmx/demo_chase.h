// The demo input: a slow chase over the first 24 channels, played on a
// simulated line at the DMX512 frame rate, so the whole reception path runs
// without hardware.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "dmx/dmx_levels.h"
#include "dmx/serial/simulated_line.h"

namespace kelvaro {

// The levels of the chase at a moment: one channel after the other rises to
// full for `step`, fading out over the next step; the others stay faint.
DmxLevels DemoChaseLevels(std::chrono::milliseconds elapsed, std::chrono::milliseconds step);

class DemoChase {
 public:
  explicit DemoChase(std::shared_ptr<dmx::serial::SimulatedLine> line,
                     std::chrono::milliseconds step = std::chrono::milliseconds(1500));
  ~DemoChase();
  void Start();
  void Stop();

 private:
  std::shared_ptr<dmx::serial::SimulatedLine> line_;
  std::chrono::milliseconds step_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kelvaro
