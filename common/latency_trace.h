// SPDX-License-Identifier: GPL-3.0-or-later
// Timestamps along the road of one cue, for the latency benchmarks: from the
// frame's bytes read to the first key event of the firing, with no gap: each
// step runs from the previous point reached to the next, so a line's steps add
// up to its total. Off unless KELVARO_LATENCY_TRACE is set in the environment;
// then each firing that sends a key writes one line to standard error:
//   kelvaro-latency: read>decoded 0.012 ms, decoded>handoff 0.030 ms, handoff>handler 0.020 ms,
//                    handler>found 0.300 ms, found>focus 0.884 ms, focus>key 0.088 ms, total 1.334 ms
#pragma once

#include <array>
#include <string>

namespace kelvaro::common::trace {

// In road order. FrameRead: the input's bytes are there (OLA: olad's socket
// became readable; USB: the frame's last slot byte read). Decoded: OLA's
// message unpacked into a universe (OLA only). HandOff: the reception side
// hands the frame to the window. Handler: the window's handler starts.
// WindowFound, FocusConfirmed: the target rule (a mapping with a target only).
// FirstKey: the first key event has reached the window system.
enum class Point { FrameRead, Decoded, HandOff, Handler, WindowFound, FocusConfirmed, FirstKey };
inline constexpr std::size_t PointCount = 7;

// True when tracing is on (read once from the environment).
bool Enabled();
// Notes the time of a point. Handler forgets the points after it (they belong
// to the firing this frame may start); FirstKey closes the record and prints it.
void Mark(Point point);
// The same with a time taken earlier (Now()), for a point noted on another
// thread than the one that carries the frame on.
void MarkAt(Point point, long long nanoseconds);
// Forgets every point: the frame's handler has returned, so a later key (the
// Add Keys dialog's Test) has no frame behind it.
void Forget();
// The steady clock in nanoseconds, as Mark takes it; 0 when tracing is off.
long long Now();

// The line for one record: times in nanoseconds by point, 0 for a point not
// reached (left out: its time falls into the next step). Empty unless the
// record has a FrameRead, a HandOff, a Handler and a FirstKey.
std::string FormatLine(const std::array<long long, PointCount>& at);

}  // namespace kelvaro::common::trace
