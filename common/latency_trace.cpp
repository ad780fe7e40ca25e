// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/latency_trace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace kelvaro::common::trace {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* names[PointCount] = {"read", "decoded", "handoff", "handler", "found", "focus", "key"};

// Each point is written by one thread and read after it by the thread that
// sends the first key (the hand-off orders them), so atomics suffice.
std::array<std::atomic<long long>, PointCount> stamps{};

long long SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

constexpr std::size_t Index(Point point) { return static_cast<std::size_t>(point); }

}  // namespace

bool Enabled() {
  static const bool enabled = std::getenv("KELVARO_LATENCY_TRACE") != nullptr;
  return enabled;
}

long long Now() { return Enabled() ? SteadyNs() : 0; }

void MarkAt(Point point, long long nanoseconds) {
  if (!Enabled() || point == Point::FirstKey) return;
  stamps[Index(point)] = nanoseconds;
  if (point == Point::Handler) {
    // A firing of an earlier frame that never reached its key leaves these behind.
    for (std::size_t i = Index(Point::Handler) + 1; i < PointCount; ++i) stamps[i] = 0;
  }
}

void Mark(Point point) {
  if (!Enabled()) return;
  if (point != Point::FirstKey) {
    MarkAt(point, SteadyNs());
    return;
  }
  std::array<long long, PointCount> at{};
  at[Index(Point::FirstKey)] = SteadyNs();
  for (std::size_t i = 0; i + 1 < PointCount; ++i) at[i] = stamps[i].exchange(0);
  const std::string line = FormatLine(at);
  if (!line.empty()) std::fputs(line.c_str(), stderr);
}

void Forget() {
  if (!Enabled()) return;
  for (auto& stamp : stamps) stamp = 0;
}

std::string FormatLine(const std::array<long long, PointCount>& at) {
  const std::size_t last = PointCount - 1;
  for (const Point needed : {Point::FrameRead, Point::HandOff, Point::Handler, Point::FirstKey}) {
    if (at[Index(needed)] == 0) return {};
  }
  // Whole microseconds first, so that the steps add up to the total exactly.
  auto us = [&](std::size_t i) { return at[i] / 1000; };
  std::string line = "kelvaro-latency:";
  char part[64];
  std::size_t from = 0;
  for (std::size_t i = 1; i < PointCount; ++i) {
    if (at[i] == 0) continue;
    std::snprintf(part, sizeof part, " %s>%s %.3f ms,", names[from], names[i],
                  static_cast<double>(us(i) - us(from)) / 1e3);
    line += part;
    from = i;
  }
  std::snprintf(part, sizeof part, " total %.3f ms\n", static_cast<double>(us(last) - us(0)) / 1e3);
  return line + part;
}

}  // namespace kelvaro::common::trace
