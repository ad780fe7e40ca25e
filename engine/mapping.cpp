#include "engine/mapping.h"

#include <algorithm>
#include <cstdio>

namespace kelvaro {

bool IsValidMapping(const Mapping& record) {
  return record.dmxChannel >= 0 && record.dmxChannel < DmxSlots && record.keyCount >= 0 &&
         record.keyCount <= MaxKeys;
}

int EventCount(const Mapping& record) { return std::clamp<int>(record.keyCount, 0, MaxKeys); }

std::u16string FormatLine(const Mapping& record) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Channel: %.3d, ", static_cast<int>(record.dmxChannel));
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
