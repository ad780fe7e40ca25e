// SPDX-License-Identifier: GPL-3.0-or-later
// Art-Net 4 packets as a node that receives one universe sees them: ArtDmx
// (levels for a Port-Address), ArtPoll (a controller asking who is there) and
// the ArtPollReply it answers with. Everything else (ArtSync, ArtNzs, RDM,
// timecode, ...) is recognised as "other" and ignored. Plain code over bytes:
// no sockets, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelvaro::net::artnet {

inline constexpr std::uint16_t Port = 6454;
inline constexpr std::uint16_t MaxPortAddress = 0x7FFF;  // 15 bits: Net, Sub-Net, Universe
inline constexpr std::uint16_t MinProtocolVersion = 14;

enum class OpCode : std::uint16_t {
  Poll = 0x2000,
  PollReply = 0x2100,
  Dmx = 0x5000,
  Sync = 0x5200,
};

enum class Kind {
  Invalid,  // not Art-Net, too short, an old protocol version, a bad length
  Dmx,
  Poll,
  Other,    // a valid Art-Net packet of another kind: nothing to do
};

struct DmxPacket {
  std::uint16_t portAddress = 0;  // 15 bits
  std::uint8_t sequence = 0;      // 0: the sender does not number its packets
  std::span<const std::uint8_t> levels;  // 2..512, an even number; the rest are 0
};

struct PollPacket {
  bool targeted = false;       // only nodes with a Port-Address in [bottom, top] answer
  std::uint16_t top = 0;
  std::uint16_t bottom = 0;
};

struct Packet {
  Kind kind = Kind::Invalid;
  DmxPacket dmx;    // Kind::Dmx
  PollPacket poll;  // Kind::Poll
};

// Reads one UDP payload. The returned spans point into `bytes`.
Packet Parse(std::span<const std::uint8_t> bytes);

// What an ArtPollReply says about this node.
struct NodeInfo {
  std::uint32_t address = 0;       // the node's IPv4 address on the poller's network, host order
  std::uint16_t portAddress = 0;   // the universe the node's one output port listens to
  std::uint16_t version = 0;       // firmware version: major << 8 | minor
  std::string_view shortName;      // cut to 17 bytes
  std::string_view longName;       // cut to 63 bytes
  bool receiving = false;          // ArtDmx arrives for the port
  bool merging = false;            // from two sources
  std::uint32_t replyCount = 0;    // replies sent so far, for the node report
};

inline constexpr std::size_t PollReplySize = 239;
using PollReply = std::array<std::uint8_t, PollReplySize>;

// Fills `out` with the ArtPollReply for `node`: one output port, 15-bit
// Port-Addresses announced, a "#0001 [count] ..." node report.
void BuildPollReply(const NodeInfo& node, PollReply& out);

}  // namespace kelvaro::net::artnet
