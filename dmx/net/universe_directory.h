// SPDX-License-Identifier: GPL-3.0-or-later
// The universes seen on the network lately, with who sends them: from sACN
// universe discovery and from the data packets a receiver sees pass by. A
// fixed number of entries; an entry unseen for a minute makes room.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::net {

struct SeenUniverse {
  std::uint16_t universe = 0;
  std::string source;       // the sender's name when the protocol gives one
  std::uint32_t address = 0;  // the sender's IPv4 address
};

class UniverseDirectory {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t Capacity = 256;

  // Notes that `address` (named `name`, maybe empty) sends `universe`. No
  // allocation.
  void Note(std::uint16_t universe, std::string_view name, std::uint32_t address, Clock::time_point now);
  // What was seen within the last minute, sorted by universe.
  std::vector<SeenUniverse> List(Clock::time_point now) const;

 private:
  struct Entry {
    std::uint16_t universe = 0;
    std::uint32_t address = 0;
    std::array<char, 64> name{};
    Clock::time_point seen{};
    bool used = false;
  };
  std::array<Entry, Capacity> entries_{};
};

}  // namespace kelvaro::net
