// The per-frame cost of the frame handler with a full table that does not fire.
#include <benchmark/benchmark.h>

#include "engine/frame_handler.h"
#include "platform/recording_desktop.h"

namespace kelvaro {
namespace {

class NullBars : public LevelBars {
 public:
  void SetLevel(int bar, std::uint8_t level) override { benchmark::DoNotOptimize(last = bar + level); }
  int last = 0;
};

class NullStatus : public StatusPane {
 public:
  void ShowReception(ReceptionStatus status) override { benchmark::DoNotOptimize(status); }
};

void BM_FrameWith24MappingsNoFiring(benchmark::State& state) {
  MappingTable table;
  for (int i = 0; i < MaxMappings; ++i) {
    auto record = std::make_unique<Mapping>();
    record->dmxChannel = i * 7;
    record->keyCode[0] = 0x20;
    record->keyCount = 1;
    table.Add(std::move(record));
  }
  platform::RecordingDesktop desktop;
  NullBars bars;
  NullStatus status;
  FrameHandler handler(table, desktop, status, &bars);
  DmxLevels levels{};
  for (int i = 0; i < DmxSlots; ++i) levels[i] = static_cast<std::uint8_t>(i % 100);  // all below 128
  for (auto _ : state) {
    levels[0] ^= 1;
    handler.OnDmxFrame(levels);
  }
  if (!desktop.Calls().empty()) state.SkipWithError("a mapping fired");
}
BENCHMARK(BM_FrameWith24MappingsNoFiring);

}  // namespace
}  // namespace kelvaro

BENCHMARK_MAIN();
