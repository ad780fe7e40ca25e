// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/demo_chase.h"

#include <algorithm>

namespace kelvaro {

DmxLevels DemoChaseLevels(std::chrono::milliseconds elapsed, std::chrono::milliseconds step) {
  // Idle slots sit at a faint ramp (1 to 24, over and over), far below a
  // mapping's 128: mostly dark frames would look like their predecessor moved
  // by one slot, and the receiver's shift filter would drop them.
  DmxLevels levels{};
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(1 + i % 24);
  const long long stepMs = step.count() > 0 ? step.count() : 1;
  const long long position = elapsed.count() / stepMs;
  const long long within = elapsed.count() % stepMs;
  const int current = static_cast<int>(position % 24);
  const int previous = (current + 23) % 24;
  levels[current] = 255;
  if (position > 0) {
    levels[previous] = static_cast<std::uint8_t>(std::max<long long>(255 - (255 * within) / stepMs, 1 + previous));
  }
  return levels;
}

DmxLevels DemoSweepLevels(std::chrono::milliseconds elapsed, std::chrono::milliseconds step) {
  DmxLevels levels{};
  const long long stepMs = step.count() > 0 ? step.count() : 1;
  // 0..10 up, then 9..1 down: 20 steps a round.
  const int position = static_cast<int>((elapsed.count() / stepMs) % 20);
  const int tenth = position <= 10 ? position : 20 - position;
  // Adding 5 rounds to the nearest level: tenth 1 gives 260 / 10 = 26.
  levels[0] = static_cast<std::uint8_t>((tenth * 255 + 5) / 10);
  return levels;
}

DemoChase::DemoChase(std::shared_ptr<dmx::serial::SimulatedLine> line, std::chrono::milliseconds step, DemoMode mode)
    : line_(std::move(line)), step_(step), mode_(mode) {}

DemoChase::~DemoChase() { Stop(); }

void DemoChase::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] {
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    // 44 frames a second, as a desk sending full universes does.
    const auto period = std::chrono::microseconds(22727);
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
      const DmxLevels levels =
          mode_ == DemoMode::Sweep ? DemoSweepLevels(elapsed, step_) : DemoChaseLevels(elapsed, step_);
      // Skip frames the receiver has not taken yet rather than queue them up.
      if (line_->PendingPackets() < 64) line_->SendFrame(0, levels);
      next += period;
      // After a stall the schedule restarts from now; otherwise the missed frames would go out in
      // a burst.
      if (next < now) next = now + period;
      std::this_thread::sleep_until(next);
    }
  });
}

void DemoChase::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace kelvaro
