// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/net/sacn_input.h"

namespace kelvaro::net {

// Sets up the shared network input with a receiver for one sACN universe; no interface becomes an
// empty name.
SacnInput::SacnInput(std::uint16_t universe, std::optional<std::string> interface, std::shared_ptr<Network> network)
    : NetworkInput(InputChoice::Sacn(universe, interface.value_or(std::string())), std::move(network),
                   std::make_unique<SacnReceiver>(universe)) {}

}  // namespace kelvaro::net
