// One channel-key mapping and the text of its line in the mapping list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dmx/dmx_levels.h"
#include "common/text_utf.h"

namespace kelvaro {

inline constexpr int MaxMappings = 24;    // entries in the mapping table
inline constexpr int MaxKeys = 20;        // key events in one mapping
inline constexpr int FireThreshold = 128; // a level at or above this fires

// A plain mapping: the table owns it, the Add Keys dialog edits it in place.
struct Mapping {
  std::array<std::int32_t, MaxKeys> keyCode{};  // virtual-key codes, event 0 first
  std::array<std::uint8_t, MaxKeys> keyUp{};    // 1 = release, 0 = press
  std::u16string appName;                       // target window title, empty = any
  std::u16string appClass;                      // target window class, empty = any
  std::int32_t dmxChannel = -1;                 // 0..511 once in the table
  std::int32_t keyCount = 0;                    // 0..MaxKeys
  std::uint8_t armed = 1;                       // 1 = the next rise fires
};

// True when the mapping may live in the table (channel 0..511, 0..20 events).
bool IsValidMapping(const Mapping& mapping);

// keyCount held within 0..MaxKeys: the events a player or a line may use.
int EventCount(const Mapping& mapping);

// "Channel: %.3d, " + title + ", " + "%X " per event.
std::u16string FormatLine(const Mapping& mapping);

// Small text helpers shared by the engine, the project files and the UI.
std::u16string AsciiToU16(std::string_view text);
using common::U16ToUtf8;
using common::Utf8ToU16;

}  // namespace kelvaro
