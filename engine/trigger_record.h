// SPDX-License-Identifier: GPL-3.0-or-later
// One line of the trigger log: a firing, or the signal going and coming back,
// and its JSON form for the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/frame_trigger.h"
#include "engine/mapping.h"

namespace kelvaro {

// DesktopWarning: at start-up, the desktop cannot do all a show needs (its
// code in `warning`); the show starts all the same.
enum class TriggerEvent { Fire, SignalLost, SignalBack, DesktopWarning };

struct TriggerRecord {
  std::chrono::system_clock::time_point time;
  TriggerEvent event = TriggerEvent::Fire;
  // Fire only.
  int channel = 0;  // counted from 0, as in the main window
  std::uint8_t level = 0;
  std::uint8_t levelFrom = DefaultLevelFrom;  // the range that fired
  std::uint8_t levelTo = DefaultLevelTo;
  std::u16string title;
  std::u16string className;
  FireOutcome outcome = FireOutcome::Typed;
  int keys = 0;    // key events delivered
  int events = 0;  // key events the mapping holds
  // How far behind its own pace the cue's keys went out, when late (FireResult::late).
  std::optional<std::int64_t> lateMs;
  // How late a held key's release was taken, when late (FireResult::releaseLate).
  std::optional<std::int64_t> releaseLateMs;
  // From the frame's read to the last key event; none when the frame did
  // not come through an input (nothing to measure from).
  std::optional<double> latencyMs;
  // SignalBack: how long no frame came. SignalLost: the quiet time after which
  // the signal counted as lost (0: not known).
  std::int64_t gapMs = 0;
  // DesktopWarning only: which ("gnome_extension_off", "kwin_globals_withheld").
  std::string warning;
  // The Kelvaro that wrote the line, since running copies share the file:
  // its process id (0: not named) and the path of its project (empty: none).
  long pid = 0;
  std::u16string project;
};

// The record of one firing.
TriggerRecord FireRecord(std::chrono::system_clock::time_point time, const Mapping& mapping, std::uint8_t level,
                         const FireResult& result, std::optional<double> latencyMs);

// The file's name of an outcome: typed, not_found, no_focus, cut_short,
// not_delivered, own_window, no_answer.
std::string_view OutcomeName(FireOutcome outcome);

// Local time with milliseconds and the offset from UTC:
// "2026-12-15T21:03:04.123+01:00".
std::string FormatLocalTime(std::chrono::system_clock::time_point time);

// A JSON string, quotes included: UTF-8, with quotes, backslashes and control
// characters escaped; unpaired surrogates become U+FFFD.
std::string JsonString(std::u16string_view text);

// One line of triggers.jsonl, without the newline, e.g.
// {"time": "2026-12-15T21:03:04.123+01:00", "event": "fire", "channel": 0, "level": 255,
//  "title": "Slides", "class": "", "outcome": "typed", "keys": 2, "latency_ms": 0.41,
//  "level_from": 128, "level_to": 255}
// A late cue adds "late_ms": 3300 after "latency_ms"; a late release of a held
// key adds "release_late_ms": 2950 after that.
// A record that names its instance ends with "pid": 4242, "project": "/home/t/show.keys".
std::string JsonLine(const TriggerRecord& record);

}  // namespace kelvaro
