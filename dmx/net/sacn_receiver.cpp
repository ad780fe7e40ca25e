// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/net/sacn_receiver.h"

namespace kelvaro::net {

// Turns each sACN datagram into a change of the source table, a note in the directory of
// universes, or nothing. Receive deals with discovery pages and foreign universes first, then runs
// the sequence check, then termination, and stores levels last. Its result tells the caller
// whether the merged frame may differ. Timeouts are left to the base class's Tick, which relies on
// the lastSeen set here.
SacnReceiver::SacnReceiver(std::uint16_t universe) : UniverseReceiver(MaxSources, SourceTimeout), universe_(universe) {}

std::vector<std::uint32_t> SacnReceiver::Groups() const {
  return {sacn::MulticastGroup(universe_), sacn::MulticastGroup(sacn::DiscoveryUniverse)};
}

Take SacnReceiver::Receive(std::span<const std::uint8_t> bytes, const Peer& from, Clock::time_point now) {
  const sacn::Packet packet = sacn::Parse(bytes);
  if (packet.kind == sacn::Kind::Discovery) {
    const sacn::DiscoveryPage& page = packet.discovery;
    for (std::size_t k = 0; k < page.count(); ++k) {
      const std::uint16_t u = page.universe(k);
      if (u >= sacn::MinUniverse && u <= sacn::MaxUniverse) seen_.Note(u, page.sourceName, from.address, now);
    }
    return Take::Ignored;
  }
  if (packet.kind != sacn::Kind::Data) return Take::Ignored;
  const sacn::DataPacket& d = packet.data;
  if (d.universe != universe_) {
    // Unicast, or a group someone else joined: filtered here, noted once.
    if (d.startCode == 0 && !d.terminated) seen_.Note(d.universe, d.sourceName, from.address, now);
    return Take::Ignored;
  }
  Source* source = sources_.Find(d.cid);
  // Checked before termination, so a late terminated packet cannot end a source that has moved on.
  // An accepted number is recorded even if the packet is dropped below as preview.
  if (source && !source->AcceptSequence(d.sequence)) return Take::Ignored;
  if (d.terminated) {
    // Its values are not used; the source is gone from now on.
    if (!source) return Take::Ignored;
    sources_.Remove(d.cid);
    return Take::Changed;
  }
  if (d.preview || d.startCode != 0) return Take::Ignored;
  seen_.Note(d.universe, d.sourceName, from.address, now);
  if (!source) {
    source = sources_.Add(d.cid, now, d.priority);
    if (!source) return Take::Ignored;
    source->AcceptSequence(d.sequence);
  }
  // Taken before the fields change: a source falling from 100 to 50 beside one at 80 no longer
  // counts afterwards, yet the frame changes.
  const bool counted = sources_.Counts(*source);
  source->SetName(d.sourceName);
  source->address = from.address;
  source->priority = d.priority;
  source->lastSeen = now;
  source->rate.Count(now);
  source->SetLevels(d.levels);
  // A source that counts, or counted until now (its priority fell).
  return counted || sources_.Counts(*source) ? Take::Changed : Take::Noted;
}

}  // namespace kelvaro::net
