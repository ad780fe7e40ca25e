// SPDX-License-Identifier: GPL-3.0-or-later
// One receiver pass over the simulated line for 512 slots, and the tty byte
// parser's throughput.
#include <benchmark/benchmark.h>

#include <vector>

#include "dmx/usb_dmx_receiver.h"
#include "dmx/serial/parmrk_parser.h"
#include "dmx/serial/simulated_line.h"

namespace kelvaro {
namespace {

class CountingSink : public FrameSink {
 public:
  void HandleFrame(const DmxLevels& levels) override { benchmark::DoNotOptimize(frames += levels[0] + 1); }
  long long frames = 0;
};

std::vector<std::uint8_t> Scattered(int step) {
  std::vector<std::uint8_t> slots(DmxSlots);
  for (int i = 0; i < DmxSlots; ++i) slots[i] = static_cast<std::uint8_t>((i * 37 + step) % 251);
  return slots;
}

// Sending the frame (encoding it into packets) and the pass that receives it.
void BM_SendAndReceivePass512(benchmark::State& state) {
  auto line = std::make_shared<dmx::serial::SimulatedLine>();
  dmx::serial::SimulatedLayer layer(line);
  UsbDmxReceiver receiver(layer);
  receiver.Channels() = DmxSlots;
  receiver.AttachPort(layer.Open(0), std::chrono::milliseconds(1000));
  auto sink = std::make_shared<CountingSink>();
  receiver.SetFrameSink(sink);
  const auto a = Scattered(0), b = Scattered(1);
  long long n = 0;
  for (auto _ : state) {
    line->SendFrame(0, (n++ & 1) ? a : b);
    receiver.ReceivePass();
  }
  state.counters["handed_on"] = static_cast<double>(sink->frames > 0);
}
BENCHMARK(BM_SendAndReceivePass512);

// Sending alone, to take away from the figure above.
void BM_SendOnly512(benchmark::State& state) {
  auto line = std::make_shared<dmx::serial::SimulatedLine>();
  const auto a = Scattered(0);
  int n = 0;
  for (auto _ : state) {
    line->SendFrame(0, a);
    if (++n == 64) {
      state.PauseTiming();
      line = std::make_shared<dmx::serial::SimulatedLine>();
      n = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_SendOnly512);

class NullParserSink : public dmx::serial::ParmrkParser::Sink {
 public:
  void OnData(std::uint8_t byte) override { sum += byte; }
  void OnBreak() override { ++breaks; }
  void OnBadByte(std::uint8_t byte) override { sum += byte; }
  unsigned long long sum = 0, breaks = 0;
};

void BM_ParmrkParser(benchmark::State& state) {
  // Frames as the kernel delivers them: FF 00 00, start code, 512 slots with FF doubled.
  std::vector<std::uint8_t> raw;
  while (raw.size() < (1u << 20)) {
    raw.insert(raw.end(), {0xFF, 0x00, 0x00, 0x00});
    for (int i = 0; i < DmxSlots; ++i) {
      const auto v = static_cast<std::uint8_t>(i * 7);
      raw.push_back(v);
      if (v == 0xFF) raw.push_back(0xFF);
    }
  }
  dmx::serial::ParmrkParser parser;
  NullParserSink sink;
  for (auto _ : state) {
    parser.Feed(raw, sink);
    benchmark::DoNotOptimize(sink.sum);
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(raw.size()));
}
BENCHMARK(BM_ParmrkParser);

}  // namespace
}  // namespace kelvaro

BENCHMARK_MAIN();
