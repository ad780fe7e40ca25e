// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/net/artnet_receiver.h"

#include <algorithm>

namespace kelvaro::net {

// Turns the packets for one Port-Address into source levels and poll replies. Receive stores
// levels at once but only queues a reply; Tick sends it when due, and NextDeadline says when that
// is. Only the project name is locked, so those three calls must not run concurrently.
ArtNetReceiver::ArtNetReceiver(std::uint16_t portAddress, std::string hostName, std::uint16_t version)
    : UniverseReceiver(Senders, SourceTimeout),
      portAddress_(portAddress),
      hostName_(std::move(hostName)),
      version_(version),
      random_(std::random_device{}()) {
  replyDelay = [this] { return std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1000)(random_)); };
}

void ArtNetReceiver::SetInterfaces(std::vector<NetInterface> interfaces) { interfaces_ = std::move(interfaces); }

void ArtNetReceiver::SetProjectName(std::string name) {
  std::lock_guard lock(nameMutex_);
  projectName_ = std::move(name);
}

std::string ArtNetReceiver::LongName() const {
  std::string name = "Kelvaro on " + hostName_;
  std::lock_guard lock(nameMutex_);
  if (!projectName_.empty()) name += ": " + projectName_;
  return name;
}

Take ArtNetReceiver::Receive(std::span<const std::uint8_t> bytes, const Peer& from, Clock::time_point now) {
  const artnet::Packet packet = artnet::Parse(bytes);
  if (packet.kind == artnet::Kind::Poll) {
    const artnet::PollPacket& poll = packet.poll;
    // Both ends of the range are included.
    if (poll.targeted && (portAddress_ < poll.bottom || portAddress_ > poll.top)) return Take::Ignored;
    // One reply per poller at a time; a full list waits for the next poll.
    auto same = std::find_if(pending_.begin(), pending_.end(),
                             [&](const PendingReply& r) { return r.used && r.to.address == from.address; });
    // A repeated poll leaves the first due time alone, so frequent polling cannot keep putting the
    // reply off.
    if (same != pending_.end()) return Take::Ignored;
    auto free = std::find_if(pending_.begin(), pending_.end(), [](const PendingReply& r) { return !r.used; });
    // The reply goes to the Art-Net port, whatever port the poll came from.
    if (free != pending_.end()) *free = {{from.address, artnet::Port}, now + replyDelay(), true};
    return Take::Ignored;
  }
  if (packet.kind != artnet::Kind::Dmx) return Take::Ignored;
  const artnet::DmxPacket& dmx = packet.dmx;
  if (dmx.portAddress != portAddress_) {
    seen_.Note(dmx.portAddress, {}, from.address, now);
    return Take::Ignored;
  }
  seen_.Note(dmx.portAddress, {}, from.address, now);
  // The key is the address alone, so two programs sending from one machine count as one source and
  // overwrite each other's levels.
  const SourceKey key = KeyOfAddress(from.address);
  Source* source = sources_.Find(key);
  if (!source) {
    source = sources_.Add(key, now);
    if (!source) return Take::Ignored;  // a third sender
    source->address = from.address;
  }
  source->lastSeen = now;
  source->rate.Count(now);
  source->SetLevels(dmx.levels);
  return Take::Changed;
}

// Prefers the interface on the peer's subnet, then the first that is not loopback, then the first
// of all; 0 when there is none. A zero netmask is skipped because it would match every peer.
std::uint32_t ArtNetReceiver::AddressFacing(std::uint32_t peer) const {
  for (const NetInterface& i : interfaces_) {
    if (i.netmask != 0 && (i.address & i.netmask) == (peer & i.netmask)) return i.address;
  }
  for (const NetInterface& i : interfaces_) {
    if (!i.loopback) return i.address;
  }
  return interfaces_.empty() ? 0 : interfaces_.front().address;
}

bool ArtNetReceiver::Tick(Clock::time_point now, Outbox& outbox) {
  // The base runs first, so the replies below describe the sources as its pass leaves them.
  const bool expired = UniverseReceiver::Tick(now, outbox);
  for (PendingReply& r : pending_) {
    if (!r.used || r.due > now) continue;
    r.used = false;
    // NodeInfo holds only a view of the name, so this string must live until BuildPollReply has
    // copied it.
    const std::string longName = LongName();
    artnet::NodeInfo node;
    node.address = AddressFacing(r.to.address);
    node.portAddress = portAddress_;
    node.version = version_;
    node.shortName = "Kelvaro";
    node.longName = longName;
    node.receiving = sources_.HasLevels();
    node.merging = sources_.size() > 1;
    // Counted before the packet is built, so the first reply reports 0001.
    node.replyCount = ++replyCount_;
    artnet::BuildPollReply(node, reply_);
    outbox.Send(reply_, r.to);
  }
  return expired;
}

UniverseReceiver::Clock::time_point ArtNetReceiver::NextDeadline() const {
  Clock::time_point next = UniverseReceiver::NextDeadline();
  // Without the queued replies here, a caller sleeping until the base's deadline could send them
  // late.
  for (const PendingReply& r : pending_) {
    if (r.used) next = std::min(next, r.due);
  }
  return next;
}

}  // namespace kelvaro::net
