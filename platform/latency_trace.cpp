#include "platform/latency_trace.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace kelvaro::platform::trace {

namespace {

using Clock = std::chrono::steady_clock;

// Each point is written by one thread and read after it by the thread that
// sends the first key (the hand-off orders them), so atomics suffice.
std::array<std::atomic<long long>, 4> stamps{};

long long Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

bool Enabled() {
  static const bool enabled = std::getenv("KELVARO_LATENCY_TRACE") != nullptr;
  return enabled;
}

void Mark(Point point) {
  if (!Enabled()) return;
  const auto index = static_cast<std::size_t>(point);
  if (point != Point::FirstKey) {
    stamps[index] = Now();
    return;
  }
  const long long read = stamps[0].exchange(0), handOff = stamps[1].exchange(0), focus = stamps[2].exchange(0);
  if (read == 0 || handOff == 0) return;  // a key with no frame behind it (the Test button)
  const long long key = Now();
  const auto ms = [](long long from, long long to) { return static_cast<double>(to - from) / 1e6; };
  if (focus != 0) {
    std::fprintf(stderr, "kelvaro-latency: read>handoff %.3f ms, handoff>focus %.3f ms, focus>key %.3f ms, total %.3f ms\n",
                 ms(read, handOff), ms(handOff, focus), ms(focus, key), ms(read, key));
  } else {
    std::fprintf(stderr, "kelvaro-latency: read>handoff %.3f ms, handoff>key %.3f ms, total %.3f ms\n",
                 ms(read, handOff), ms(handOff, key), ms(read, key));
  }
}

}  // namespace kelvaro::platform::trace
