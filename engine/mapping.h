// SPDX-License-Identifier: GPL-3.0-or-later
// One channel-key mapping and the text of its line in the mapping list.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dmx/dmx_levels.h"
#include "common/text_utf.h"

namespace kelvaro {

inline constexpr int MaxMappings = 24;    // entries in the mapping table
inline constexpr int MaxKeys = 20;        // key events in one mapping
inline constexpr int FireThreshold = 128; // a level at or above this fires (the default range)
inline constexpr int DefaultLevelFrom = FireThreshold;
inline constexpr int DefaultLevelTo = 255;
inline constexpr int MaxSettleMs = 10000;  // the longest settle time

// Where a mapping's trigger stands.
enum class TriggerState : std::uint8_t {
  Fired,   // fired; waits for the level to leave the range
  Armed,   // the next entry into the range fires
  Unseen,  // no level outside the range seen yet: not armed
};

// One event of a mapping's key sequence. The code is a virtual-key code; the
// keys played take its low 8 bits, but a project file may hold any 32-bit
// value, and it is kept and shown whole.
struct KeyEvent {
  std::int32_t code = 0;
  bool up = false;  // the release, else the press
  bool operator==(const KeyEvent&) const = default;
};

// A plain mapping: the table owns it, the Add Keys dialog edits it in place.
struct Mapping {
  std::vector<KeyEvent> keys;   // event 0 first; at most MaxKeys in the table
  std::u16string appName;       // target window title, empty = any
  std::u16string appClass;      // target window class, empty = any
  std::int32_t dmxChannel = -1; // 0..511 once in the table
  TriggerState state = TriggerState::Armed;
  // The level range that fires, levelFrom <= levelTo, and how long the level
  // must stay inside it first. The defaults are the rise to 128.
  std::uint8_t levelFrom = DefaultLevelFrom;
  std::uint8_t levelTo = DefaultLevelTo;
  std::int32_t settleMs = 0;  // 0..MaxSettleMs
  // While a settle time runs: when it ends (the clock's epoch: none) and the
  // latest level seen inside the range.
  std::chrono::steady_clock::time_point settleDue{};
  std::uint8_t settleLevel = 0;
};

// True when the mapping may live in the table (channel 0..511, 0..20 events,
// levelFrom <= levelTo, settle time 0..10000 ms).
bool IsValidMapping(const Mapping& mapping);

// The default range 128..255 with no settle time: the mapping fires as every
// mapping did before ranges existed.
bool HasDefaultTrigger(const Mapping& mapping);

// The trigger state a mapping starts with: armed, except a range that holds 0,
// which arms only once it has seen a level outside (levels read 0 before the
// first frame). No settle time running.
void ResetTrigger(Mapping& mapping);

// Sets the range and settle time; the trigger state starts afresh when they change.
void SetTrigger(Mapping& mapping, std::uint8_t from, std::uint8_t to, std::int32_t settleMs);

// The events a player or a line may use: at most the first MaxKeys.
int EventCount(const Mapping& mapping);

// "Channel: %.3d, " + title + ", " + "%X " per event. Another range or a
// settle time follows the number: "Channel: 004 (26-76), ..." or
// "Channel: 004 (26-76, 500 ms), ...".
std::u16string FormatLine(const Mapping& mapping);

// Small text helpers shared by the engine, the project files and the UI.
std::u16string AsciiToU16(std::string_view text);
using common::U16ToUtf8;
using common::Utf8ToU16;

}  // namespace kelvaro
