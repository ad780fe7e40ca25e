#include "dmx/net/sacn_input.h"

namespace kelvaro::net {

SacnInput::SacnInput(std::uint16_t universe, std::optional<std::string> interface, std::shared_ptr<Network> network)
    : NetworkInput(std::move(network), std::make_unique<SacnReceiver>(universe), std::move(interface)),
      universe_(universe) {}

}  // namespace kelvaro::net
