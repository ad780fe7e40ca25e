// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/net/universe_receiver.h"

namespace kelvaro::net {

// Answers for passing time and for the status list from the source table: Tick here only expires
// silent sources and sends nothing, and Sources skips free places, whose old contents remain.
bool UniverseReceiver::Tick(Clock::time_point now, Outbox&) { return sources_.Expire(now); }

std::vector<SourceView> UniverseReceiver::Sources(Clock::time_point now) const {
  std::vector<SourceView> list;
  const auto places = sources_.places();
  for (std::size_t k = 0; k < places.size(); ++k) {
    if (!sources_.used(k)) continue;
    const Source& s = places[k];
    list.push_back({std::string(s.Name()), s.address, s.rate.At(now), s.priority, sources_.Counts(s)});
  }
  return list;
}

}  // namespace kelvaro::net
