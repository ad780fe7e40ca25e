// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/net/network.h"

#include <charconv>

namespace kelvaro::net {

// Converts IPv4 addresses between host-order numbers and dotted text, and looks up an interface by
// its name or its address.
std::string FormatAddress(std::uint32_t address) {
  return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
         std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

std::optional<std::uint32_t> ParseAddress(std::string_view text) {
  std::uint32_t address = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    const char* start = at;
    unsigned value = 0;
    const auto [next, error] = std::from_chars(at, end, value);
    // The three-digit limit refuses "0001", which the value test alone would let through as 1.
    if (error != std::errc() || next == start || next - start > 3 || value > 255) return std::nullopt;
    address = (address << 8) | value;
    at = next;
  }
  if (at != end) return std::nullopt;
  return address;
}

std::optional<NetInterface> FindInterface(const std::vector<NetInterface>& interfaces, std::string_view wanted) {
  for (const NetInterface& i : interfaces) {
    if (i.name == wanted) return i;
  }
  // Reached only when no name matched, so a name that looks like an address wins over the address
  // itself.
  if (const auto address = ParseAddress(wanted)) {
    for (const NetInterface& i : interfaces) {
      if (i.address == *address) return i;
    }
  }
  return std::nullopt;
}

}  // namespace kelvaro::net
