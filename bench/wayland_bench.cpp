// SPDX-License-Identifier: GPL-3.0-or-later
// Key injection on a Wayland desktop, measured at a real foot window, through
// the desktop Kelvaro chooses there (wlroots on sway, GNOME on GNOME Shell):
//   tests/desktop/wlroots/with-sway.sh build/bench/bench/wayland_bench
//   tests/desktop/gnome/with-gnome.sh build/bench/bench/wayland_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foot_target.h"
#include "desktop/desktop_choice.h"

namespace kelvaro {
namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// One desktop (one virtual keyboard, as in the program) and two targets for all benchmarks.
struct Session {
  desktop::DesktopChoice choice;
  std::unique_ptr<test::FootTarget> a, b;
  bool ready = false;
  Session() {
    if (!std::getenv("WAYLAND_DISPLAY")) return;
    choice = desktop::ChooseDesktop("auto", desktop::DesktopEnvironment::FromProcess());
    if (choice.desktop->Name() == "X11") return;
    a = std::make_unique<test::FootTarget>("Kelvaro Bench A");
    b = std::make_unique<test::FootTarget>("Kelvaro Bench B");
    ready = a->WaitReady(*choice.desktop) && b->WaitReady(*choice.desktop);
  }
};

Session& TheSession() {
  static Session session;
  return session;
}

// Press of one letter to its byte read from the reader's pipe.
double KeyToByteMs(desktop::Desktop& desktop, test::FootTarget& target, Clock::time_point start) {
  const auto seen = target.WaitNext(std::chrono::seconds(2));
  desktop.SendKey(0x41, true);
  return seen == Clock::time_point{} ? 2000.0 : std::chrono::duration<double, std::milli>(seen - start).count();
}

void BM_WaylandKeyLatency(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("needs sway or GNOME Shell with foot (run through with-sway.sh or with-gnome.sh)");
    return;
  }
  desktop::Desktop& desktop = *s.choice.desktop;
  state.SetLabel(desktop.Name());
  // GNOME Shell starts in its overview: the first focus waits for it to go.
  bool focused = false;
  for (int i = 0; i < 10 && !focused; ++i) focused = desktop.Focus(s.a->window());
  if (!focused) {
    state.SkipWithError("the target never got the focus");
    return;
  }
  for (auto _ : state) {
    std::vector<double> latencies;
    for (int i = 0; i < 200; ++i) {
      // A window that maps late (B at start) may take the focus away once.
      if (!desktop.FocusInside(s.a->window())) desktop.Focus(s.a->window());
      s.a->Received();  // drain
      const auto start = Clock::now();
      desktop.SendKey(0x41, false);
      latencies.push_back(KeyToByteMs(desktop, *s.a, start));
      desktop.Pause(std::chrono::milliseconds(5));
    }
    state.counters["median_ms"] = Percentile(latencies, 0.5);
    state.counters["p95_ms"] = Percentile(latencies, 0.95);
  }
}
BENCHMARK(BM_WaylandKeyLatency)->Iterations(1)->Unit(benchmark::kSecond);

// Find the other window, raise it, confirm the focus, check it and press a
// key, the way a firing does (FocusTopLevel with the first key, then the check
// and the key when the desktop left them to the caller): to the byte in that
// window. Besides the whole, each step's median (they add up to the whole's
// mean, not its median): target_ms (FocusTopLevel: on GNOME one call that
// finds, activates and presses; elsewhere find, raise and focus), key_ms (the
// check before the key and the key sent, where FocusTopLevel left them),
// arrival_ms (from the key sent to the byte read).
void BM_WaylandFocusSwitchAndFirstKey(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("needs sway or GNOME Shell with foot (run through with-sway.sh or with-gnome.sh)");
    return;
  }
  desktop::Desktop& desktop = *s.choice.desktop;
  state.SetLabel(desktop.Name());
  const desktop::KeyEvent first{0x41, false};
  for (auto _ : state) {
    std::vector<double> latencies, target, key, arrival;
    auto ms = [](Clock::time_point from, Clock::time_point to) {
      return std::chrono::duration<double, std::milli>(to - from).count();
    };
    int unconfirmed = 0, sentAlong = 0;
    for (int i = 0; i < 100; ++i) {
      test::FootTarget& foot = i % 2 ? *s.b : *s.a;
      foot.Received();
      const auto start = Clock::now();
      const desktop::TargetFocus found =
          desktop.FocusTopLevel(u"", i % 2 ? u"Kelvaro Bench B" : u"Kelvaro Bench A", &first);
      const auto confirmed = Clock::now();
      if (!found.focused) ++unconfirmed;
      if (found.firstSent) {
        ++sentAlong;
      } else {
        if (!desktop.FocusInside(found.window)) ++unconfirmed;
        desktop.SendKey(first.virtualKey, first.keyUp);
      }
      const auto sent = Clock::now();
      const double whole = KeyToByteMs(desktop, foot, start);
      latencies.push_back(whole);
      target.push_back(ms(start, confirmed));
      key.push_back(ms(confirmed, sent));
      arrival.push_back(whole - ms(start, sent));
      desktop.Pause(std::chrono::milliseconds(state.range(0)));
    }
    state.counters["median_ms"] = Percentile(latencies, 0.5);
    state.counters["p95_ms"] = Percentile(latencies, 0.95);
    state.counters["unconfirmed"] = unconfirmed;
    state.counters["key_sent_along"] = sentAlong;
    state.counters["target_ms"] = Percentile(target, 0.5);
    state.counters["key_ms"] = Percentile(key, 0.5);
    state.counters["arrival_ms"] = Percentile(arrival, 0.5);
  }
}
// The argument: the pause between one switch's key and the next switch, in
// ms: 5 (back to back, the compositor still busy with the last key) and 200
// (cues apart as in a show, the compositor idle again).
BENCHMARK(BM_WaylandFocusSwitchAndFirstKey)->Arg(5)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kelvaro

BENCHMARK_MAIN();
