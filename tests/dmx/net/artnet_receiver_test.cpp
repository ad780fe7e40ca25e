// SPDX-License-Identifier: GPL-3.0-or-later
// The Art-Net receiver's rules, fed with crafted packets and a made-up clock.
#include <gtest/gtest.h>

#include "crafted_packets.h"
#include "dmx/net/artnet_receiver.h"

namespace kelvaro::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Drives an ArtNetReceiver with packets and times passed in as arguments, so no test sleeps and
// each limit can be tried to the millisecond. Rig joins the receiver to a recording outbox and a
// fixed reply delay. Levels go in through Dmx and come back merged through Slot. Poll replies are
// not sent by Receive: they wait for a Tick at or after their deadline, which is also the call
// that drops silent senders.
const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);

struct Sent {
  std::vector<std::uint8_t> bytes;
  Peer to;
};
struct RecordingOutbox : Outbox {
  void Send(std::span<const std::uint8_t> bytes, const Peer& to) override {
    // Copied, because a span owns nothing and the sender's buffer may be gone by the time a test
    // looks.
    sent.push_back({{bytes.begin(), bytes.end()}, to});
  }
  std::vector<Sent> sent;
};

// Gives a full 512 levels, so a test that sets only the first slot also sends 0 for all the
// others.
std::vector<std::uint8_t> Slots(std::uint8_t first, std::uint8_t second = 0) {
  std::vector<std::uint8_t> s(512, 0);
  s[0] = first;
  s[1] = second;
  return s;
}

struct Rig {
  Rig() {
    receiver.SetInterfaces({{"lo", 0x7F000001, 0xFF000000, 1, true, true}, {"eth0", 0x0A000005, 0xFFFFFF00, 2, false, true}});
    // Reads the member at each call, so a test may change delay after construction. The captured
    // pointer also means a Rig must not be copied or moved.
    receiver.replyDelay = [this] { return delay; };
  }
  Take Dmx(std::uint32_t from, std::uint16_t portAddress, std::vector<std::uint8_t> levels, Clock::time_point at = T0) {
    return receiver.Receive(test::ArtDmx(portAddress, std::move(levels)), {from, 6454}, at);
  }
  // Merges afresh at each call; k counts from 0, so Slot(0) is the first channel.
  std::uint8_t Slot(int k) const {
    DmxLevels levels;
    receiver.Merge(levels);
    return levels[k];
  }
  ArtNetReceiver receiver{0x0102, "stagepc", 0x0001};
  RecordingOutbox outbox;
  Clock::duration delay = milliseconds(300);
};

TEST(ArtNetReceiver, TakesItsPortAddressOnly) {
  Rig rig;
  EXPECT_EQ(rig.Dmx(0x0A000001, 0x0103, Slots(255)), Take::Ignored);
  EXPECT_EQ(rig.Dmx(0x0A000001, 0x0002, Slots(255)), Take::Ignored) << "same Universe, other Net";
  EXPECT_FALSE(rig.receiver.HasSources());
  EXPECT_EQ(rig.Dmx(0x0A000001, 0x0102, {9, 8}), Take::Changed);
  EXPECT_EQ(rig.Slot(0), 9);
  EXPECT_EQ(rig.Slot(2), 0) << "levels beyond the length are 0";
  // The two ignored Port-Addresses are listed along with the one listened to.
  EXPECT_EQ(rig.receiver.seen().List(T0).size(), 3u);
}

TEST(ArtNetReceiver, MergesTwoSendersByHighestLevelAndIgnoresAThird) {
  Rig rig;
  rig.Dmx(0x0A000001, 0x0102, Slots(100, 5));
  rig.Dmx(0x0A000002, 0x0102, Slots(20, 200));
  EXPECT_EQ(rig.Slot(0), 100);
  EXPECT_EQ(rig.Slot(1), 200);
  EXPECT_EQ(rig.Dmx(0x0A000003, 0x0102, Slots(255, 255)), Take::Ignored);
  EXPECT_EQ(rig.Slot(0), 100);
  // Each sender's own levels follow it: a fader down on one shows.
  rig.Dmx(0x0A000002, 0x0102, Slots(20, 0));
  // Slot 1 falls from 200 to the first sender's 5, not to 0: the merge uses current levels and
  // keeps no earlier maximum.
  EXPECT_EQ(rig.Slot(1), 5);
}

// The limit counts from each sender's own last packet and is reached at exactly 10000 ms. The
// first, heard at 0, survives 9999 and goes at 10000; the second, heard at 5000, goes at 15000;
// the third, heard at 10001, goes at 20001. Tick returns true when a departure changes the result.
TEST(ArtNetReceiver, SenderSilentFor10SecondsIsGone) {
  Rig rig;
  rig.Dmx(0x0A000001, 0x0102, Slots(100), T0);
  rig.Dmx(0x0A000002, 0x0102, Slots(50), T0 + milliseconds(5000));
  EXPECT_FALSE(rig.receiver.Tick(T0 + milliseconds(9999), rig.outbox));
  EXPECT_TRUE(rig.receiver.Tick(T0 + milliseconds(10000), rig.outbox));
  EXPECT_EQ(rig.Slot(0), 50);
  // Its place is free for a third sender.
  EXPECT_EQ(rig.Dmx(0x0A000003, 0x0102, Slots(70), T0 + milliseconds(10001)), Take::Changed);
  EXPECT_TRUE(rig.receiver.Tick(T0 + milliseconds(15000), rig.outbox));
  EXPECT_EQ(rig.Slot(0), 70);
  EXPECT_TRUE(rig.receiver.Tick(T0 + milliseconds(20001), rig.outbox));
  EXPECT_FALSE(rig.receiver.HasSources());
}

TEST(ArtNetReceiver, AnswersAPollAfterTheDelayToThePoller) {
  Rig rig;
  rig.receiver.SetProjectName("Hamlet");
  rig.Dmx(0x0A000001, 0x0102, Slots(1));
  const Peer poller{0x0A000063, 6454};
  EXPECT_EQ(rig.receiver.Receive(test::ArtPoll(), poller, T0), Take::Ignored);
  // A second poll while the reply waits does not double it.
  rig.receiver.Receive(test::ArtPoll(), poller, T0 + milliseconds(10));
  // Counted from the first poll: the second, 10 ms later, does not move the deadline to 310.
  EXPECT_EQ(rig.receiver.NextDeadline(), T0 + milliseconds(300));
  rig.receiver.Tick(T0 + milliseconds(299), rig.outbox);
  EXPECT_TRUE(rig.outbox.sent.empty());
  rig.receiver.Tick(T0 + milliseconds(300), rig.outbox);
  ASSERT_EQ(rig.outbox.sent.size(), 1u);
  // A reference into the vector, valid only until another reply is appended, so it is read before
  // the next Tick.
  const Sent& reply = rig.outbox.sent[0];
  EXPECT_EQ(reply.to.address, poller.address);
  EXPECT_EQ(reply.to.port, 6454);
  ASSERT_EQ(reply.bytes.size(), artnet::PollReplySize);
  // The high byte of the reply's op code 0x2100, which Art-Net sends low byte first.
  EXPECT_EQ(reply.bytes[9], 0x21);
  // The address on the poller's network, the universe listened to.
  EXPECT_EQ((std::vector<std::uint8_t>(reply.bytes.begin() + 10, reply.bytes.begin() + 14)),
            (std::vector<std::uint8_t>{10, 0, 0, 5}));
  // Port-Address 0x0102 is spread over three bytes: Net 1 here, Sub-Net 0 in the next, and
  // Universe 2 at 190.
  EXPECT_EQ(reply.bytes[18], 0x01);
  EXPECT_EQ(reply.bytes[19], 0x00);
  EXPECT_EQ(reply.bytes[190], 0x02);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply.bytes[44])), "Kelvaro on stagepc: Hamlet");
  rig.receiver.Tick(T0 + milliseconds(2000), rig.outbox);
  EXPECT_EQ(rig.outbox.sent.size(), 1u);
}

// The first range ends at 0x0101, one below the receiver's 0x0102; the second holds that address
// alone. The pollers differ so that the single reply shows which poll was answered.
TEST(ArtNetReceiver, TargetedPollOutsideItsRangeIsNotAnswered) {
  Rig rig;
  rig.receiver.Receive(test::ArtPoll(0x0101, 0x0000), {0x7F000001, 6454}, T0);
  rig.receiver.Receive(test::ArtPoll(0x0102, 0x0102), {0x0A000063, 6454}, T0);
  rig.receiver.Tick(T0 + milliseconds(1000), rig.outbox);
  ASSERT_EQ(rig.outbox.sent.size(), 1u);
  EXPECT_EQ(rig.outbox.sent[0].to.address, 0x0A000063u);
}

TEST(ArtNetReceiver, SyncAndOtherOpCodesAreHarmless) {
  Rig rig;
  rig.Dmx(0x0A000001, 0x0102, Slots(40));
  for (const std::uint16_t op : {0x5200, 0x5100, 0x8300, 0x9700, 0x2100}) {
    test::ArtDmxFields f;
    f.opCode = op;
    f.subUni = 0x02;
    f.net = 0x01;
    // Apart from the op code this is a valid packet for the right address, so if it were taken as
    // levels, slot 0 would jump from 40 to 255.
    f.levels = Slots(255);
    EXPECT_EQ(rig.receiver.Receive(test::ArtDmx(f), {0x0A000001, 6454}, T0), Take::Ignored) << op;
  }
  EXPECT_EQ(rig.Slot(0), 40);
}

}  // namespace
}  // namespace kelvaro::net
