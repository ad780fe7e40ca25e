#include "common/latency_trace.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvaro::common::trace {

namespace {

using Clock = std::chrono::steady_clock;

// Each point is written by one thread and read after it by the thread that
// sends the first key (the hand-off orders them), so atomics suffice.
std::array<std::atomic<long long>, 5> stamps{};

long long SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

long long Now() { return Enabled() ? SteadyNs() : 0; }

void MarkAt(Point point, long long nanoseconds) {
  if (!Enabled() || point == Point::FirstKey) return;
  stamps[static_cast<std::size_t>(point)] = nanoseconds;
}

bool Enabled() {
  static const bool enabled = std::getenv("KELVARO_LATENCY_TRACE") != nullptr;
  return enabled;
}

void Mark(Point point) {
  if (!Enabled()) return;
  const auto index = static_cast<std::size_t>(point);
  if (point != Point::FirstKey) {
    stamps[index] = SteadyNs();
    return;
  }
  std::array<long long, 5> at{};
  for (std::size_t i = 0; i < at.size(); ++i) at[i] = stamps[i].exchange(0);
  if (at[0] == 0 || at[1] == 0) return;  // a key with no frame behind it (the Test button)
  const long long key = SteadyNs();
  static constexpr const char* names[] = {"read", "handoff", "handler", "found", "focus"};
  std::string line = "kelvaro-latency:";
  std::size_t from = 0;
  char part[64];
  for (std::size_t i = 1; i <= at.size(); ++i) {
    if (i < at.size() && at[i] == 0) continue;  // not reached this time (no target)
    const long long to = i < at.size() ? at[i] : key;
    std::snprintf(part, sizeof part, " %s>%s %.3f ms,", names[from], i < at.size() ? names[i] : "key",
                  static_cast<double>(to - at[from]) / 1e6);
    line += part;
    from = i;
  }
  std::snprintf(part, sizeof part, " total %.3f ms\n", static_cast<double>(key - at[0]) / 1e6);
  line += part;
  std::fputs(line.c_str(), stderr);
}

}  // namespace kelvaro::common::trace
