// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of GNOME Shell's key path, beside Kelvaro's own figures: a D-Bus
// client calling bench/gnome_floor, an extension whose methods only press a
// key, only activate a window, or both, with no check and no wait, timed to
// the byte read from a real foot window. What Kelvaro's GNOME desktop takes
// above these is Kelvaro's part; the rest is GNOME Shell's (the D-Bus call
// into its JavaScript on the main loop, and its input path).
//   KELVARO_GNOME_EXTRA_EXTENSION=bench/gnome_floor tests/desktop/gnome/with-gnome.sh build/bench/bench/gnome_floor_bench
#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foot_target.h"
#include "desktop/gnome/gnome_desktop.h"

namespace kelvaro {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kFloor = "org.kelvaro.BenchFloor1";
constexpr const char* kFloorPath = "/org/kelvaro/BenchFloor";
constexpr std::uint32_t kKeyvalA = 0x61;
constexpr std::uint32_t kEvdevA = 30;  // KEY_A

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Kelvaro's GNOME desktop (for the window ids and the first focus only), the
// floor extension on a bus connection of its own, and two foot windows.
struct Session {
  desktop::GnomeDesktop desktop;
  sd_bus* bus = nullptr;
  std::unique_ptr<test::FootTarget> a, b;
  bool ready = false;
  Session() {
    if (sd_bus_open_user(&bus) < 0) return;
    bool floor = false;
    for (int i = 0; i < 100 && !floor; ++i) {
      floor = sd_bus_call_method(bus, kFloor, kFloorPath, kFloor, "Ping", nullptr, nullptr, "") >= 0;
      if (!floor) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!floor || !desktop.Available()) return;
    a = std::make_unique<test::FootTarget>("Kelvaro Floor A");
    b = std::make_unique<test::FootTarget>("Kelvaro Floor B");
    if (!a->WaitReady(desktop) || !b->WaitReady(desktop)) return;
    // GNOME Shell starts in its overview: the first focus waits for it to go.
    bool focused = false;
    for (int i = 0; i < 10 && !focused; ++i) focused = desktop.Focus(a->window());
    ready = focused;
  }
  ~Session() { sd_bus_flush_close_unref(bus); }
  bool Call(const char* method, const char* types, std::uint64_t window, std::uint32_t keyval) {
    int r = 0;
    if (std::string(types).empty()) {
      r = sd_bus_call_method(bus, kFloor, kFloorPath, kFloor, method, nullptr, nullptr, "");
    } else if (std::string(types) == "u") {
      r = sd_bus_call_method(bus, kFloor, kFloorPath, kFloor, method, nullptr, nullptr, "u", keyval);
    } else if (std::string(types) == "t") {
      r = sd_bus_call_method(bus, kFloor, kFloorPath, kFloor, method, nullptr, nullptr, "t", window);
    } else {
      r = sd_bus_call_method(bus, kFloor, kFloorPath, kFloor, method, nullptr, nullptr, "tu", window, keyval);
    }
    return r >= 0;
  }
};

Session& TheSession() {
  static Session session;
  return session;
}

bool Ready(benchmark::State& state) {
  if (TheSession().ready) return true;
  state.SkipWithError("needs GNOME Shell with bench/gnome_floor enabled (see the top of this file)");
  return false;
}

// One D-Bus call into the Shell's JavaScript and back, doing nothing.
void BM_GnomeFloorCall(benchmark::State& state) {
  if (!Ready(state)) return;
  Session& s = TheSession();
  for (auto _ : state) {
    std::vector<double> calls;
    for (int i = 0; i < 200; ++i) {
      const auto start = Clock::now();
      s.Call("Ping", "", 0, 0);
      calls.push_back(Ms(start, Clock::now()));
    }
    state.counters["median_ms"] = Percentile(calls, 0.5);
    state.counters["p95_ms"] = Percentile(calls, 0.95);
  }
}
BENCHMARK(BM_GnomeFloorCall)->Iterations(1)->Unit(benchmark::kSecond);

// A press and release asked of the Shell, to the byte in the focused window
// (call_ms: until the call's answer, which waits for nothing), by keyval
// (range(0) 0: Clutter looks the key up in the keymap) or by evdev code (1).
void BM_GnomeFloorKeyToByte(benchmark::State& state) {
  const bool byCode = state.range(0) != 0;
  if (!Ready(state)) return;
  Session& s = TheSession();
  s.desktop.Focus(s.a->window());
  for (auto _ : state) {
    std::vector<double> bytes, calls;
    int lost = 0;
    for (int i = 0; i < 200; ++i) {
      s.a->Received();  // drain
      const auto start = Clock::now();
      s.Call(byCode ? "TapCode" : "Tap", "u", 0, byCode ? kEvdevA : kKeyvalA);
      calls.push_back(Ms(start, Clock::now()));
      const auto seen = s.a->WaitNext(std::chrono::seconds(2));
      if (seen == Clock::time_point{}) ++lost;
      bytes.push_back(seen == Clock::time_point{} ? 2000.0 : Ms(start, seen));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    state.counters["median_ms"] = Percentile(bytes, 0.5);
    state.counters["p95_ms"] = Percentile(bytes, 0.95);
    state.counters["call_ms"] = Percentile(calls, 0.5);
    state.counters["lost"] = lost;
  }
}
BENCHMARK(BM_GnomeFloorKeyToByte)->ArgName("by_code")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// A switch at its least: activate the other window and tap a key, in two
// calls (range(1) 0) or one (1), to the byte in that window, nothing checked
// or waited for. `astray` counts bytes that reached the other window instead
// (what the checks and waits of Kelvaro's desktop prevent). range(0): the
// pause between a switch's key and the next switch, as in wayland_bench.
void BM_GnomeFloorSwitchAndKey(benchmark::State& state) {
  if (!Ready(state)) return;
  Session& s = TheSession();
  const bool oneCall = state.range(1) != 0;
  for (auto _ : state) {
    std::vector<double> bytes;
    int astray = 0;
    for (int i = 0; i < 100; ++i) {
      test::FootTarget& target = i % 2 ? *s.b : *s.a;
      test::FootTarget& other = i % 2 ? *s.a : *s.b;
      target.Received();
      const std::size_t before = other.Received().size();
      const auto start = Clock::now();
      if (oneCall) {
        s.Call("ActivateTap", "tu", target.window(), kKeyvalA);
      } else {
        s.Call("Activate", "t", target.window(), 0);
        s.Call("Tap", "u", 0, kKeyvalA);
      }
      const auto seen = target.WaitNext(std::chrono::milliseconds(300));
      bytes.push_back(seen == Clock::time_point{} ? 300.0 : Ms(start, seen));
      std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
      if (other.Received().size() != before) ++astray;
    }
    state.counters["median_ms"] = Percentile(bytes, 0.5);
    state.counters["p95_ms"] = Percentile(bytes, 0.95);
    state.counters["astray"] = astray;
  }
}
BENCHMARK(BM_GnomeFloorSwitchAndKey)
    ->ArgNames({"pause", "one_call"})
    ->Args({5, 0})
    ->Args({200, 0})
    ->Args({5, 1})
    ->Args({200, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kelvaro

BENCHMARK_MAIN();
