// SPDX-License-Identifier: GPL-3.0-or-later
// The numbers of the output graph: samples, grid, trace, extremes, the mouse
// readout and the status line. Plain code; the window only paints the results.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/mapping.h"

namespace kelvaro::ui {

inline constexpr std::uint8_t OutputMode = 6;
inline constexpr std::uint8_t PausedMode = 255;

struct GraphRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct GraphPoint {
  int x = 0, y = 0;
  friend bool operator==(const GraphPoint&, const GraphPoint&) = default;
};

using Samples = std::array<float, DmxSlots>;

// Sample i := level i / 255, divided in double precision, stored as float.
void ConvertSamples(const DmxLevels& levels, Samples& samples);

// x of every grid line: left + d for d = 2, 26, 50, ... while d < right.
std::vector<int> GridLines(const GraphRect& rect);

// The trace: (left + 3, bottom), then (left + i * scale + 4, y_i) for the 512
// samples, with y_i = bottom - h * sample_i * zoom in double precision,
// truncated toward zero. Coordinates beyond what a painter can draw are
// clamped; a value with no number (infinite zoom times a zero sample) lies on
// the bottom.
std::array<GraphPoint, DmxSlots + 1> TracePoints(const GraphRect& rect, const Samples& samples, int scale,
                                                 float zoom);

// Smallest and largest sample, in percent of full scale, as floats.
void FrameExtremes(const Samples& samples, float& frameMin, float& frameMax);

// 100 * (mouseHeight / (h * zoom)) as a float; inf or nan when h * zoom is 0.
float MouseReadout(float mouseHeight, int h, float zoom);

// x / scale - 2, truncating toward zero.
std::int32_t MouseChannel(int x, int scale);

// The status line of the running graph and of the paused one (C printf).
std::string OutputStatus(float frameMin, float runMin, float frameMax, float runMax, float mouseReadout,
                         std::int32_t mouseChannel);
std::string PausedStatus(float frameMin, float runMin, float frameMax, float runMax, float mouseReadout);

}  // namespace kelvaro::ui
