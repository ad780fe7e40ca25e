// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "dmx/demo_chase.h"
#include "dmx/demo_input.h"
#include "dmx/shift_filter.h"

namespace kelvaro {
namespace {

using std::chrono::milliseconds;

// The demo plays through the real receiver: once running, none of its frames
// may look like a frame moved by one slot, whatever channel count is set.
// (Right after the first frame, which changes every slot from dark, the
// filter drops its usual four, as it does for any source.)
TEST(DemoChase, NoFrameOfTheRunningChaseIsDroppedAsShifted) {
  for (const int n : {24, 48, 512}) {
    ShiftFilter filter;
    DmxLevels accepted{};
    int dropped = 0;
    int frames = 0;
    // Two rounds of the chase at 44 frames a second.
    for (long long us = 0; us < 2LL * 24 * 1500 * 1000; us += 22727, ++frames) {
      const DmxLevels levels = DemoChaseLevels(milliseconds(us / 1000), milliseconds(1500));
      if (filter.Accept(levels.data(), n, accepted)) {
        std::copy_n(levels.begin(), n, accepted.begin());
      } else if (frames > 5) {
        ++dropped;
      }
    }
    EXPECT_EQ(dropped, 0) << n << " channels, " << frames << " frames";
  }
}

TEST(DemoChase, OneChannelAtATimeReachesAMappingsLevel) {
  for (long long ms = 0; ms < 24 * 1500; ms += 250) {
    const DmxLevels levels = DemoChaseLevels(milliseconds(ms), milliseconds(1500));
    const int current = static_cast<int>(ms / 1500 % 24);
    int firing = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (levels[i] >= 128 && static_cast<int>(i) != current && static_cast<int>(i) != (current + 23) % 24) {
        ADD_FAILURE() << "slot " << i << " at " << ms << " ms";
      }
      firing += levels[i] >= 128;
    }
    EXPECT_EQ(levels[static_cast<std::size_t>(current)], 255) << ms;
    EXPECT_GE(firing, 1);
    EXPECT_GT(levels[30], 0);  // idle slots are faint, not dark
    EXPECT_LT(levels[30], 128);
  }
}

// Channel 1's levels as they arrive.
class SlotOneSink : public FrameSink {
 public:
  void HandleFrame(const DmxLevels& levels) override {
    std::lock_guard lock(mutex_);
    if (seen_.empty() || seen_.back() != levels[0]) seen_.push_back(levels[0]);
    changed_.notify_all();
  }
  // Waits, bounded, until `count` different levels in a row have been seen.
  std::vector<int> WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> seen_;
};

// The demo is an input like any other: Open starts the line and what plays
// on it, Stop ends both, and its frames come through the sink.
TEST(DemoInput, OpensPlaysThroughTheSinkAndStops) {
  DemoInput demo(DemoMode::Sweep, milliseconds(200));
  EXPECT_EQ(demo.Source(), InputChoice::Demo(DemoMode::Sweep));
  auto sink = std::make_shared<SlotOneSink>();
  demo.SetFrameSink(sink);
  const OpenResult opened = demo.Open();
  EXPECT_TRUE(opened.ok());
  EXPECT_EQ(opened.interfaces, 1);
  // The sweep's first steps, in order: 0 %, 10 %, 20 %, 30 %.
  const std::vector<int> seen = sink->WaitFor(4);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 4), (std::vector<int>{0, 26, 51, 77}));
  demo.Stop();
  EXPECT_TRUE(demo.WaitStopped(std::chrono::seconds(2)));
  EXPECT_GT(demo.Counts().frames, 0u);
}

}  // namespace
}  // namespace kelvaro
