// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/net/universe_scan.h"

#include <array>

#include "dmx/net/artnet_packet.h"
#include "dmx/net/sacn_packet.h"

namespace kelvaro::net {

// Runs one thread that listens on a protocol's port and notes the universes it hears. Start
// resolves the interface, opens the socket and only then starts the thread; Run waits, drains the
// socket and hands each datagram to Take. Take writes the directory and Seen reads it under the
// same mutex. The destructor ends the thread through the stop flag and the waker.
UniverseScan::UniverseScan(Protocol protocol, std::optional<std::string> interface, std::shared_ptr<Network> network)
    : protocol_(protocol),
      interface_(std::move(interface)),
      network_(std::move(network)),
      waker_(network_->MakeWaker()) {}

UniverseScan::~UniverseScan() {
  stop_ = true;
  // Woken after the flag is set, so the thread sees it when it returns from its wait; without this
  // the join could take up to a second longer.
  waker_->Wake();
  if (thread_.joinable()) thread_.join();
}

bool UniverseScan::Start() {
  std::optional<NetInterface> on;
  if (interface_) {
    on = FindInterface(network_->Interfaces(), *interface_);
    if (!on) {
      failure_ = OpenFailure::NoInterface;
      return false;
    }
  }
  socket_ = network_->Open(protocol_ == Protocol::ArtNet ? artnet::Port : sacn::Port, on, failure_);
  if (!socket_) return false;
  if (protocol_ == Protocol::Sacn) socket_->JoinGroup(sacn::MulticastGroup(sacn::DiscoveryUniverse));
  thread_ = std::thread(&UniverseScan::Run, this);
  return true;
}

std::vector<SeenUniverse> UniverseScan::Seen() const {
  std::lock_guard lock(mutex_);
  return seen_.List(UniverseDirectory::Clock::now());
}

void UniverseScan::Run() {
  std::array<std::uint8_t, 2048> buffer{};
  while (!stop_) {
    if (socket_->Wait(*waker_, std::chrono::milliseconds(1000)) != WaitResult::Readable) continue;
    Peer from;
    // One readable result may stand for several datagrams, so all that are waiting are taken
    // before the next wait.
    while (const std::optional<std::size_t> size = socket_->Receive(buffer, from)) {
      Take(std::span(buffer.data(), *size), from);
    }
  }
}

void UniverseScan::Take(std::span<const std::uint8_t> bytes, const Peer& from) {
  const auto now = UniverseDirectory::Clock::now();
  std::lock_guard lock(mutex_);
  if (protocol_ == Protocol::ArtNet) {
    const artnet::Packet p = artnet::Parse(bytes);
    // The name is left empty here, so entries are told apart by address.
    if (p.kind == artnet::Kind::Dmx) seen_.Note(p.dmx.portAddress, {}, from.address, now);
    return;
  }
  const sacn::Packet p = sacn::Parse(bytes);
  // A terminated packet announces the end of a stream, so it does not count as a universe being
  // sent.
  if (p.kind == sacn::Kind::Data && p.data.startCode == 0 && !p.data.terminated) {
    seen_.Note(p.data.universe, p.data.sourceName, from.address, now);
  } else if (p.kind == sacn::Kind::Discovery) {
    for (std::size_t k = 0; k < p.discovery.count(); ++k) {
      const std::uint16_t u = p.discovery.universe(k);
      if (u >= sacn::MinUniverse && u <= sacn::MaxUniverse) seen_.Note(u, p.discovery.sourceName, from.address, now);
    }
  }
}

}  // namespace kelvaro::net
