// SPDX-License-Identifier: GPL-3.0-or-later
// E1.31 (streaming ACN) packets as a receiver sees them: data packets,
// universe discovery pages, and synchronization packets (recognised and
// ignored). Every layer's vector, flags and length and the DMP fields are
// checked; anything else is Invalid. Plain code over bytes: no sockets, no
// allocation.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelvaro::net::sacn {

inline constexpr std::uint16_t Port = 5568;
inline constexpr std::uint16_t MinUniverse = 1;
inline constexpr std::uint16_t MaxUniverse = 63999;
inline constexpr std::uint16_t DiscoveryUniverse = 64214;
inline constexpr std::uint8_t MaxPriority = 200;

// The multicast group of a universe, 239.255.hi.lo (host order).
constexpr std::uint32_t MulticastGroup(std::uint16_t universe) { return 0xEFFF0000u | universe; }

using Cid = std::array<std::uint8_t, 16>;

enum class Kind { Invalid, Data, Discovery, Sync };

struct DataPacket {
  Cid cid{};
  std::string_view sourceName;  // UTF-8, up to 63 bytes
  std::uint8_t priority = 100;  // 0..200
  std::uint16_t syncAddress = 0;
  std::uint8_t sequence = 0;
  bool preview = false;     // meant for visualisers only
  bool terminated = false;  // the source stops sending this universe
  std::uint16_t universe = 0;   // 1..63999
  std::uint8_t startCode = 0;
  std::span<const std::uint8_t> levels;  // 0..512, after the start code
};

struct DiscoveryPage {
  Cid cid{};
  std::string_view sourceName;
  std::uint8_t page = 0;
  std::uint8_t lastPage = 0;
  std::span<const std::uint8_t> universes;  // two bytes each, big-endian
  std::size_t count() const { return universes.size() / 2; }
  std::uint16_t universe(std::size_t k) const {
    return static_cast<std::uint16_t>((universes[2 * k] << 8) | universes[2 * k + 1]);
  }
};

struct Packet {
  Kind kind = Kind::Invalid;
  DataPacket data;            // Kind::Data
  DiscoveryPage discovery;    // Kind::Discovery
};

// Reads one UDP payload. The spans and names point into `bytes`.
Packet Parse(std::span<const std::uint8_t> bytes);

}  // namespace kelvaro::net::sacn
