// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/graph_math.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

namespace kelvaro::ui {

namespace {
// Far outside any window, well inside what the painter takes.
constexpr double kCoordinateLimit = 1 << 20;

// NaN is tested first because it fails both comparisons, and casting it, or a double outside int's
// range, is undefined behaviour.
int ToCoordinate(double value, int fallback) {
  if (std::isnan(value)) return fallback;
  if (value > kCoordinateLimit) return static_cast<int>(kCoordinateLimit);
  if (value < -kCoordinateLimit) return static_cast<int>(-kCoordinateLimit);
  return static_cast<int>(value);  // truncation toward zero
}
}  // namespace

void ConvertSamples(const DmxLevels& levels, Samples& samples) {
  for (int i = 0; i < DmxSlots; ++i) samples[i] = static_cast<float>(levels[i] / 255.0);
}

std::vector<int> GridLines(const GraphRect& rect) {
  std::vector<int> lines;
  // The 64-bit d cannot overflow when 24 is added near the largest right edge. With left 0 and
  // right 60 the lines stand at 2, 26 and 50.
  for (std::int64_t d = 2; d < rect.right; d += 24) lines.push_back(static_cast<int>(rect.left + d));
  return lines;
}

std::array<GraphPoint, DmxSlots + 1> TracePoints(const GraphRect& rect, const Samples& samples, int scale,
                                                 float zoom) {
  std::array<GraphPoint, DmxSlots + 1> points;
  // For top 15, bottom 140 and zoom 1, h is 125, so sample 0.5 gives y = 77.5, cut to 77; zoom 4
  // gives -110, above the drawing.
  const double h = static_cast<double>(rect.bottom) - rect.top;
  points[0] = {ToCoordinate(static_cast<double>(rect.left) + 3, rect.left), rect.bottom};
  for (int i = 0; i < DmxSlots; ++i) {
    const double y = rect.bottom - h * samples[i] * zoom;
    points[i + 1] = {ToCoordinate(static_cast<double>(rect.left) + static_cast<double>(i) * scale + 4, rect.left),
                     ToCoordinate(y, rect.bottom)};
  }
  return points;
}

void FrameExtremes(const Samples& samples, float& frameMin, float& frameMax) {
  frameMin = 1000.0f;
  frameMax = 0.0f;
  for (const float sample : samples) {
    if (sample < frameMin) frameMin = sample;
    if (sample > frameMax) frameMax = sample;
  }
  frameMin = static_cast<float>(frameMin * 100.0);
  frameMax = static_cast<float>(frameMax * 100.0);
}

float MouseReadout(float mouseHeight, int h, float zoom) {
  return static_cast<float>(100.0 * (mouseHeight / (static_cast<double>(h) * zoom)));
}

// x = 300 at scale 2 gives 148; x = 0 gives -2, which Tick raises to 0 before printing.
std::int32_t MouseChannel(int x, int scale) { return scale == 0 ? 0 : x / scale - 2; }

namespace {

// printf in the C locale whatever the program's locale (Qt takes the user's):
// the readout always uses "." as its decimal separator.
#ifdef _WIN32
// Windows has no uselocale: the C numeric locale for this thread alone, for the call.
template <typename... Args>
std::string FormatInCLocale(const char* format, Args... args) {
  // Without per-thread mode, setlocale would change the whole process. The locale is put back
  // before the mode, while the change still touches this thread alone.
  const int previousMode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
  const char* current = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, since a later setlocale call may overwrite the text behind the pointer.
  const std::string previous = current ? current : "C";
  std::setlocale(LC_NUMERIC, "C");
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  std::setlocale(LC_NUMERIC, previous.c_str());
  _configthreadlocale(previousMode);
  return text;
}
#else
template <typename... Args>
std::string FormatInCLocale(const char* format, Args... args) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t previous = uselocale(cLocale);
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  uselocale(previous);
  return text;
}
#endif

}  // namespace

std::string OutputStatus(float frameMin, float runMin, float frameMax, float runMax, float mouseReadout,
                         std::int32_t mouseChannel) {
  // The readout is a percentage; times 2.55 it becomes a DMX level, so 40 prints as 102. The
  // paused line prints the percentage itself.
  return FormatInCLocale(" Min=%3.1f (%3.1f), Max=%3.1f (%3.1f). Mouse: Value = %3.0f, Channel = %3d",
                         static_cast<double>(frameMin), static_cast<double>(runMin), static_cast<double>(frameMax),
                         static_cast<double>(runMax), static_cast<double>(mouseReadout) * 2.55, mouseChannel);
}

std::string PausedStatus(float frameMin, float runMin, float frameMax, float runMax, float mouseReadout) {
  return FormatInCLocale(" Min=%3.1f (%3.1f), Max=%3.1f (%3.1f). Mouse=%3.1f", static_cast<double>(frameMin),
                         static_cast<double>(runMin), static_cast<double>(frameMax), static_cast<double>(runMax),
                         static_cast<double>(mouseReadout));
}

}  // namespace kelvaro::ui
