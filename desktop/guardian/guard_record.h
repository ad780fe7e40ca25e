// SPDX-License-Identifier: GPL-3.0-or-later
// What Kelvaro tells its guardian process over their pipe: one record of four
// bytes per key event, written as the event goes out. The guardian keeps the
// keys noted down and lets go of them when the pipe closes (Kelvaro ended,
// however it ended).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kelvaro::desktop::guardian {

// The key as the window system names it: an X keycode, an evdev key code
// (KWin), a Windows virtual-key code (with `extended` for KEYEVENTF_EXTENDEDKEY).
struct GuardKey {
  std::uint16_t code = 0;
  bool extended = false;
  bool operator==(const GuardKey&) const = default;
};

struct GuardRecord {
  GuardKey key;
  bool down = false;  // about to be pressed; false: released
};

inline constexpr std::size_t kRecordSize = 4;

inline std::array<std::uint8_t, kRecordSize> Encode(const GuardRecord& record) {
  return {static_cast<std::uint8_t>(record.down ? 'D' : 'U'), static_cast<std::uint8_t>(record.key.extended ? 1 : 0),
          static_cast<std::uint8_t>(record.key.code & 0xFF), static_cast<std::uint8_t>(record.key.code >> 8)};
}

// None for bytes that are not a record (the guardian ignores them).
inline std::optional<GuardRecord> Decode(const std::uint8_t* bytes) {
  if (bytes[0] != 'D' && bytes[0] != 'U') return std::nullopt;
  if (bytes[1] > 1) return std::nullopt;
  GuardRecord record;
  record.down = bytes[0] == 'D';
  record.key.extended = bytes[1] == 1;
  record.key.code = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
  return record;
}

}  // namespace kelvaro::desktop::guardian
