// SPDX-License-Identifier: GPL-3.0-or-later
// The Art-Net and sACN inputs on Winsock (under Wine on the test machine): a
// cue fired by a packet sent over loopback. Everything stays on 127.0.0.1:
// the inputs listen on the loopback interface only (so a multicast join goes
// nowhere else) and the test sends to 127.0.0.1.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "../crafted_packets.h"
#include "loopback_send.h"
#include "desktop/recording_desktop.h"
#include "dmx/net/artnet_input.h"
#include "dmx/net/sacn_input.h"
#include "engine/frame_handler.h"

namespace kelvaro::net {
namespace {

// Upper bound on each wait below: a frame that never arrives ends the wait with false and fails
// the test instead of hanging it.
constexpr auto Limit = std::chrono::seconds(20);

// The frame handler with a mapping on channel 1, as the program has it.
class CueRig : public FrameSink, public FireListener, public StatusPane {
 public:
  // handler_ is declared after table_ and desktop_, so both are already constructed when it is
  // handed them here.
  CueRig() : handler_(table_, desktop_, *this, nullptr) {
    auto mapping = std::make_unique<Mapping>();
    mapping->dmxChannel = 0;  // channel 1
    mapping->keys = {{'Q', false}};
    table_.Add(std::move(mapping));
    handler_.SetFireListener(this);
  }
  // last_ is stored after the handler has run and under the same lock, so a waiter that sees a
  // marker knows that frame has been fully handled.
  void HandleFrame(const DmxLevels& levels) override {
    std::lock_guard lock(mutex_);
    handler_.OnDmxFrame(levels);
    last_ = levels;
    changed_.notify_all();
  }
  // Takes no lock: a call made from inside OnDmxFrame already holds mutex_, and std::mutex cannot
  // be locked twice by one thread.
  void Fired(int, const Mapping&, std::uint8_t, const FireResult&) override { ++fired_; }
  void ShowReception(ReceptionStatus) override {}
  // Looks at channel 2 (index 1) of the latest frame only. last_ starts at zero, so a marker of 0
  // would match before any frame came; the tests count from 1.
  bool WaitMarker(int level) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, Limit, [&] { return last_[1] == level; });
  }
  bool WaitFired(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, Limit, [&] { return fired_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  MappingTable table_;
  desktop::RecordingDesktop desktop_;
  FrameHandler handler_;
  DmxLevels last_{};
  int fired_ = 0;
};

using ::kelvaro::test::SendToLoopback;

std::vector<std::uint8_t> Slots(std::uint8_t ch1, std::uint8_t ch2) {
  std::vector<std::uint8_t> levels(512, 0);
  levels[0] = ch1;
  levels[1] = ch2;
  return levels;
}

TEST(WinsockInputs, ArtNetFiresACue) {
  CueRig rig;
  // 0x0105 is Net 1, Sub-Net 0, Universe 5: the high byte is the Net, then come four bits each.
  ArtNetInput input(0x0105, "127.0.0.1");
  // The rig lives on the stack, so the deleter does nothing. Declared before the input, it is also
  // destroyed after it.
  input.SetFrameSink(std::shared_ptr<FrameSink>(&rig, [](FrameSink*) {}));
  ASSERT_TRUE(input.Open().ok()) << static_cast<int>(input.failure());
  // Puts channel 1 at 0 first, so that the later 255 is a rise through 128.
  SendToLoopback(6454, test::ArtDmx(0x0105, Slots(0, 1)));
  ASSERT_TRUE(rig.WaitMarker(1));
  SendToLoopback(6454, test::ArtDmx(0x0104, Slots(255, 2)));  // another Port-Address
  SendToLoopback(6454, test::ArtDmx(0x0105, Slots(0, 3)));
  ASSERT_TRUE(rig.WaitMarker(3));
  SendToLoopback(6454, test::ArtDmx(0x0105, Slots(255, 4)));
  EXPECT_TRUE(rig.WaitFired(1));
  input.Stop();
  EXPECT_TRUE(input.WaitStopped(Limit));
}

TEST(WinsockInputs, SacnFiresACueAndPerAddressPriorityDoesNot) {
  CueRig rig;
  SacnInput input(9, "127.0.0.1");
  input.SetFrameSink(std::shared_ptr<FrameSink>(&rig, [](FrameSink*) {}));
  ASSERT_TRUE(input.Open().ok()) << static_cast<int>(input.failure());
  test::E131Fields f;
  f.universe = 9;
  f.levels = Slots(0, 1);
  // Each packet takes the next number, 0 to 3, because an sACN receiver drops a packet that
  // repeats the last sequence number.
  std::uint8_t sequence = 0;
  f.sequence = sequence++;
  SendToLoopback(5568, test::E131(f));
  ASSERT_TRUE(rig.WaitMarker(1));
  f.sequence = sequence++;
  f.startCode = 0xDD;
  f.levels = Slots(200, 200);
  SendToLoopback(5568, test::E131(f));
  f.sequence = sequence++;
  // f is reused from packet to packet, so the start code must go back to 0 or the following levels
  // would not count as DMX data.
  f.startCode = 0;
  f.levels = Slots(0, 2);
  SendToLoopback(5568, test::E131(f));
  ASSERT_TRUE(rig.WaitMarker(2));
  f.sequence = sequence++;
  f.levels = Slots(255, 3);
  SendToLoopback(5568, test::E131(f));
  EXPECT_TRUE(rig.WaitFired(1));
  input.Stop();
  EXPECT_TRUE(input.WaitStopped(Limit));
}

}  // namespace
}  // namespace kelvaro::net
