// SPDX-License-Identifier: GPL-3.0-or-later
// The sACN receiver's rules, fed with crafted packets and a made-up clock.
#include <gtest/gtest.h>

#include "crafted_packets.h"
#include "dmx/net/sacn_receiver.h"

namespace kelvaro::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);

struct NoOutbox : Outbox {
  void Send(std::span<const std::uint8_t>, const Peer&) override { ADD_FAILURE() << "an sACN receiver sends nothing"; }
};

// A source of universe 1 with slot 1 at `level`.
test::E131Fields Frame(std::uint8_t cidByte, std::uint8_t sequence, std::uint8_t level, std::uint8_t priority = 100) {
  test::E131Fields f;
  f.cid = {cidByte};
  f.sequence = sequence;
  f.priority = priority;
  f.levels[0] = level;
  f.sourceName = "Desk " + std::to_string(cidByte);
  return f;
}

struct Rig {
  SacnReceiver receiver{1};
  NoOutbox outbox;
  Take Send(const test::E131Fields& f, Clock::time_point at = T0) {
    const test::Bytes bytes = test::E131(f);
    return receiver.Receive(bytes, {0x0A000001u + f.cid[0], 5568}, at);
  }
  std::uint8_t Slot1() const {
    DmxLevels levels;
    receiver.Merge(levels);
    return levels[0];
  }
};

TEST(SacnReceiver, OnlyStartCodeZeroOutsidePreviewCarriesLevels) {
  struct Case {
    const char* what;
    std::uint8_t startCode;
    std::uint8_t options;
  };
  for (const Case c : {Case{"per-address priority", 0xDD, 0}, Case{"text", 0x17, 0}, Case{"preview", 0, 0x80}}) {
    Rig rig;
    test::E131Fields f = Frame(1, 1, 200);
    f.startCode = c.startCode;
    f.options = c.options;
    EXPECT_EQ(rig.Send(f), Take::Ignored) << c.what;
    EXPECT_FALSE(rig.receiver.HasSources()) << c.what;
    // Nor does it change a source that is there.
    ASSERT_EQ(rig.Send(Frame(1, 2, 10)), Take::Changed) << c.what;
    f.sequence = 3;
    EXPECT_EQ(rig.Send(f), Take::Ignored) << c.what;
    EXPECT_EQ(rig.Slot1(), 10) << c.what;
  }
}

TEST(SacnReceiver, SequenceCheckDropsLateAndRepeatedPackets) {
  struct Case {
    std::uint8_t last;
    std::uint8_t next;
    bool accepted;
  };
  const Case cases[] = {{10, 11, true},  {10, 10, false}, {10, 9, false},   {10, 200, true},  {10, 247, false},
                        {10, 246, true}, {10, 248, false}, {255, 0, true},  {0, 255, false},  {0, 236, true},
                        {0, 237, false}};
  for (const Case c : cases) {
    Rig rig;
    ASSERT_EQ(rig.Send(Frame(1, c.last, 1)), Take::Changed);
    rig.Send(Frame(1, c.next, 2));
    EXPECT_EQ(rig.Slot1(), c.accepted ? 2 : 1) << int(c.last) << " then " << int(c.next);
  }
}

TEST(SacnReceiver, SequenceIsPerSource) {
  Rig rig;
  rig.Send(Frame(1, 100, 5));
  // Another source's numbers are its own.
  EXPECT_EQ(rig.Send(Frame(2, 50, 9)), Take::Changed);
  EXPECT_EQ(rig.Slot1(), 9);
}

TEST(SacnReceiver, HigherPriorityTakesOverAndHandsBack) {
  Rig rig;
  rig.Send(Frame(1, 1, 200, 100));
  EXPECT_EQ(rig.Send(Frame(2, 1, 30, 150)), Take::Changed);
  EXPECT_EQ(rig.Slot1(), 30) << "the higher priority wins even with a lower level";
  // The low source goes on sending: no change.
  EXPECT_EQ(rig.Send(Frame(1, 2, 255, 100)), Take::Noted);
  EXPECT_EQ(rig.Slot1(), 30);
  // The high one ends its stream: the low one's levels again, at once.
  test::E131Fields end = Frame(2, 2, 0, 150);
  end.options = 0x40;
  EXPECT_EQ(rig.Send(end), Take::Changed);
  EXPECT_EQ(rig.Slot1(), 255);
}

TEST(SacnReceiver, EqualPrioritiesMergeByHighestLevel) {
  Rig rig;
  test::E131Fields a = Frame(1, 1, 100);
  a.levels[1] = 7;
  test::E131Fields b = Frame(2, 1, 50);
  b.levels[1] = 90;
  rig.Send(a);
  rig.Send(b);
  DmxLevels levels;
  rig.receiver.Merge(levels);
  EXPECT_EQ(levels[0], 100);
  EXPECT_EQ(levels[1], 90);
}

TEST(SacnReceiver, TerminatedStreamEndsItsSourceAndItsValuesAreIgnored) {
  Rig rig;
  rig.Send(Frame(1, 1, 10));
  test::E131Fields end = Frame(1, 2, 255);
  end.options = 0x40;
  EXPECT_EQ(rig.Send(end), Take::Changed);
  EXPECT_FALSE(rig.receiver.HasSources());
  EXPECT_EQ(rig.Slot1(), 0);
  // The other two of the three terminated packets bring nothing back.
  end.sequence = 3;
  EXPECT_EQ(rig.Send(end), Take::Ignored);
  EXPECT_FALSE(rig.receiver.HasSources());
}

TEST(SacnReceiver, SilenceOf2500MsIsLoss) {
  Rig rig;
  rig.Send(Frame(1, 1, 10), T0);
  EXPECT_EQ(rig.receiver.NextDeadline(), T0 + milliseconds(2500));
  EXPECT_FALSE(rig.receiver.Tick(T0 + milliseconds(2499), rig.outbox));
  EXPECT_TRUE(rig.receiver.HasSources());
  EXPECT_TRUE(rig.receiver.Tick(T0 + milliseconds(2500), rig.outbox));
  EXPECT_FALSE(rig.receiver.HasSources());
}

TEST(SacnReceiver, SourcesBeyondTheLimitAreIgnoredUnlessTheyOutrankOne) {
  Rig rig;
  for (std::uint8_t k = 1; k <= MaxSources; ++k) ASSERT_EQ(rig.Send(Frame(k, 1, k, k == 1 ? 100 : 150)), Take::Changed);
  const std::uint8_t extra = MaxSources + 1;
  // No place, and no source held is below its priority.
  EXPECT_EQ(rig.Send(Frame(extra, 1, 255, 100)), Take::Ignored);
  EXPECT_EQ(rig.Slot1(), MaxSources);
  // Above the lowest held: it takes that one's place and wins the merge at once.
  EXPECT_EQ(rig.Send(Frame(extra + 1, 1, 255, 200)), Take::Changed);
  EXPECT_EQ(rig.Slot1(), 255);
  EXPECT_EQ(rig.receiver.Sources(T0).size(), MaxSources);
  // The one it replaced (priority 100) comes back as a newcomer: no place.
  EXPECT_EQ(rig.Send(Frame(1, 2, 0, 100)), Take::Ignored);
  // A place freed takes the next one, whatever its priority.
  test::E131Fields end = Frame(2, 2, 0, 150);
  end.options = 0x40;
  rig.Send(end);
  EXPECT_EQ(rig.Send(Frame(extra, 2, 0, 100)), Take::Noted);  // heard, below the winner: the frame stays
  EXPECT_EQ(rig.Slot1(), 255);
  bool listed = false;
  for (const SourceView& source : rig.receiver.Sources(T0)) listed |= source.name == "Desk 9";
  EXPECT_TRUE(listed);
}

TEST(SacnReceiver, UniverseComesFromThePacket) {
  Rig rig;
  test::E131Fields other = Frame(1, 1, 255);
  other.universe = 2;  // as if unicast, or through a group joined for another universe
  EXPECT_EQ(rig.Send(other), Take::Ignored);
  EXPECT_FALSE(rig.receiver.HasSources());
  const auto seen = rig.receiver.seen().List(T0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].universe, 2);
  EXPECT_EQ(seen[0].source, "Desk 1");
}

TEST(SacnReceiver, DiscoveryListsTheUniversesAnnounced) {
  Rig rig;
  const test::Bytes page = test::E131Discovery("Console", {1, 5, 64000});
  EXPECT_EQ(rig.receiver.Receive(page, {0x0A000009, 5568}, T0), Take::Ignored);
  const auto seen = rig.receiver.seen().List(T0);
  ASSERT_EQ(seen.size(), 2u) << "64000 is no universe";
  EXPECT_EQ(seen[1].universe, 5);
  EXPECT_EQ(seen[1].source, "Console");
  EXPECT_EQ(seen[1].address, 0x0A000009u);
  EXPECT_TRUE(rig.receiver.seen().List(T0 + std::chrono::minutes(2)).empty());
}

TEST(SacnReceiver, SyncPacketsAndTheSyncAddressChangeNothing) {
  Rig rig;
  test::E131Fields f = Frame(1, 1, 77);
  f.syncAddress = 999;  // never synchronized here: used at once
  EXPECT_EQ(rig.Send(f), Take::Changed);
  EXPECT_EQ(rig.Slot1(), 77);
  EXPECT_EQ(rig.receiver.Receive(test::E131Sync(999), {1, 5568}, T0), Take::Ignored);
}

TEST(SacnReceiver, SourcesShowNameAddressAndRate) {
  Rig rig;
  for (int k = 0; k <= 44; ++k) rig.Send(Frame(3, static_cast<std::uint8_t>(k), 1), T0 + milliseconds(k * 1000 / 44));
  const auto sources = rig.receiver.Sources(T0 + milliseconds(1000));
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].name, "Desk 3");
  EXPECT_EQ(sources[0].address, 0x0A000004u);
  EXPECT_NEAR(sources[0].rate, 44, 1);
  EXPECT_TRUE(sources[0].counts);
}

}  // namespace
}  // namespace kelvaro::net
