#include "engine/mapping.h"

#include <algorithm>
#include <cstdio>

namespace kelvaro {

bool IsValidMapping(const Mapping& mapping) {
  return mapping.dmxChannel >= 0 && mapping.dmxChannel < DmxSlots && mapping.keyCount >= 0 &&
         mapping.keyCount <= MaxKeys;
}

int EventCount(const Mapping& mapping) { return std::clamp<int>(mapping.keyCount, 0, MaxKeys); }

std::u16string FormatLine(const Mapping& mapping) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Channel: %.3d, ", static_cast<int>(mapping.dmxChannel));
  std::u16string line = AsciiToU16(buffer);
  line += mapping.appName;
  line += u", ";
  const int count = EventCount(mapping);
  for (int j = 0; j < count; ++j) {
    std::snprintf(buffer, sizeof buffer, "%X ", static_cast<unsigned>(mapping.keyCode[j]));
    line += AsciiToU16(buffer);
  }
  return line;
}

std::u16string AsciiToU16(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace kelvaro
