// SPDX-License-Identifier: GPL-3.0-or-later
// Key injection on KWin (KDE Plasma), measured at a real weston-terminal window.
// Run it inside a headless KWin that trusts it, e.g.:
//   tests/desktop/kde/with-kwin.sh build/bench-kde/bench/kde_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "weston_target.h"
#include "desktop/kde/kde_desktop.h"

namespace kelvaro {
namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// One desktop (one connection to KWin, as in the program) and two targets for all benchmarks.
struct Session {
  desktop::KdeDesktop desktop;
  std::unique_ptr<test::WestonTarget> a, b;
  bool ready = false;
  Session() {
    if (!std::getenv("WAYLAND_DISPLAY") || !desktop.Available()) return;
    a = std::make_unique<test::WestonTarget>("Kelvaro KDE Bench A");
    b = std::make_unique<test::WestonTarget>("Kelvaro KDE Bench B");
    ready = a->WaitReady(desktop) && b->WaitReady(desktop);
  }
};

Session& TheSession() {
  static Session session;
  return session;
}

// Press of one letter to its byte read from the reader's pipe.
double KeyToByteMs(desktop::KdeDesktop& desktop, test::WestonTarget& target, Clock::time_point start) {
  const auto seen = target.WaitNext(std::chrono::seconds(2));
  desktop.SendKey(0x41, true);
  return seen == Clock::time_point{} ? 2000.0 : std::chrono::duration<double, std::milli>(seen - start).count();
}

void BM_KdeKeyLatency(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("needs KWin with weston-terminal (run through tests/desktop/kde/with-kwin.sh)");
    return;
  }
  s.desktop.Focus(s.a->window());
  for (auto _ : state) {
    std::vector<double> latencies;
    for (int i = 0; i < 200; ++i) {
      s.a->Received();  // drain
      const auto start = Clock::now();
      s.desktop.SendKey(0x41, false);
      latencies.push_back(KeyToByteMs(s.desktop, *s.a, start));
      s.desktop.Pause(std::chrono::milliseconds(5));
    }
    state.counters["median_ms"] = Percentile(latencies, 0.5);
    state.counters["p95_ms"] = Percentile(latencies, 0.95);
  }
}
BENCHMARK(BM_KdeKeyLatency)->Iterations(1)->Unit(benchmark::kSecond);

// Find the other window, raise it, confirm the focus, press a key: to the byte in that window.
void BM_KdeFocusSwitchAndFirstKey(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("needs KWin with weston-terminal (run through tests/desktop/kde/with-kwin.sh)");
    return;
  }
  for (auto _ : state) {
    std::vector<double> latencies, focusLatencies;
    int unconfirmed = 0;
    for (int i = 0; i < 100; ++i) {
      test::WestonTarget& target = i % 2 ? *s.b : *s.a;
      target.Received();
      const auto start = Clock::now();
      const desktop::WindowId window =
          s.desktop.FindTopLevel(u"", i % 2 ? u"Kelvaro KDE Bench B" : u"Kelvaro KDE Bench A");
      s.desktop.Raise(window);
      if (!s.desktop.Focus(window)) ++unconfirmed;
      focusLatencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      s.desktop.SendKey(0x41, false);
      latencies.push_back(KeyToByteMs(s.desktop, target, start));
      s.desktop.Pause(std::chrono::milliseconds(5));
    }
    state.counters["median_ms"] = Percentile(latencies, 0.5);
    state.counters["p95_ms"] = Percentile(latencies, 0.95);
    state.counters["focus_median_ms"] = Percentile(focusLatencies, 0.5);
    state.counters["unconfirmed"] = unconfirmed;
  }
}
BENCHMARK(BM_KdeFocusSwitchAndFirstKey)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kelvaro

BENCHMARK_MAIN();
