#include <gtest/gtest.h>

#include <chrono>

#include "dmx/demo_chase.h"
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

}  // namespace
}  // namespace kelvaro
