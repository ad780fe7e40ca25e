// SPDX-License-Identifier: GPL-3.0-or-later
// The Art-Net and sACN inputs with their threads, over the fake network: what
// reaches the frame sink, the states they report, what they send and join.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "crafted_packets.h"
#include "dmx/net/artnet_input.h"
#include "dmx/net/sacn_input.h"
#include "dmx/net/universe_scan.h"
#include "fake_network.h"

namespace kelvaro::net {
namespace {

using std::chrono::milliseconds;
// Upper bound for the waits on other threads. A wait ends as soon as its condition holds, so the
// ten seconds are spent only when a test is about to fail.
constexpr auto Limit = std::chrono::seconds(10);

// Takes frames as the window's bridge does (posted, when `posts`) or through
// the blocking hand-off; notes which thread brought each.
class RecordingSink : public FrameSink {
 public:
  explicit RecordingSink(bool posts = false) : posts_(posts) {}
  void HandleFrame(const DmxLevels& levels) override { Note(levels, false); }
  bool Posts() const override { return posts_; }
  void PostFrame(const DmxLevels& levels) override { Note(levels, true); }
  // Waits until `done` accepts the frames noted so far, or gives false after Limit. The predicate
  // is tested before the first sleep, so a frame that came before the call counts too. It runs
  // with the mutex held and must not call Frames() or Ways(), which lock the same mutex.
  template <typename Predicate>
  bool WaitFor(Predicate done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, Limit, [&] { return done(frames_); });
  }
  std::vector<DmxLevels> Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // How each frame came (true: posted) and on which thread.
  std::vector<std::pair<bool, std::thread::id>> Ways() {
    std::lock_guard lock(mutex_);
    return ways_;
  }

 private:
  void Note(const DmxLevels& levels, bool posted) {
    std::lock_guard lock(mutex_);
    // Both lists grow under one lock, so index k in ways_ belongs to frame k in frames_.
    frames_.push_back(levels);
    ways_.emplace_back(posted, std::this_thread::get_id());
    changed_.notify_all();
  }
  const bool posts_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DmxLevels> frames_;
  std::vector<std::pair<bool, std::thread::id>> ways_;
};

// Keeps every state the input reports, in order, from whichever thread reports it. The listener
// holds a pointer to this object, so it has to outlive the input's use of the listener.
class States {
 public:
  DmxInput::StateListener Listener() {
    return [this](InputState s) {
      std::lock_guard lock(mutex_);
      states_.push_back(s);
      changed_.notify_all();
    };
  }
  bool WaitFor(std::vector<InputState> wanted) {
    std::unique_lock lock(mutex_);
    // Compares the whole history and not just the last state. One extra or misplaced state makes
    // the wait fail, as the list never shrinks.
    return changed_.wait_for(lock, Limit, [&] { return states_ == wanted; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<InputState> states_;
};

// Index 0 is slot 1, since DMX slots are counted from one.
bool HasSlot1(const std::vector<DmxLevels>& frames, std::uint8_t level) {
  return std::any_of(frames.begin(), frames.end(), [&](const DmxLevels& f) { return f[0] == level; });
}

// Slot 1 carries the level a test looks for; slots 2 and 3 hold 1 and 2, so that a test can tell
// which of them got through. In `options`, 0x40 marks a terminated stream.
test::Bytes Sacn(std::uint16_t universe, std::uint8_t sequence, std::uint8_t level, std::uint8_t options = 0) {
  test::E131Fields f;
  f.universe = universe;
  f.sequence = sequence;
  f.options = options;
  f.levels[0] = level;
  f.levels[1] = 1;
  f.levels[2] = 2;
  return test::E131(f);
}

// A sACN input on universe 7 with its fake network, sink and state list. The order of the members
// matters: network and sink are made before the input that is given them, and the input, declared
// last, is destroyed first.
struct SacnRig {
  explicit SacnRig(std::optional<std::string> interface = std::nullopt, bool posting = false)
      : sink(std::make_shared<RecordingSink>(posting)), input(7, std::move(interface), network) {
    // Sink and listener are in place before a test calls Open(), so neither the first frame nor
    // the first state can be missed.
    input.SetFrameSink(sink);
    input.SetStateListener(states.Listener());
    // A short pause keeps the test of the missing interface quick, as it has to sit through at
    // least one retry.
    input.retryPause = milliseconds(10);
  }
  ~SacnRig() {
    // Runs before any member is destroyed, so the input is told to stop, and waited for, while the
    // sink and the state list still exist.
    input.Stop();
    EXPECT_TRUE(input.WaitStopped(Limit));
  }
  std::shared_ptr<test::FakeNetwork> network = std::make_shared<test::FakeNetwork>();
  std::shared_ptr<RecordingSink> sink;
  States states;
  SacnInput input;
};

// Each behaviour holds whether the sink waits for every frame (the blocking
// hand-off) or takes them posted (the window's bridge).
class NetworkInputToEitherSink : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Sinks, NetworkInputToEitherSink, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Posted" : "Blocking"; });

TEST_P(NetworkInputToEitherSink, HandsOnItsUniverseOnly) {
  SacnRig rig(std::nullopt, GetParam());
  EXPECT_EQ(rig.input.Source(), InputChoice::Sacn(7));
  ASSERT_TRUE(rig.input.Open().ok());
  EXPECT_EQ(rig.network->port(), 5568);
  const std::vector<std::uint32_t> groups = {0xEFFF0007, 0xEFFFFAD6};
  EXPECT_EQ(rig.network->Joined(), groups);
  for (std::uint16_t u = 1; u <= 64; ++u) {
    // 63 foreign universes at level 255: a single one let through would show as 255 on slot 1. The
    // wanted frame is delivered after them, so once it has arrived the others have been dealt
    // with.
    if (u != 7) rig.network->Deliver(Sacn(u, 1, 255), {0x0A000001, 5568});
  }
  rig.network->Deliver({1, 2, 3}, {0x0A000001, 5568});
  rig.network->Deliver(Sacn(7, 1, 200), {0x0A000002, 5568});
  ASSERT_TRUE(rig.sink->WaitFor([](const auto& frames) { return HasSlot1(frames, 200); }));
  EXPECT_FALSE(HasSlot1(rig.sink->Frames(), 255));
  // The 63 foreign universes and universe 7 itself. The three stray bytes are no packet and add
  // nothing.
  EXPECT_EQ(rig.input.SeenUniverses().size(), 64u);
}

TEST_P(NetworkInputToEitherSink, SlotsFromTheChannelCountOnAreZero) {
  SacnRig rig(std::nullopt, GetParam());
  // With a count of 2, slots 1 and 2 keep their 200 and 1, while slot 3, sent as 2, has to arrive
  // as 0.
  rig.input.Channels() = 2;
  rig.input.Open();
  rig.network->Deliver(Sacn(7, 1, 200), {0x0A000002, 5568});
  ASSERT_TRUE(rig.sink->WaitFor([](const auto& frames) { return !frames.empty(); }));
  const DmxLevels frame = rig.sink->Frames().front();
  EXPECT_EQ(frame[1], 1);
  EXPECT_EQ(frame[2], 0);
}

TEST_P(NetworkInputToEitherSink, LastSourceGoneIsLostAndItsReturnConnected) {
  SacnRig rig(std::nullopt, GetParam());
  rig.input.Open();
  rig.network->Deliver(Sacn(7, 1, 200), {0x0A000002, 5568});
  ASSERT_TRUE(rig.sink->WaitFor([](const auto& frames) { return HasSlot1(frames, 200); }));
  rig.network->Deliver(Sacn(7, 2, 50, 0x40), {0x0A000002, 5568});
  // Lost must be the very first state: a successful Open() and the first frame report nothing, or
  // the history would not match.
  ASSERT_TRUE(rig.states.WaitFor({InputState::Lost}));
  EXPECT_TRUE(rig.input.Sources().empty());
  EXPECT_FALSE(HasSlot1(rig.sink->Frames(), 50)) << "a terminated packet's levels are not used";
  // The same sender again. Its return has to add Connected to the history and bring level 120 to
  // the sink.
  rig.network->Deliver(Sacn(7, 9, 120), {0x0A000002, 5568});
  ASSERT_TRUE(rig.states.WaitFor({InputState::Lost, InputState::Connected}));
  ASSERT_TRUE(rig.sink->WaitFor([](const auto& frames) { return HasSlot1(frames, 120); }));
  const auto sources = rig.input.Sources();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].name, "Desk");
  EXPECT_EQ(sources[0].address, 0x0A000002u);
}

TEST_P(NetworkInputToEitherSink, RepeatsTheFrameWhileASourceLives) {
  SacnRig rig(std::nullopt, GetParam());
  // One packet is sent and three equal frames are awaited, so at least two must be repeats. The
  // short interval makes them come soon.
  rig.input.refresh = milliseconds(20);
  rig.input.Open();
  rig.network->Deliver(Sacn(7, 1, 200), {0x0A000002, 5568});
  EXPECT_TRUE(rig.sink->WaitFor([](const auto& frames) {
    return std::count_if(frames.begin(), frames.end(), [](const DmxLevels& f) { return f[0] == 200; }) >= 3;
  }));
}

// A sink that takes posts gets a fresh frame from the thread that read it:
// no second thread to wake between the packet and the window. The repeats
// come posted too (from the hand-off thread), so that none can overtake a
// newer frame; nothing goes through the blocking way.
TEST(NetworkInput, PostsFreshFramesFromTheReadingThread) {
  SacnRig rig(std::nullopt, true);
  rig.input.refresh = milliseconds(20);
  rig.input.Open();
  rig.network->Deliver(Sacn(7, 1, 200), {0x0A000002, 5568});
  // Waits for the fresh 200 and at least two repeats before the next packet goes out; this is what
  // puts the first 100 at index 3 or later.
  ASSERT_TRUE(rig.sink->WaitFor([](const auto& frames) {
    return std::count_if(frames.begin(), frames.end(), [](const DmxLevels& f) { return f[0] == 200; }) >= 3;
  }));
  rig.network->Deliver(Sacn(7, 2, 100), {0x0A000002, 5568});
  ASSERT_TRUE(rig.sink->WaitFor([](const auto& frames) { return HasSlot1(frames, 100); }));
  // The first 100 was noted before either copy is taken, so `second` is a valid index in both.
  // Repeats go on coming, so the later copy, frames, may be the longer one.
  const auto ways = rig.sink->Ways();
  const auto frames = rig.sink->Frames();
  // Frame 0 and the first 100 are fresh; those between them repeats.
  const std::size_t second = static_cast<std::size_t>(
      std::find_if(frames.begin(), frames.end(), [](const DmxLevels& f) { return f[0] == 100; }) - frames.begin());
  // Guarantees that entry 1 is a repeat, which the comparison of threads below relies on.
  ASSERT_GE(second, 3u);
  for (const auto& [posted, thread] : ways) EXPECT_TRUE(posted);
  EXPECT_EQ(ways[0].second, ways[second].second) << "both fresh frames come from the reading thread";
  EXPECT_NE(ways[1].second, ways[0].second) << "a repeat comes from the hand-off thread";
  // A repeat of 200 posted after the new frame would take the window back to old levels; it would
  // show up here.
  for (std::size_t k = second; k < frames.size(); ++k) EXPECT_EQ(frames[k][0], 100) << "nothing older after it";
}

// Holds the first frame (200 on slot 1) until told, as the window does while
// that frame's cue plays its keys; notes the input's read time of the next one.
class HoldingSink : public FrameSink {
 public:
  explicit HoldingSink(const DmxInput& input) : input_(input) {}
  void HandleFrame(const DmxLevels& levels) override {
    std::unique_lock lock(mutex_);
    // Only the first 200 is held, so a repeat of it passes straight through. The wait lets go of
    // the mutex, which WaitHeld() and Release() need while this thread is stopped here.
    if (levels[0] == 200 && !held_) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return release_; });
      releasedAt = std::chrono::steady_clock::now();  // before the hand-off can go on
    } else if (levels[0] == 120 && !nextReadAt) {
      // Asks the input from within the call, while this frame is the one being handed over. Only
      // the first 120 is noted, so a repeat cannot overwrite the time.
      nextReadAt = input_.LastArrival();
      changed_.notify_all();
    }
  }
  bool WaitHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, Limit, [&] { return held_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    release_ = true;
    changed_.notify_all();
  }
  bool WaitNext() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, Limit, [&] { return nextReadAt.has_value(); });
  }
  // Both times are written once, under the mutex. The test reads them without it, but only after
  // WaitNext() has returned true; by then both writes are done and visible.
  std::chrono::steady_clock::time_point releasedAt;
  std::optional<std::chrono::steady_clock::time_point> nextReadAt;

 private:
  const DmxInput& input_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false, release_ = false;
};

// A frame read while the last one is still being handled waits in the
// hand-off; it carries the time it was read, so the trigger log's latency
// counts that wait.
TEST(NetworkInput, AFrameThatWaitsForTheLastOneKeepsItsReadTime) {
  auto network = std::make_shared<test::FakeNetwork>();
  SacnInput input(7, std::nullopt, network);
  auto sink = std::make_shared<HoldingSink>(input);
  input.SetFrameSink(sink);
  ASSERT_TRUE(input.Open().ok());
  network->Deliver(Sacn(7, 1, 200), {0x0A000002, 5568});
  ASSERT_TRUE(sink->WaitHeld());
  // Taken before the second delivery, so that frame cannot have been read earlier than this.
  const auto sentAt = std::chrono::steady_clock::now();
  network->Deliver(Sacn(7, 2, 120), {0x0A000002, 5568});
  // A foreign universe after it: once it is seen, the frame before it was read.
  network->Deliver(Sacn(9, 1, 1), {0x0A000002, 5568});
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  const auto seen9 = [&] {
    const auto seen = input.SeenUniverses();
    return std::any_of(seen.begin(), seen.end(), [](const SeenUniverse& u) { return u.universe == 9; });
  };
  while (!seen9() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(seen9());
  // Only now, with the 120 known to be read, may the first frame go on. Released sooner, the 120
  // might be read after the release, and the check against releasedAt would fail for no fault of
  // the input.
  sink->Release();
  ASSERT_TRUE(sink->WaitNext());
  EXPECT_GE(*sink->nextReadAt, sentAt);
  // The read time must lie between sentAt and releasedAt. A time taken when the waiting frame was
  // handed on would be later than the release.
  EXPECT_LT(*sink->nextReadAt, sink->releasedAt) << "the read time is the hand-off's";
  input.SetFrameSink(nullptr);
  input.Stop();
  EXPECT_TRUE(input.WaitStopped(Limit));
}

TEST(NetworkInput, MissingInterfaceIsTriedAgainUntilItComes) {
  SacnRig rig("eth1");
  // The failed Open() does not end the attempt: the test never calls it again, yet Connected has
  // to follow once eth1 is listed.
  const OpenResult opened = rig.input.Open();
  EXPECT_FALSE(opened.ok());
  EXPECT_EQ(opened.reason, OpenReason::NetworkInterfaceMissing);
  EXPECT_EQ(rig.input.failure(), OpenFailure::NoInterface);
  rig.network->SetInterfaces({{"lo", 0x7F000001, 0xFF000000, 1, true, true},
                              {"eth1", 0xC0A80105, 0xFFFFFF00, 3, false, true}});
  ASSERT_TRUE(rig.states.WaitFor({InputState::Connected}));
  EXPECT_EQ(rig.input.failure(), OpenFailure::None);
  // Chosen by its address as well.
  SacnRig byAddress("192.168.1.5");
  // The address 0xC0A80105 is 192.168.1.5. The interface is there before Open(), so the first try
  // succeeds.
  byAddress.network->SetInterfaces({{"eth1", 0xC0A80105, 0xFFFFFF00, 3, false, true}});
  EXPECT_TRUE(byAddress.input.Open().ok());
}

TEST(NetworkInput, ArtNetAnswersAPollThroughItsSocket) {
  auto network = std::make_shared<test::FakeNetwork>();
  network->SetInterfaces({{"eth0", 0x0A000005, 0xFF000000, 2, false, true}});
  ArtNetInput input(3, std::nullopt, network);
  auto sink = std::make_shared<RecordingSink>();
  input.SetFrameSink(sink);
  input.SetProjectName("Show");
  ASSERT_TRUE(input.Open().ok());
  EXPECT_EQ(network->port(), 6454);
  // Universe 4 at full level goes first, so a foreign frame let through would be in the sink by
  // the time 77 arrives.
  network->Deliver(test::ArtDmx(4, std::vector<std::uint8_t>(512, 255)), {0x0A000001, 6454});
  network->Deliver(test::ArtDmx(3, {77, 0}), {0x0A000001, 6454});
  network->Deliver(test::ArtPoll(), {0x0A000063, 6454});
  ASSERT_TRUE(sink->WaitFor([](const auto& frames) { return HasSlot1(frames, 77); }));
  EXPECT_FALSE(HasSlot1(sink->Frames(), 255));
  // Within the reply's delay of up to a second.
  ASSERT_TRUE(network->WaitForSent(1, Limit));
  const auto sent = network->Sent();
  EXPECT_EQ(sent[0].peer.address, 0x0A000063u);
  EXPECT_EQ(sent[0].bytes.size(), artnet::PollReplySize);
  // Byte 44 is where the long name starts in an ArtPollReply; it ends with a NUL, so it can be
  // read as a C string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent[0].bytes[44])), "Kelvaro on fakehost: Show");
  input.Stop();
  EXPECT_TRUE(input.WaitStopped(Limit));
}

TEST(UniverseScan, ListsWhatItHearsAndAnswersNothing) {
  auto network = std::make_shared<test::FakeNetwork>();
  {
    // The inner scope ends the scan before Sent() is examined, so whatever it sent up to its end
    // would be found.
    UniverseScan scan(Protocol::ArtNet, std::nullopt, network);
    ASSERT_TRUE(scan.Start());
    EXPECT_EQ(network->port(), 6454);
    // The poll goes in ahead of the levels: once the universe is listed, the scan has had the poll
    // as well.
    network->Deliver(test::ArtPoll(), {0x0A000063, 6454});
    network->Deliver(test::ArtDmx(0x0203, {1, 2}), {0x0A000001, 6454});
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    while (scan.Seen().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_EQ(scan.Seen().size(), 1u);
    EXPECT_EQ(scan.Seen()[0].universe, 0x0203);
  }
  EXPECT_TRUE(network->Sent().empty()) << "a scan answers no poll";
  auto sacnNetwork = std::make_shared<test::FakeNetwork>();
  UniverseScan scan(Protocol::Sacn, std::nullopt, sacnNetwork);
  ASSERT_TRUE(scan.Start());
  // A sACN scan joins the discovery group alone and learns of universes from what sources
  // announce, without joining each one.
  EXPECT_EQ(sacnNetwork->Joined(), std::vector<std::uint32_t>{0xEFFFFAD6});
  sacnNetwork->Deliver(test::E131Discovery("Console", {4, 5}), {0x0A000001, 5568});
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  // One discovery page names universes 4 and 5, so the loop waits for two entries; the check on
  // index 1 needs both.
  while (scan.Seen().size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_EQ(scan.Seen().size(), 2u);
  EXPECT_EQ(scan.Seen()[1].source, "Console");
}

}  // namespace
}  // namespace kelvaro::net
