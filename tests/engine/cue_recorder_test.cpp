// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "engine/cue_recorder.h"
#include "engine/frame_handler.h"
#include "desktop/recording_desktop.h"
#include "list_mirror.h"

namespace kelvaro {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class NoStatus : public StatusPane {
 public:
  void ShowReception(ReceptionStatus) override {}
};

// A table, a frame handler and a recorder listening to it, as the main window
// wires them.
struct RecorderRig {
  RecorderRig() : recorder(nullptr, [this] { return frames; }), handler(table, desktop, status, nullptr) {
    handler.SetFireListener(&recorder);
    recorder.SetRecordListener([this](const TriggerRecord& record) { told.push_back(record); });
  }
  void Frame(int channel, int level) {
    DmxLevels levels{};
    levels[static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(level);
    handler.OnDmxFrame(levels);
  }

  std::uint64_t frames = 0;
  MappingTable table;
  desktop::RecordingDesktop desktop;
  NoStatus status;
  CueRecorder recorder;
  FrameHandler handler;
  std::vector<TriggerRecord> told;
};

TEST(CueRecorderTest, AFiringsLatencyRunsFromTheReadOfItsFrameToItsLastKey) {
  RecorderRig rig;
  rig.desktop.realPauses = true;  // each key event takes its 10 ms
  rig.table.Add(test::MakeMapping(3, u"", {{0x41, false}, {0x41, true}}));
  rig.table.Add(test::MakeMapping(5, u"Gone", {{0x42, false}}));

  // Read 200 ms ago: it waited behind an earlier frame's keys.
  rig.recorder.FrameRead(Clock::now() - 200ms);
  rig.Frame(3, 255);
  rig.recorder.FrameHandled();
  // Handed in directly, not read from an input: nothing to measure from.
  rig.Frame(5, 200);

  ASSERT_EQ(rig.told.size(), 2u);
  const TriggerRecord& typed = rig.told[0];
  EXPECT_EQ(typed.event, TriggerEvent::Fire);
  EXPECT_EQ(typed.channel, 3);
  EXPECT_EQ(typed.level, 255);
  EXPECT_EQ(typed.outcome, FireOutcome::Typed);
  EXPECT_EQ(typed.keys, 2);
  EXPECT_EQ(typed.events, 2);
  ASSERT_TRUE(typed.latencyMs.has_value());
  EXPECT_GE(*typed.latencyMs, 200.0 + 2 * 10.0);  // the wait, then both keys

  const TriggerRecord& missed = rig.told[1];
  EXPECT_EQ(missed.channel, 5);
  EXPECT_EQ(missed.title, u"Gone");
  EXPECT_EQ(missed.outcome, FireOutcome::NotFound);
  EXPECT_EQ(missed.keys, 0);
  EXPECT_EQ(missed.events, 1);
  EXPECT_FALSE(missed.latencyMs.has_value());

  // The log holds the same records, newest first.
  const auto& logged = rig.recorder.log().NewestFirst();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(JsonLine(logged[0]), JsonLine(missed));
  EXPECT_EQ(JsonLine(logged[1]), JsonLine(typed));
}

TEST(CueRecorderTest, TicksReadTheFrameCountAndRecordTheSignalGoingAndComingBack) {
  RecorderRig rig;
  const Clock::time_point t0 = Clock::now();
  rig.recorder.Tick(t0);
  rig.frames = 40;
  rig.recorder.Tick(t0 + 250ms);
  rig.recorder.Tick(t0 + 1000ms);  // quiet for 750 ms: not yet lost
  EXPECT_TRUE(rig.told.empty());
  rig.recorder.Tick(t0 + 1250ms);
  ASSERT_EQ(rig.told.size(), 1u);
  EXPECT_EQ(rig.told[0].event, TriggerEvent::SignalLost);
  rig.recorder.Tick(t0 + 1500ms);  // said once
  rig.frames = 41;
  rig.recorder.Tick(t0 + 3000ms);
  ASSERT_EQ(rig.told.size(), 2u);
  EXPECT_EQ(rig.told[1].event, TriggerEvent::SignalBack);
  EXPECT_EQ(rig.told[1].gapMs, 2750);
  EXPECT_EQ(rig.recorder.log().NewestFirst().size(), 2u);
}

// A network sender that repeats unchanged levels every 3 s, ticked every
// 250 ms for 30 s, then silent: the loss time decides whether the log fills
// with lost / back pairs or says one loss when the sender really stops.
TEST(CueRecorderTest, ASparseSenderIsNoLossWhenTheLossTimeSuitsTheSource) {
  const struct {
    std::chrono::milliseconds lossTime;
    int lossesWhileSending;
  } cases[] = {{1000ms, 10}, {2500ms, 10}, {4500ms, 0}};
  for (const auto& c : cases) {
    RecorderRig rig;
    rig.recorder.SetSignalLossTime(c.lossTime);
    const Clock::time_point t0 = Clock::now();
    auto losses = [&] {
      int n = 0;
      for (const TriggerRecord& record : rig.told) n += record.event == TriggerEvent::SignalLost;
      return n;
    };
    for (auto t = 0ms; t <= 30000ms; t += 250ms) {
      if (t.count() % 3000 == 0) ++rig.frames;
      rig.recorder.Tick(t0 + t);
    }
    EXPECT_EQ(losses(), c.lossesWhileSending) << c.lossTime.count();
    // Then nothing: one loss, however long it lasts, naming its loss time.
    for (auto t = 30250ms; t <= 60000ms; t += 250ms) rig.recorder.Tick(t0 + t);
    EXPECT_EQ(losses(), c.lossesWhileSending + 1) << c.lossTime.count();
    EXPECT_EQ(rig.told.back().event, TriggerEvent::SignalLost);
    EXPECT_EQ(rig.told.back().gapMs, c.lossTime.count());
  }
}

}  // namespace
}  // namespace kelvaro
