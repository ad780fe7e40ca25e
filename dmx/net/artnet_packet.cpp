// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/net/artnet_packet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dmx/net/bytes.h"

namespace kelvaro::net::artnet {

namespace {

constexpr std::array<std::uint8_t, 8> Id = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr std::size_t HeaderSize = 12;     // ID, OpCode, ProtVer
constexpr std::size_t DmxHeaderSize = 18;  // ... Sequence, Physical, SubUni, Net, Length
constexpr std::size_t PollSize = 14;       // ... Flags, DiagPriority
constexpr std::size_t TargetedPollSize = 18;  // ... TargetPortAddressTop, Bottom
constexpr std::uint8_t PollTargeted = 0x20;   // ArtPoll Flags bit 5

// ArtPollReply fields by offset.
namespace reply {
constexpr std::size_t OpCode = 8, Address = 10, Port = 14, Version = 16, NetSwitch = 18, SubSwitch = 19, Oem = 20,
                      Status1 = 23, ShortName = 26, LongName = 44, NodeReport = 108, NumPorts = 172, PortTypes = 174,
                      GoodInput = 178, GoodOutputA = 182, SwIn = 186, SwOut = 190, Style = 200, BindIp = 207,
                      BindIndex = 211, Status2 = 212;
constexpr std::size_t ShortNameSize = 18, LongNameSize = 64, NodeReportSize = 64;
}  // namespace reply

void PutText(std::span<std::uint8_t> field, std::string_view text) {
  // Always NUL-terminated within the field.
  const std::size_t n = std::min(text.size(), field.size() - 1);
  std::memcpy(field.data(), text.data(), n);
}

}  // namespace

Packet Parse(std::span<const std::uint8_t> bytes) {
  Packet packet;
  if (bytes.size() < HeaderSize || !std::equal(Id.begin(), Id.end(), bytes.begin())) return packet;
  const std::uint16_t op = LittleEndian16(bytes, 8);
  // ArtPollReply carries no ProtVer; nothing here reads one anyway.
  if (op == static_cast<std::uint16_t>(OpCode::PollReply)) {
    packet.kind = Kind::Other;
    return packet;
  }
  if (BigEndian16(bytes, 10) < MinProtocolVersion) return packet;
  switch (static_cast<OpCode>(op)) {
    case OpCode::Dmx: {
      if (bytes.size() < DmxHeaderSize) return packet;
      const std::uint16_t length = BigEndian16(bytes, 16);
      if (length < 2 || length > 512 || length % 2 != 0 || bytes.size() - DmxHeaderSize < length) return packet;
      packet.kind = Kind::Dmx;
      packet.dmx.sequence = bytes[12];
      packet.dmx.portAddress = static_cast<std::uint16_t>(((bytes[15] & 0x7F) << 8) | bytes[14]);
      packet.dmx.levels = bytes.subspan(DmxHeaderSize, length);
      return packet;
    }
    case OpCode::Poll:
      if (bytes.size() < PollSize) return packet;
      packet.kind = Kind::Poll;
      // The target range came with Art-Net 4; an older poll is shorter.
      if ((bytes[12] & PollTargeted) != 0 && bytes.size() >= TargetedPollSize) {
        packet.poll.targeted = true;
        packet.poll.top = BigEndian16(bytes, 14);
        packet.poll.bottom = BigEndian16(bytes, 16);
      }
      return packet;
    default:
      packet.kind = Kind::Other;
      return packet;
  }
}

void BuildPollReply(const NodeInfo& node, PollReply& out) {
  using namespace reply;
  out.fill(0);
  std::copy(Id.begin(), Id.end(), out.begin());
  out[reply::OpCode] = 0x00;
  out[reply::OpCode + 1] = 0x21;
  for (int k = 0; k < 4; ++k) {
    const auto byte = static_cast<std::uint8_t>(node.address >> (24 - 8 * k));
    out[Address + k] = byte;
    out[BindIp + k] = byte;
  }
  out[reply::Port] = artnet::Port & 0xFF;  // low byte first
  out[reply::Port + 1] = artnet::Port >> 8;
  out[Version] = static_cast<std::uint8_t>(node.version >> 8);
  out[Version + 1] = static_cast<std::uint8_t>(node.version);
  out[NetSwitch] = static_cast<std::uint8_t>((node.portAddress >> 8) & 0x7F);
  out[SubSwitch] = static_cast<std::uint8_t>((node.portAddress >> 4) & 0x0F);
  out[Oem] = 0x00;  // OemUnknown
  out[Oem + 1] = 0xFF;
  // Indicators normal; the Port-Address is set on the node itself.
  out[Status1] = 0xD0;
  PutText(std::span(out).subspan(ShortName, ShortNameSize), node.shortName);
  PutText(std::span(out).subspan(LongName, LongNameSize), node.longName);
  char report[NodeReportSize + 1] = {};
  // RcPowerOk, then a count of the replies sent.
  std::snprintf(report, sizeof report, "#0001 [%04u] %s", static_cast<unsigned>(node.replyCount % 10000),
                node.receiving ? "receiving" : "waiting for ArtDmx");
  PutText(std::span(out).subspan(NodeReport, NodeReportSize), report);
  out[NumPorts + 1] = 1;
  out[PortTypes] = 0x80;  // DMX512, output from the Art-Net network
  out[GoodInput] = 0x08;  // the port has no input: disabled
  out[GoodOutputA] = static_cast<std::uint8_t>((node.receiving ? 0x80 : 0) | (node.merging ? 0x08 : 0));  // HTP
  out[SwIn] = 0;
  out[SwOut] = static_cast<std::uint8_t>(node.portAddress & 0x0F);
  out[Style] = 0x00;  // StNode
  out[BindIndex] = 1;  // the root device
  out[Status2] = 0x08;  // 15-bit Port-Addresses
}

}  // namespace kelvaro::net::artnet
