// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/net/sacn_packet.h"

#include <algorithm>

#include "dmx/net/bytes.h"

namespace kelvaro::net::sacn {

namespace {

// Checks an sACN packet from the outside in and returns views into its bytes. The root and framing
// layers are tested first, and their two vectors decide whether the rest is read as data,
// synchronization or discovery. Each branch checks the size before it reads its own fixed offsets.
// The kind is set last, so a packet refused on the way stays Invalid even if some of its fields
// are already filled.
constexpr std::array<std::uint8_t, 12> AcnId = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};

constexpr std::uint32_t RootData = 0x00000004;
constexpr std::uint32_t RootExtended = 0x00000008;
constexpr std::uint32_t FramingData = 0x00000002;
constexpr std::uint32_t ExtendedSync = 0x00000001;
constexpr std::uint32_t ExtendedDiscovery = 0x00000002;
constexpr std::uint8_t DmpSetProperty = 0x02;
constexpr std::uint32_t DiscoveryUniverseList = 0x00000001;

// Two bytes each of preamble and postamble and 12 of identifier: 2 + 2 + 12 = 16.
constexpr std::size_t RootLayerStart = 16;  // after preamble, postamble and the ACN identifier
constexpr std::size_t FramingStart = 38;
constexpr std::size_t DataDmpStart = 115;
constexpr std::size_t DataHeaderSize = 126;  // up to and including the start code
constexpr std::size_t SyncSize = 49;
constexpr std::size_t DiscoveryLayerStart = 112;
constexpr std::size_t DiscoveryHeaderSize = 120;

constexpr std::uint8_t OptionPreview = 0x80;
constexpr std::uint8_t OptionTerminated = 0x40;

// A PDU's flags (0x7) and length, which runs from `start` to the end of the
// packet: every layer here is the last one of its packet.
bool LayerSpansToEnd(std::span<const std::uint8_t> b, std::size_t start) {
  const std::uint16_t word = BigEndian16(b, start);
  // A full data packet has 638 bytes, so its root layer holds 638 - 16 = 622 (0x26E) and the word
  // must be 0x726E. Bytes added after the packet or cut from it make the lengths disagree.
  return (word >> 12) == 0x7 && (word & 0x0FFF) == b.size() - start;
}

}  // namespace

Packet Parse(std::span<const std::uint8_t> b) {
  Packet packet;
  // The smallest packet is a synchronization packet.
  if (b.size() < SyncSize || b.size() > 1144) return packet;
  if (BigEndian16(b, 0) != 0x0010 || BigEndian16(b, 2) != 0x0000) return packet;
  if (!std::equal(AcnId.begin(), AcnId.end(), b.begin() + 4)) return packet;
  // The minimum of 49 bytes checked above covers these reads and the vectors and CID below, which
  // end at byte 43.
  if (!LayerSpansToEnd(b, RootLayerStart) || !LayerSpansToEnd(b, FramingStart)) return packet;
  const std::uint32_t rootVector = BigEndian32(b, 18);
  const std::uint32_t framingVector = BigEndian32(b, 40);
  Cid cid;
  std::copy_n(b.begin() + 22, cid.size(), cid.begin());

  if (rootVector == RootData && framingVector == FramingData) {
    // From no levels (126 bytes) to 512 (638 bytes).
    if (b.size() < DataHeaderSize || b.size() > DataHeaderSize + 512) return packet;
    if (!LayerSpansToEnd(b, DataDmpStart)) return packet;
    if (b[117] != DmpSetProperty || b[118] != 0xA1 || BigEndian16(b, 119) != 0 || BigEndian16(b, 121) != 1) {
      return packet;
    }
    // The property values: the start code and the levels, all of them here.
    if (BigEndian16(b, 123) != b.size() - 125) return packet;
    DataPacket& d = packet.data;
    d.priority = b[108];
    d.universe = BigEndian16(b, 113);
    // Refuses universe 0 and those above 63999, so data sent on the discovery universe, 64214, is
    // not taken either.
    if (d.priority > MaxPriority || d.universe < MinUniverse || d.universe > MaxUniverse) return packet;
    d.cid = cid;
    d.sourceName = TextField(b, 44, 64);
    // A name that fills all 64 bytes loses its last one, which keeps it within 63.
    if (d.sourceName.size() == 64) d.sourceName.remove_suffix(1);
    d.syncAddress = BigEndian16(b, 109);
    d.sequence = b[111];
    d.preview = (b[112] & OptionPreview) != 0;
    d.terminated = (b[112] & OptionTerminated) != 0;
    d.startCode = b[125];
    d.levels = b.subspan(DataHeaderSize);
    packet.kind = Kind::Data;
    return packet;
  }
  if (rootVector != RootExtended) return packet;
  if (framingVector == ExtendedSync) {
    if (b.size() != SyncSize) return packet;
    packet.kind = Kind::Sync;
    return packet;
  }
  if (framingVector != ExtendedDiscovery) return packet;
  // Two bytes for each universe after the header: 124 bytes carry two, 125 are refused, and 512
  // universes make 1144, the largest size let in above.
  if (b.size() < DiscoveryHeaderSize || (b.size() - DiscoveryHeaderSize) % 2 != 0 ||
      (b.size() - DiscoveryHeaderSize) / 2 > 512) {
    return packet;
  }
  if (!LayerSpansToEnd(b, DiscoveryLayerStart) || BigEndian32(b, 114) != DiscoveryUniverseList) return packet;
  DiscoveryPage& page = packet.discovery;
  page.cid = cid;
  page.sourceName = TextField(b, 44, 64);
  if (page.sourceName.size() == 64) page.sourceName.remove_suffix(1);
  page.page = b[118];
  page.lastPage = b[119];
  // Pages count from 0, so a single page has 0 in both fields.
  if (page.page > page.lastPage) return packet;
  page.universes = b.subspan(DiscoveryHeaderSize);
  packet.kind = Kind::Discovery;
  return packet;
}

}  // namespace kelvaro::net::sacn
