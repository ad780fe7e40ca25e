// SPDX-License-Identifier: GPL-3.0-or-later
// The per-frame cost of the frame handler with a full table that does not
// fire, and what noting a firing in the trigger log costs the firing side.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/frame_handler.h"
#include "engine/trigger_log.h"
#include "desktop/recording_desktop.h"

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

// Frames into a full table whose channel levels are all below 100 (so none
// fires), each mapping set up by `trigger` first.
template <typename SetUp>
void FramesWith24Mappings(benchmark::State& state, SetUp trigger, std::optional<TriggerClock::time_point> arrival) {
  MappingTable table;
  for (int i = 0; i < MaxMappings; ++i) {
    auto mapping = std::make_unique<Mapping>();
    mapping->dmxChannel = i * 7;
    mapping->keys = {{0x20, false}};
    trigger(i, *mapping);
    table.Add(std::move(mapping));
  }
  desktop::RecordingDesktop desktop;
  NullBars bars;
  NullStatus status;
  FrameHandler handler(table, desktop, status, &bars);
  DmxLevels levels{};
  for (int i = 0; i < DmxSlots; ++i) levels[i] = static_cast<std::uint8_t>(i % 100);
  for (auto _ : state) {
    levels[0] ^= 1;
    handler.OnDmxFrame(levels, arrival);
  }
  if (!desktop.Calls().empty()) state.SkipWithError("a mapping fired");
}

void BM_FrameWith24MappingsNoFiring(benchmark::State& state) {
  FramesWith24Mappings(state, [](int, Mapping&) {}, std::nullopt);
}
BENCHMARK(BM_FrameWith24MappingsNoFiring);

// The same with every mapping on a level range of its own (100-150 up to
// 123-173, above every level) and all but one with a settle time, the frame's
// arrival handed in as the cue driver does.
void BM_FrameWith24RangedMappingsNoFiring(benchmark::State& state) {
  FramesWith24Mappings(
      state,
      [](int i, Mapping& mapping) {
        SetTrigger(mapping, static_cast<std::uint8_t>(100 + i), static_cast<std::uint8_t>(150 + i), i * 100);
      },
      TriggerClock::now());
}
BENCHMARK(BM_FrameWith24RangedMappingsNoFiring);

// What the cue driver does on the user-interface thread for each firing
// while the reception thread waits: the record (wall-clock time, the mapping's
// title and class copied) into the 1000-record list and the writer's queue.
// The writer thread formats and writes meanwhile; the file is rotated at 1 MB.
void BM_NoteOneFiring(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "kelvaro-bench-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  {
    TriggerLog log(std::make_unique<TriggerLogFile>(std::filesystem::path(folder) / "triggers.jsonl", nullptr));
    for (int i = 0; i < 1000; ++i) log.Note(TriggerRecord{});  // the list full, as in a long show
    Mapping mapping;
    mapping.dmxChannel = 12;
    mapping.appName = u"PowerPoint Slide Show - show.pptx";
    mapping.keys = {{0x20, false}, {0x20, true}};
    const FireResult result{FireOutcome::Typed, 2, {}, {}};
    std::int64_t noted = 0;
    for (auto _ : state) {
      log.Note(FireRecord(std::chrono::system_clock::now(), mapping, 255, result, 0.41));
      // Real firings come a few a second; the loop must not outrun the
      // writer without bound, so it lets it catch up now and then, untimed.
      if (++noted % 4096 == 0) {
        state.PauseTiming();
        log.file()->Flush();
        state.ResumeTiming();
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_NoteOneFiring);

// The same with the writer asleep before each firing, as in a show where
// firings come seconds apart: the note also wakes the writer thread.
void BM_NoteOneFiringWriterIdle(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "kelvaro-bench-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  {
    TriggerLog log(std::make_unique<TriggerLogFile>(std::filesystem::path(folder) / "triggers.jsonl", nullptr));
    Mapping mapping;
    mapping.dmxChannel = 12;
    mapping.appName = u"PowerPoint Slide Show - show.pptx";
    const FireResult result{FireOutcome::Typed, 2, {}, {}};
    for (auto _ : state) {
      log.file()->Flush();  // the writer has written everything and waits
      const auto start = std::chrono::steady_clock::now();
      log.Note(FireRecord(std::chrono::system_clock::now(), mapping, 255, result, 0.41));
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_NoteOneFiringWriterIdle)->UseManualTime();

}  // namespace
}  // namespace kelvaro

BENCHMARK_MAIN();
