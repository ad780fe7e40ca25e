// SPDX-License-Identifier: GPL-3.0-or-later
// User-interface figures: start-up, memory, the frame hand-off, one graph
// redraw, CPU use with the graph running, and (with a display) the key
// injection latency into a real xterm.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "dmx/demo_chase.h"
#include "dmx/usb_dmx_receiver.h"
#include "desktop/recording_desktop.h"
#include "dmx/serial/simulated_line.h"
#include "desktop/x11/x11_desktop.h"
#include "ui/frame_bridge.h"
#include "ui/graph_window.h"
#include "ui/main_window.h"
#include "x11_target.h"

namespace kelvaro {
namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Runs the event loop, as the program does, for a while.
void Run(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

// Construction and initialisation of the main window until it is shown, with a
// simulated interface (no message box), and the memory in use afterwards.
void BM_StartUpToShown(benchmark::State& state) {
  for (auto _ : state) {
    auto line = std::make_shared<dmx::serial::SimulatedLine>();
    dmx::serial::SimulatedLayer layer(line);
    UsbDmxReceiver receiver(layer);
    receiver.settlePause = std::chrono::milliseconds(0);  // the interface's own settling second is not ours
    desktop::RecordingDesktop desktop;
    const auto start = Clock::now();
    {
      ui::MainWindow window(receiver, desktop);
      window.Initialise();
      window.show();
      QCoreApplication::processEvents();
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
      state.counters["rss_MB"] = static_cast<double>(ResidentKb()) / 1024.0;
    }
    receiver.Stop();
    receiver.WaitStopped(std::chrono::seconds(1));
  }
}
BENCHMARK(BM_StartUpToShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// From the reception thread's send to the handler's entry, the user-interface thread idle.
void BM_HandOffLatency(benchmark::State& state) {
  QObject target;
  std::atomic<long long> entered{0};
  ui::FrameBridge bridge(&target, [&](const DmxLevels&) {
    entered = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  });
  for (auto _ : state) {
    std::vector<double> latencies;
    std::atomic<bool> done{false};
    std::thread sender([&] {
      DmxLevels levels{};
      for (int i = 0; i < 2000; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));  // the user-interface thread is idle again
        const long long sent =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        bridge.HandleFrame(levels);
        latencies.push_back(static_cast<double>(entered.load() - sent) / 1000.0);
      }
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    sender.join();
    state.counters["median_us"] = Percentile(latencies, 0.5);
    state.counters["p95_us"] = Percentile(latencies, 0.95);
  }
}
BENCHMARK(BM_HandOffLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// One redraw at scale 4 onto an offscreen image of the window's size.
void BM_DrawOutputScale4(benchmark::State& state) {
  DmxLevels levels{};
  for (int i = 0; i < DmxSlots; ++i) levels[i] = static_cast<std::uint8_t>((i * 13) % 256);
  ui::GraphWindow graph(levels, nullptr);
  graph.StartOutputMode();
  graph.OnX4();
  graph.drawRect = {0, 15, 2048, 140};
  QImage image(2048, 140, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    graph.DrawOutput(&painter);
  }
}
BENCHMARK(BM_DrawOutputScale4)->Unit(benchmark::kMicrosecond);

// The whole program's CPU use with the graph shown and the demo sending 44 frames a second.
void BM_CpuWithGraphAt44Fps(benchmark::State& state) {
  for (auto _ : state) {
    auto line = std::make_shared<dmx::serial::SimulatedLine>();
    dmx::serial::SimulatedLayer layer(line);
    UsbDmxReceiver receiver(layer);
    receiver.settlePause = std::chrono::milliseconds(0);
    desktop::RecordingDesktop desktop;
    {
      ui::MainWindow window(receiver, desktop);
      window.Initialise();
      window.show();
      window.OnReceivedGraph();
      DemoChase chase(line);
      chase.Start();
      Run(std::chrono::milliseconds(500));
      rusage before{}, after{};
      getrusage(RUSAGE_SELF, &before);
      const auto start = Clock::now();
      Run(std::chrono::seconds(5));
      getrusage(RUSAGE_SELF, &after);
      const double wall = std::chrono::duration<double>(Clock::now() - start).count();
      auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
      const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                         seconds(before.ru_stime);
      chase.Stop();
      state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    }
    receiver.Stop();
    receiver.WaitStopped(std::chrono::seconds(1));
  }
}
BENCHMARK(BM_CpuWithGraphAt44Fps)->Iterations(1)->Unit(benchmark::kSecond);

// The USB path in one process: from the last slot byte of a frame entering the
// simulated line to the first key event leaving the desktop layer, through the
// real receiver thread, the hand-off and the main window's handler (a
// recording desktop stands for the window system).
void BM_UsbFrameToFirstKey(benchmark::State& state) {
  auto line = std::make_shared<dmx::serial::SimulatedLine>();
  dmx::serial::SimulatedLayer layer(line);
  UsbDmxReceiver receiver(layer);
  receiver.settlePause = std::chrono::milliseconds(0);
  desktop::RecordingDesktop desktop;
  std::atomic<long long> keyAt{0};
  const auto nowNs = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  };
  desktop.onCall = [&](const desktop::RecordingDesktop::Call& call) {
    if (call.kind == desktop::RecordingDesktop::Kind::Key && !call.keyUp) keyAt = nowNs();
  };
  {
    ui::MainWindow window(receiver, desktop);
    window.Initialise();
    auto mapping = std::make_unique<Mapping>();
    mapping->dmxChannel = 0;
    mapping->keys = {{0x41, false}, {0x41, true}};
    window.table().Add(std::move(mapping));
    for (auto _ : state) {
      std::vector<double> latencies;
      std::atomic<bool> done{false};
      std::thread sender([&] {
        // Slot 22 stays lit so that no frame looks like its predecessor shifted by one slot.
        std::vector<std::uint8_t> low(24, 0), high(24, 0);
        low[22] = high[22] = 17;
        high[0] = 255;
        for (int i = 0; i < 400; ++i) {
          line->SendFrame(0, low);
          line->WaitIdle();
          const long long before = keyAt.load();
          line->SendFrame(0, high);
          const long long sent = nowNs();
          const auto limit = Clock::now() + std::chrono::seconds(2);
          while (keyAt.load() == before && Clock::now() < limit) std::this_thread::yield();
          latencies.push_back(static_cast<double>(keyAt.load() - sent) / 1e6);
          line->WaitIdle();
        }
        done = true;
      });
      while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      sender.join();
      state.counters["median_ms"] = Percentile(latencies, 0.5);
      state.counters["p95_ms"] = Percentile(latencies, 0.95);
    }
  }
  receiver.Stop();
  receiver.WaitStopped(std::chrono::seconds(1));
}
BENCHMARK(BM_UsbFrameToFirstKey)->Iterations(1)->Unit(benchmark::kSecond);

// From the first key event to the character arriving in a real xterm.
void BM_InjectionLatency(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X display");
    return;
  }
  desktop::X11Desktop desktop;
  test::XtermTarget target("Kelvaro Latency", "klatency", "KLatency");
  if (!desktop.Available() || !target.WaitReady(desktop)) {
    state.SkipWithError("no xterm target");
    return;
  }
  desktop.Raise(target.window());
  desktop.Focus(target.window());
  for (auto _ : state) {
    std::vector<double> latencies;
    for (int i = 0; i < 200; ++i) {
      const std::size_t before = target.Received().size();
      const auto start = Clock::now();
      desktop.SendKey(0x41, false);
      // Short naps between looks: on two cores a busy poll would hold off the
      // server and the xterm it waits for (a key is flushed, not synced).
      while (target.Received().size() == before && Clock::now() - start < std::chrono::seconds(2)) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
      latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      desktop.SendKey(0x41, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    state.counters["median_ms"] = Percentile(latencies, 0.5);
    state.counters["p95_ms"] = Percentile(latencies, 0.95);
  }
}
BENCHMARK(BM_InjectionLatency)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kelvaro

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
