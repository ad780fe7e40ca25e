// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/net/artnet_input.h"

namespace kelvaro::net {

namespace {

// Joins an ArtNetReceiver to the NetworkInput base, which owns it, while the input keeps a typed
// pointer for passing on the project name. The version packs major above minor: 1.2 becomes
// 0x0102.
std::unique_ptr<ArtNetReceiver> MakeReceiver(std::uint16_t portAddress, Network& network) {
  return std::make_unique<ArtNetReceiver>(portAddress, network.HostName(),
                                          static_cast<std::uint16_t>((KELVARO_VERSION_MAJOR << 8) | KELVARO_VERSION_MINOR));
}

}  // namespace

// The network is copied to the base, not moved, because MakeReceiver dereferences it in the same
// argument list.
ArtNetInput::ArtNetInput(std::uint16_t portAddress, std::optional<std::string> interface,
                         std::shared_ptr<Network> network)
    : NetworkInput(InputChoice::ArtNet(portAddress, interface.value_or(std::string())), network,
                   MakeReceiver(portAddress, *network)),
      artnet_(static_cast<ArtNetReceiver*>(&receiver())) {}

}  // namespace kelvaro::net
