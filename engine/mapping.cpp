// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/mapping.h"

#include <algorithm>
#include <cstdio>

namespace kelvaro {

// Checks, resets and formats single mappings, the records that pair a channel and a level range
// with key events. Validation only reports, so out-of-range values stay as they are. SetTrigger
// leads into ResetTrigger, and FormatLine draws on HasDefaultTrigger and EventCount.
bool IsValidMapping(const Mapping& mapping) {
  return mapping.dmxChannel >= 0 && mapping.dmxChannel < DmxSlots &&
         mapping.keys.size() <= static_cast<std::size_t>(MaxKeys) && mapping.levelFrom <= mapping.levelTo &&
         mapping.settleMs >= 0 && mapping.settleMs <= MaxSettleMs;
}

bool HasDefaultTrigger(const Mapping& mapping) {
  return mapping.levelFrom == DefaultLevelFrom && mapping.levelTo == DefaultLevelTo && mapping.settleMs == 0;
}

void ResetTrigger(Mapping& mapping) {
  mapping.state = mapping.levelFrom == 0 ? TriggerState::Unseen : TriggerState::Armed;
  mapping.settleDue = {};
  mapping.settleLevel = 0;
}

void SetTrigger(Mapping& mapping, std::uint8_t from, std::uint8_t to, std::int32_t settleMs) {
  // Setting the same values again keeps the current state, so a mapping that has fired is not
  // re-armed and a running settle time goes on.
  if (mapping.levelFrom == from && mapping.levelTo == to && mapping.settleMs == settleMs) return;
  mapping.levelFrom = from;
  mapping.levelTo = to;
  mapping.settleMs = settleMs;
  ResetTrigger(mapping);
}

int EventCount(const Mapping& mapping) { return static_cast<int>(std::min<std::size_t>(mapping.keys.size(), MaxKeys)); }

std::u16string FormatLine(const Mapping& mapping) {
  char buffer[80];
  // Stays empty for the default trigger, so nothing follows the channel number.
  char range[48] = "";
  if (!HasDefaultTrigger(mapping)) {
    if (mapping.settleMs > 0) {
      std::snprintf(range, sizeof range, " (%d-%d, %d ms)", mapping.levelFrom, mapping.levelTo,
                    static_cast<int>(mapping.settleMs));
    } else {
      std::snprintf(range, sizeof range, " (%d-%d)", mapping.levelFrom, mapping.levelTo);
    }
  }
  std::snprintf(buffer, sizeof buffer, "Channel: %.3d%s, ", static_cast<int>(mapping.dmxChannel), range);
  std::u16string line = AsciiToU16(buffer);
  line += mapping.appName;
  line += u", ";
  const int count = EventCount(mapping);
  for (int j = 0; j < count; ++j) {
    // The cast shows a negative code as its 32-bit pattern: -1 gives "FFFFFFFF ", 65 gives "41 ".
    std::snprintf(buffer, sizeof buffer, "%X ", static_cast<unsigned>(mapping.keys[static_cast<std::size_t>(j)].code));
    line += AsciiToU16(buffer);
  }
  return line;
}

std::u16string AsciiToU16(std::string_view text) {
  // Widens char by char without decoding, so multi-byte UTF-8 would come out wrong.
  return std::u16string(text.begin(), text.end());
}

}  // namespace kelvaro
