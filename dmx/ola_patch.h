// SPDX-License-Identifier: GPL-3.0-or-later
// The input ports of olad's network plugins (Art-Net, sACN / E1.31): which
// universe each feeds, and patching one to a universe, through olad's client
// interface (what OLA's web page or ola_patch do).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro {

enum class OlaProtocol { ArtNet, E131 };

struct OlaNetworkPort {
  OlaProtocol protocol = OlaProtocol::ArtNet;
  unsigned device = 0;      // olad's number for the device (its alias)
  unsigned port = 0;        // the input port's number on the device
  std::string deviceName;   // as olad names it; it holds the address of the network card it listens on
  std::string description;  // the port's own words
  std::optional<unsigned> universe;  // the universe it feeds now; none: not patched
};

struct OlaInputPorts {
  bool answered = false;   // olad answered; the rest is empty when not
  bool universeFed = false;  // some input port (of any plugin) feeds the universe asked about
  std::vector<OlaNetworkPort> network;  // the Art-Net and sACN input ports, in olad's order
};

// What olad says about its input ports, for `universe`. Waits up to two
// seconds for olad. Any thread.
OlaInputPorts FetchOlaInputPorts(unsigned universe, std::uint16_t rpcPort = 9010);

// Patches the port to `universe` (a port patched elsewhere moves). Empty when
// done; otherwise what went wrong, in olad's words where it gave some.
std::string PatchOlaInputPort(const OlaNetworkPort& port, unsigned universe, std::uint16_t rpcPort = 9010);

}  // namespace kelvaro
