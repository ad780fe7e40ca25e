#include "engine/mapping.h"

#include <algorithm>
#include <cstdio>

namespace kelvaro {

bool IsValidMapping(const Mapping& record) {
  return record.dmxChannel >= 0 && record.dmxChannel < DmxSlots && record.keyCount >= 0 &&
         record.keyCount <= MaxKeys && record.levelFrom <= record.levelTo && record.settleMs >= 0 &&
         record.settleMs <= MaxSettleMs;
}

bool HasDefaultTrigger(const Mapping& record) {
  return record.levelFrom == DefaultLevelFrom && record.levelTo == DefaultLevelTo && record.settleMs == 0;
}

void ResetTrigger(Mapping& record) {
  record.armed = record.levelFrom == 0 ? Unseen : Armed;
  record.settleDue = {};
  record.settleLevel = 0;
}

void SetTrigger(Mapping& record, std::uint8_t from, std::uint8_t to, std::int32_t settleMs) {
  if (record.levelFrom == from && record.levelTo == to && record.settleMs == settleMs) return;
  record.levelFrom = from;
  record.levelTo = to;
  record.settleMs = settleMs;
  ResetTrigger(record);
}

int EventCount(const Mapping& record) { return std::clamp<int>(record.keyCount, 0, MaxKeys); }

std::u16string FormatLine(const Mapping& record) {
  char buffer[80];
  char range[48] = "";
  if (!HasDefaultTrigger(record)) {
    if (record.settleMs > 0) {
      std::snprintf(range, sizeof range, " (%d-%d, %d ms)", record.levelFrom, record.levelTo,
                    static_cast<int>(record.settleMs));
    } else {
      std::snprintf(range, sizeof range, " (%d-%d)", record.levelFrom, record.levelTo);
    }
  }
  std::snprintf(buffer, sizeof buffer, "Channel: %.3d%s, ", static_cast<int>(record.dmxChannel), range);
  std::u16string line = AsciiToU16(buffer);
  line += record.appName;
  line += u", ";
  const int count = EventCount(record);
  for (int j = 0; j < count; ++j) {
    std::snprintf(buffer, sizeof buffer, "%X ", static_cast<unsigned>(record.keyCode[j]));
    line += AsciiToU16(buffer);
  }
  return line;
}

std::u16string AsciiToU16(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace kelvaro
