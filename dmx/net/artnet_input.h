// SPDX-License-Identifier: GPL-3.0-or-later
// DMX from Art-Net: one Port-Address (0..32767, as Art-Net numbers them: Net,
// Sub-Net and Universe in one) on UDP 6454, unicast or broadcast, on every
// IPv4 interface or the one chosen. Kelvaro answers ArtPoll as a node with one
// output port, so a desk lists it.
#pragma once

#include "dmx/net/artnet_receiver.h"
#include "dmx/net/network_input.h"

namespace kelvaro::net {

class ArtNetInput : public NetworkInput {
 public:
  // `interface`: a name or an address; none for every interface.
  ArtNetInput(std::uint16_t portAddress, std::optional<std::string> interface,
              std::shared_ptr<Network> network = SystemNetwork());
  // The project's name, for the long name the desk shows. Any thread.
  void SetProjectName(std::string name) override { artnet_->SetProjectName(std::move(name)); }

 private:
  ArtNetReceiver* artnet_;  // owned by the base
};

}  // namespace kelvaro::net
