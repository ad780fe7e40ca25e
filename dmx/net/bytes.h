// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing the fixed-size fields of network packets, bounds checked
// by the caller against the packet's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelvaro::net {

inline std::uint16_t BigEndian16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

inline std::uint32_t BigEndian32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

inline std::uint16_t LittleEndian16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// A text field of `size` bytes at `at`: up to its first NUL, or the whole field
// when it has none.
inline std::string_view TextField(std::span<const std::uint8_t> b, std::size_t at, std::size_t size) {
  std::size_t n = 0;
  while (n < size && b[at + n] != 0) ++n;
  return {reinterpret_cast<const char*>(b.data() + at), n};
}

}  // namespace kelvaro::net
