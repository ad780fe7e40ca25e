// SPDX-License-Identifier: GPL-3.0-or-later
#include "crafted_packets.h"

namespace kelvaro::net::test {

namespace {

// Builds Art-Net and E1.31 packets by appending fields in wire order, so a field's offset follows
// from what was pushed before it, and adding or removing one shifts all that come after. Numbers
// go high byte first, except the Art-Net op code, which is pushed low byte first by hand. Each
// E1.31 layer starts with a two-byte placeholder that SetLength fills once the packet is complete,
// since every layer runs to the end. Values are not checked, which lets a test build a bad packet.
void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, static_cast<std::uint16_t>(v >> 16));
  Put16(b, static_cast<std::uint16_t>(v));
}
void PutName(Bytes& b, const std::string& name) {
  // Always writes 64 bytes: a shorter name is padded with zeros, a longer one is cut and then has
  // no closing zero.
  for (std::size_t k = 0; k < 64; ++k) b.push_back(k < name.size() ? static_cast<std::uint8_t>(name[k]) : 0);
}
// Writes a layer's flags and length: from `start` to the end.
void SetLength(Bytes& b, std::size_t start, std::uint8_t flags, int adjust = 0) {
  const auto length = static_cast<std::uint16_t>(static_cast<int>(b.size() - start) + adjust);
  // Four bits of flags, then twelve of length. A full E1.31 packet has 638 bytes, so its root
  // layer from 16 on is 622, or 0x26E, and with flags 7 the two bytes are 0x72 0x6E.
  b[start] = static_cast<std::uint8_t>((flags << 4) | ((length >> 8) & 0x0F));
  b[start + 1] = static_cast<std::uint8_t>(length);
}
// Yields exactly 38 bytes, with the length placeholder at 16; callers rely on this when they put
// their next layer at 38.
Bytes RootLayer(const std::array<std::uint8_t, 16>& cid, std::uint32_t vector) {
  Bytes b;
  Put16(b, 0x0010);
  Put16(b, 0);
  const char id[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
  b.insert(b.end(), id, id + 12);
  Put16(b, 0);
  Put32(b, vector);
  b.insert(b.end(), cid.begin(), cid.end());
  return b;
}

}  // namespace

Bytes ArtDmx(const ArtDmxFields& f) {
  Bytes b(f.id.begin(), f.id.end());
  b.push_back(static_cast<std::uint8_t>(f.opCode));
  b.push_back(static_cast<std::uint8_t>(f.opCode >> 8));
  Put16(b, f.protocol);
  b.push_back(f.sequence);
  b.push_back(0);  // Physical
  b.push_back(f.subUni);
  b.push_back(f.net);
  // Zero or more is written as it stands and may contradict the levels that follow; a negative
  // value means the true count.
  Put16(b, static_cast<std::uint16_t>(f.lengthField >= 0 ? f.lengthField : static_cast<int>(f.levels.size())));
  b.insert(b.end(), f.levels.begin(), f.levels.end());
  return b;
}

Bytes ArtDmx(std::uint16_t portAddress, std::vector<std::uint8_t> levels) {
  ArtDmxFields f;
  f.subUni = static_cast<std::uint8_t>(portAddress);
  f.net = static_cast<std::uint8_t>(portAddress >> 8);
  f.levels = std::move(levels);
  return ArtDmx(f);
}

Bytes ArtPoll(int top, int bottom) {
  Bytes b = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0, 0};
  if (top >= 0) {
    // Byte 12 holds the poll's flags, and this bit announces the range appended below, top before
    // bottom. Without it the packet ends after 14 bytes and bottom is unused.
    b[12] = 0x20;
    Put16(b, static_cast<std::uint16_t>(top));
    Put16(b, static_cast<std::uint16_t>(bottom));
    Put16(b, 0);
    Put16(b, 0);
  }
  return b;
}

Bytes E131(const E131Fields& f) {
  Bytes b;
  Put16(b, f.preamble);
  Put16(b, f.postamble);
  b.insert(b.end(), f.acnId.begin(), f.acnId.end());
  Put16(b, 0);
  Put32(b, f.rootVector);
  b.insert(b.end(), f.cid.begin(), f.cid.end());
  Put16(b, 0);  // 38: framing layer
  Put32(b, f.framingVector);
  PutName(b, f.sourceName);
  b.push_back(f.priority);
  Put16(b, f.syncAddress);
  b.push_back(f.sequence);
  b.push_back(f.options);
  Put16(b, f.universe);
  Put16(b, 0);  // 115: DMP layer
  b.push_back(f.dmpVector);
  b.push_back(f.addressType);
  Put16(b, f.firstAddress);
  Put16(b, f.increment);
  // The start code counts as a property, so 512 levels give 513.
  Put16(b, static_cast<std::uint16_t>(f.propertyCount >= 0 ? f.propertyCount : static_cast<int>(f.levels.size()) + 1));
  b.push_back(f.startCode);
  b.insert(b.end(), f.levels.begin(), f.levels.end());
  // Only the root layer takes the adjustment, so its length can be made to disagree with the two
  // inner ones.
  SetLength(b, 16, f.flags, f.rootLengthAdjust);
  SetLength(b, 38, f.flags);
  SetLength(b, 115, f.flags);
  return b;
}

Bytes E131Discovery(const std::string& sourceName, std::vector<std::uint16_t> universes, std::uint8_t page,
                    std::uint8_t lastPage) {
  Bytes b = RootLayer({9}, 8);
  Put16(b, 0);  // 38
  Put32(b, 2);
  PutName(b, sourceName);
  Put32(b, 0);  // reserved
  Put16(b, 0);  // 112
  Put32(b, 1);
  b.push_back(page);
  b.push_back(lastPage);
  // The list starts at byte 120 and has no count of its own; its size shows only in the layer
  // lengths set below.
  for (const std::uint16_t u : universes) Put16(b, u);
  SetLength(b, 16, 7);
  SetLength(b, 38, 7);
  SetLength(b, 112, 7);
  return b;
}

Bytes E131Sync(std::uint16_t syncAddress) {
  Bytes b = RootLayer({9}, 8);
  Put16(b, 0);
  Put32(b, 1);
  b.push_back(0);  // sequence
  Put16(b, syncAddress);
  Put16(b, 0);  // reserved
  SetLength(b, 16, 7);
  SetLength(b, 38, 7);
  return b;
}

}  // namespace kelvaro::net::test
