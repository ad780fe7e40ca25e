// SPDX-License-Identifier: GPL-3.0-or-later
// DMX from sACN (E1.31): one universe (1..63999) on UDP 5568, by multicast
// (the universe's group 239.255.hi.lo, joined on the chosen interface or on
// every one) or unicast. Also listens to universe discovery, for the list of
// universes on the network.
#pragma once

#include "dmx/net/network_input.h"
#include "dmx/net/sacn_receiver.h"

namespace kelvaro::net {

class SacnInput : public NetworkInput {
 public:
  // `interface`: a name or an address; none for every interface.
  SacnInput(std::uint16_t universe, std::optional<std::string> interface,
            std::shared_ptr<Network> network = SystemNetwork());
};

}  // namespace kelvaro::net
