// SPDX-License-Identifier: GPL-3.0-or-later
// The Art-Net and E1.31 parsers on crafted packets: each case changes one
// field of a good packet.
#include <gtest/gtest.h>

#include <functional>

#include "crafted_packets.h"
#include "dmx/net/artnet_packet.h"
#include "dmx/net/sacn_packet.h"

namespace kelvaro::net {
namespace {

using test::Bytes;

// `packet` is a function, so each row builds its own bytes from a fresh set of fields; `what`
// names the row when it fails.
struct ArtCase {
  const char* what;
  std::function<Bytes()> packet;
  artnet::Kind kind;
};

TEST(ArtNetPacket, TellsDmxPollAndOthersFromGarbage) {
  // The rows sit on both sides of each limit. Protocol version 14 is the lowest accepted: 13
  // fails, 15 passes. The length must be even, from 2 to 512, and no larger than what follows the
  // header: 102 claimed over 100 sent fails. The ArtDmx header has 18 bytes, so 17 are too few.
  // ArtSync and ArtNzs are well-formed packets of no use here and count as Other, not Invalid.
  const ArtCase cases[] = {
      {"good ArtDmx", [] { return test::ArtDmx({}); }, artnet::Kind::Dmx},
      {"bad ID", [] { test::ArtDmxFields f; f.id = std::string("Art-Nat") + '\0'; return test::ArtDmx(f); },
       artnet::Kind::Invalid},
      {"ID without its NUL", [] { test::ArtDmxFields f; f.id = "Art-Net!"; return test::ArtDmx(f); },
       artnet::Kind::Invalid},
      {"ProtVer 13", [] { test::ArtDmxFields f; f.protocol = 13; return test::ArtDmx(f); }, artnet::Kind::Invalid},
      {"ProtVer 15", [] { test::ArtDmxFields f; f.protocol = 15; return test::ArtDmx(f); }, artnet::Kind::Dmx},
      {"odd length", [] { test::ArtDmxFields f; f.levels.resize(511); return test::ArtDmx(f); }, artnet::Kind::Invalid},
      {"length 0", [] { test::ArtDmxFields f; f.levels.clear(); return test::ArtDmx(f); }, artnet::Kind::Invalid},
      {"length 2", [] { test::ArtDmxFields f; f.levels.resize(2); return test::ArtDmx(f); }, artnet::Kind::Dmx},
      {"length 514", [] { test::ArtDmxFields f; f.levels.resize(514); return test::ArtDmx(f); }, artnet::Kind::Invalid},
      {"length beyond the packet",
       [] { test::ArtDmxFields f; f.levels.resize(100); f.lengthField = 102; return test::ArtDmx(f); },
       artnet::Kind::Invalid},
      {"header cut short", [] { Bytes b = test::ArtDmx({}); b.resize(17); return b; }, artnet::Kind::Invalid},
      {"ArtSync", [] { test::ArtDmxFields f; f.opCode = 0x5200; return test::ArtDmx(f); }, artnet::Kind::Other},
      {"ArtNzs", [] { test::ArtDmxFields f; f.opCode = 0x5100; return test::ArtDmx(f); }, artnet::Kind::Other},
      {"ArtPoll", [] { return test::ArtPoll(); }, artnet::Kind::Poll},
      {"ArtPoll cut short", [] { Bytes b = test::ArtPoll(); b.resize(13); return b; }, artnet::Kind::Invalid},
      {"empty", [] { return Bytes{}; }, artnet::Kind::Invalid},
  };
  for (const ArtCase& c : cases) {
    const Bytes bytes = c.packet();
    EXPECT_EQ(artnet::Parse(bytes).kind, c.kind) << c.what;
  }
}

TEST(ArtNetPacket, ReadsThePortAddressAndTheSlots) {
  test::ArtDmxFields f;
  f.net = 0x85;  // the top bit is not part of the Port-Address
  f.subUni = 0x3C;
  f.sequence = 9;
  f.levels = {1, 2, 3, 4};
  const Bytes bytes = test::ArtDmx(f);
  const artnet::Packet p = artnet::Parse(bytes);
  ASSERT_EQ(p.kind, artnet::Kind::Dmx);
  // Net 0x85 loses its top bit and becomes 0x05, the high byte; SubUni 0x3C is the low byte, which
  // gives 0x053C.
  EXPECT_EQ(p.dmx.portAddress, 0x053C);
  EXPECT_EQ(p.dmx.sequence, 9);
  EXPECT_EQ(std::vector<std::uint8_t>(p.dmx.levels.begin(), p.dmx.levels.end()), f.levels);
}

TEST(ArtNetPacket, ReadsATargetedPoll) {
  // The top of the range is given before the bottom. Both values differ, so reading them in the
  // wrong order would be noticed.
  const Bytes targeted = test::ArtPoll(20, 10);
  const artnet::Packet p = artnet::Parse(targeted);
  ASSERT_EQ(p.kind, artnet::Kind::Poll);
  EXPECT_TRUE(p.poll.targeted);
  EXPECT_EQ(p.poll.top, 20);
  EXPECT_EQ(p.poll.bottom, 10);
  // A plain poll must not count as targeted, or the receiver would take its range for a real one.
  EXPECT_FALSE(artnet::Parse(test::ArtPoll()).poll.targeted);
}

TEST(ArtNetPacket, PollReplyAnnouncesOnePortOfThe15BitAddress) {
  artnet::NodeInfo node;
  node.address = 0x0A000005;
  // Every part has its own digit: net 0x12, sub-net 3, universe 4. Parts written to each other's
  // place would therefore show in the checks below.
  node.portAddress = 0x1234;
  node.version = 0x0102;
  node.shortName = "Kelvaro";
  const std::string longName(100, 'x');  // cut to fit
  node.longName = longName;
  node.receiving = true;
  node.replyCount = 3;
  artnet::PollReply r;
  artnet::BuildPollReply(node, r);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data())), "Art-Net");
  EXPECT_EQ(r[8], 0x00);
  // The OpCode 0x2100 is sent low byte first: 0x00, then 0x21.
  EXPECT_EQ(r[9], 0x21);
  // The address goes out high byte first, so 0x0A000005 becomes 10, 0, 0, 5.
  EXPECT_EQ((std::array<std::uint8_t, 4>{r[10], r[11], r[12], r[13]}), (std::array<std::uint8_t, 4>{10, 0, 0, 5}));
  // Unlike the address, the port is low byte first: 6454 is 0x1936, so 0x36 comes before 0x19.
  EXPECT_EQ(r[14] | (r[15] << 8), 6454);
  EXPECT_EQ(r[18], 0x12);        // NetSwitch
  EXPECT_EQ(r[19], 0x03);        // SubSwitch
  EXPECT_EQ(r[190], 0x04);       // SwOut[0]
  EXPECT_EQ(r[173], 1);          // one port
  EXPECT_EQ(r[174], 0x80);       // an output port of DMX512
  // Only the one bit is checked, here and in the next line; the other bits of these bytes are left
  // open.
  EXPECT_EQ(r[182] & 0x80, 0x80);  // data arriving
  EXPECT_EQ(r[212] & 0x08, 0x08);  // 15-bit Port-Address
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[26])), "Kelvaro");
  // The field has 64 bytes and the last must stay a NUL, so 63 of the 100 characters remain.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[44])).size(), 63u);
  // The node report carries a status code and replyCount, here 3, padded to four digits. Only the
  // first 12 characters are compared, which leaves the text after them free to change.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[108])).substr(0, 12), "#0001 [0003]");
}

// `change` alters the fields of a good packet before it is built, so a row differs from the good
// one only in what it names.
struct SacnCase {
  const char* what;
  std::function<void(test::E131Fields&)> change;
  sacn::Kind kind;
};

TEST(SacnPacket, ChecksEveryLayer) {
  // Priority runs up to 200 and universes from 1 to 63999, with both sides of the limits tried. A
  // packet may hold no levels at all, but not 513. Start code 0xDD still parses as Data: the
  // parser only reports the code, and it is the receiver that ignores codes other than zero.
  const SacnCase cases[] = {
      {"good", [](test::E131Fields&) {}, sacn::Kind::Data},
      {"preamble", [](test::E131Fields& f) { f.preamble = 0x0011; }, sacn::Kind::Invalid},
      {"postamble", [](test::E131Fields& f) { f.postamble = 1; }, sacn::Kind::Invalid},
      {"ACN identifier", [](test::E131Fields& f) { f.acnId[4] = 'X'; }, sacn::Kind::Invalid},
      {"root vector of a draft", [](test::E131Fields& f) { f.rootVector = 3; }, sacn::Kind::Invalid},
      {"framing vector", [](test::E131Fields& f) { f.framingVector = 3; }, sacn::Kind::Invalid},
      {"flags", [](test::E131Fields& f) { f.flags = 0x6; }, sacn::Kind::Invalid},
      {"root length", [](test::E131Fields& f) { f.rootLengthAdjust = 2; }, sacn::Kind::Invalid},
      {"DMP vector", [](test::E131Fields& f) { f.dmpVector = 1; }, sacn::Kind::Invalid},
      {"address and data type", [](test::E131Fields& f) { f.addressType = 0xA2; }, sacn::Kind::Invalid},
      {"first address", [](test::E131Fields& f) { f.firstAddress = 1; }, sacn::Kind::Invalid},
      {"address increment", [](test::E131Fields& f) { f.increment = 2; }, sacn::Kind::Invalid},
      {"property count", [](test::E131Fields& f) { f.propertyCount = 100; }, sacn::Kind::Invalid},
      {"priority 201", [](test::E131Fields& f) { f.priority = 201; }, sacn::Kind::Invalid},
      {"priority 200", [](test::E131Fields& f) { f.priority = 200; }, sacn::Kind::Data},
      {"universe 0", [](test::E131Fields& f) { f.universe = 0; }, sacn::Kind::Invalid},
      {"universe 63999", [](test::E131Fields& f) { f.universe = 63999; }, sacn::Kind::Data},
      {"universe 64000", [](test::E131Fields& f) { f.universe = 64000; }, sacn::Kind::Invalid},
      {"no levels", [](test::E131Fields& f) { f.levels.clear(); }, sacn::Kind::Data},
      {"513 levels", [](test::E131Fields& f) { f.levels.resize(513); }, sacn::Kind::Invalid},
      {"start code 0xDD", [](test::E131Fields& f) { f.startCode = 0xDD; }, sacn::Kind::Data},
  };
  for (const SacnCase& c : cases) {
    // New fields for each row, so that one row's change cannot carry over into the next.
    test::E131Fields f;
    c.change(f);
    const Bytes bytes = test::E131(f);
    EXPECT_EQ(sacn::Parse(bytes).kind, c.kind) << c.what;
  }
  Bytes cut = test::E131({});
  // The start code is byte 125 counted from zero, so a packet of 125 bytes ends just before it.
  cut.resize(125);
  EXPECT_EQ(sacn::Parse(cut).kind, sacn::Kind::Invalid) << "cut before the start code";
}

TEST(SacnPacket, ReadsTheFramingLayer) {
  test::E131Fields f;
  f.cid = {7, 7, 7};
  f.sourceName = std::string(70, 'n');  // no NUL within the field
  f.priority = 150;
  f.syncAddress = 7000;
  f.sequence = 42;
  // 0x80 is the preview bit and 0x40 the one for a terminated stream. Both are set, and each must
  // be reported by its own flag.
  f.options = 0x80 | 0x40;
  f.universe = 1234;
  f.startCode = 0xDD;
  f.levels = {10, 20};
  const Bytes bytes = test::E131(f);
  const sacn::Packet p = sacn::Parse(bytes);
  ASSERT_EQ(p.kind, sacn::Kind::Data);
  EXPECT_EQ(p.data.cid, f.cid);
  // The field is 64 bytes and holds no NUL here, so the name has to be cut at 63 instead of
  // running on into the priority.
  EXPECT_EQ(p.data.sourceName, std::string(63, 'n'));
  EXPECT_EQ(p.data.priority, 150);
  EXPECT_EQ(p.data.syncAddress, 7000);
  EXPECT_EQ(p.data.sequence, 42);
  EXPECT_TRUE(p.data.preview);
  EXPECT_TRUE(p.data.terminated);
  EXPECT_EQ(p.data.universe, 1234);
  EXPECT_EQ(p.data.startCode, 0xDD);
  EXPECT_EQ(std::vector<std::uint8_t>(p.data.levels.begin(), p.data.levels.end()), f.levels);
}

TEST(SacnPacket, ReadsDiscoveryAndSync) {
  // Pages count from zero, so this is the second of three. Universe 300 is 0x012C and needs both
  // its bytes, which shows that the high one is read first.
  const Bytes page = test::E131Discovery("Console", {1, 2, 300}, 1, 2);
  const sacn::Packet p = sacn::Parse(page);
  ASSERT_EQ(p.kind, sacn::Kind::Discovery);
  EXPECT_EQ(p.discovery.sourceName, "Console");
  EXPECT_EQ(p.discovery.page, 1);
  EXPECT_EQ(p.discovery.lastPage, 2);
  ASSERT_EQ(p.discovery.count(), 3u);
  EXPECT_EQ(p.discovery.universe(2), 300);
  Bytes odd = page;
  // The list is made of two-byte numbers, so a single byte more cannot belong to it.
  odd.push_back(0);
  EXPECT_EQ(sacn::Parse(odd).kind, sacn::Kind::Invalid) << "half a universe number";
  EXPECT_EQ(sacn::Parse(test::E131Discovery("C", {1}, 3, 2)).kind, sacn::Kind::Invalid) << "page after the last";
  EXPECT_EQ(sacn::Parse(test::E131Sync(5)).kind, sacn::Kind::Sync);
  // The group is 239.255 followed by the two bytes of the universe: 0x1234 gives 239.255.18.52.
  EXPECT_EQ(sacn::MulticastGroup(0x1234), 0xEFFF1234u);
}

}  // namespace
}  // namespace kelvaro::net
