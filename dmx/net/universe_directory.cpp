// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/net/universe_directory.h"

#include <algorithm>
#include <cstring>

namespace kelvaro::net {

namespace {
// Keeps a fixed table of who sends which universe, one entry for each pair of universe and sender
// address. Note refreshes the pair's entry or overwrites another one, and List copies out the
// recent ones. Ageing entries are not cleared; both methods compare their time with this limit
// instead.
constexpr auto Forgotten = std::chrono::minutes(1);
}

void UniverseDirectory::Note(std::uint16_t universe, std::string_view name, std::uint32_t address,
                             Clock::time_point now) {
  Entry* free = nullptr;
  Entry* oldest = &entries_[0];
  for (Entry& e : entries_) {
    if (e.used && e.universe == universe && e.address == address) {
      e.seen = now;
      if (!name.empty() && name != e.name.data()) {
        e.name.fill(0);
        std::memcpy(e.name.data(), name.data(), std::min(name.size(), e.name.size() - 1));
      }
      return;
    }
    // The scan goes on after a free entry is found, because the pair may still sit further along
    // and would otherwise be listed twice.
    if (!free && (!e.used || now - e.seen >= Forgotten)) free = &e;
    if (e.seen < oldest->seen) oldest = &e;
  }
  Entry& e = free ? *free : *oldest;
  e = Entry{};
  e.used = true;
  e.universe = universe;
  e.address = address;
  e.seen = now;
  if (!name.empty()) std::memcpy(e.name.data(), name.data(), std::min(name.size(), e.name.size() - 1));
}

std::vector<SeenUniverse> UniverseDirectory::List(Clock::time_point now) const {
  std::vector<SeenUniverse> list;
  for (const Entry& e : entries_) {
    if (e.used && now - e.seen < Forgotten) list.push_back({e.universe, e.name.data(), e.address});
  }
  std::sort(list.begin(), list.end(), [](const SeenUniverse& a, const SeenUniverse& b) {
    return a.universe != b.universe ? a.universe < b.universe : a.address < b.address;
  });
  return list;
}

}  // namespace kelvaro::net
