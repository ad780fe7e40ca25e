// Timestamps along the road of one cue, for the latency benchmarks: the frame
// read, the hand-off to the window, the focus confirmed, the first key event.
// Off unless KELVARO_LATENCY_TRACE is set in the environment; then each firing
// that sends a key writes one line to standard error:
//   kelvaro-latency: read>handoff 0.041 ms, handoff>handler 0.020 ms, handler>found 0.300 ms,
//                    found>focus 0.884 ms, focus>key 0.088 ms, total 1.333 ms
#pragma once

namespace kelvaro::common::trace {

enum class Point { FrameRead, HandOff, Handler, WindowFound, FocusConfirmed, FirstKey };

// True when tracing is on (read once from the environment).
bool Enabled();
// Notes the time of a point. FirstKey closes the record and prints it; points
// not reached this time (no target: no focus) are left out of the line.
void Mark(Point point);
// The same with a time taken earlier (Now()), for a point noted on another
// thread than the one that carries the frame on.
void MarkAt(Point point, long long nanoseconds);
// The steady clock in nanoseconds, as Mark takes it; 0 when tracing is off.
long long Now();

}  // namespace kelvaro::common::trace
