// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <thread>

#include "dmx/demo_chase.h"
#include "dmx/usb_dmx_receiver.h"
#include "dmx/serial/simulated_line.h"

namespace kelvaro {
namespace {

using dmx::serial::SimulatedLayer;
using dmx::serial::SimulatedLine;
using Step = SimulatedLine::Step;

// Records every frame handed over.
class RecordingSink : public FrameSink {
 public:
  void HandleFrame(const DmxLevels& levels) override {
    std::lock_guard lock(mutex);
    frames.push_back(levels);
  }
  std::size_t Count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
  std::mutex mutex;
  std::vector<DmxLevels> frames;
};

std::vector<std::uint8_t> Slots(std::initializer_list<std::pair<int, int>> set, int count) {
  std::vector<std::uint8_t> slots(static_cast<std::size_t>(count), 0);
  for (const auto& [slot, level] : set) slots[static_cast<std::size_t>(slot)] = static_cast<std::uint8_t>(level);
  return slots;
}

const std::vector<std::string> kFullSetUp = {
    "Open 0", "Reset", "Divisor 12", "Data 8 2 0", "Flow 0 0 0", "Rts", "Purge 3", "Timeouts 0 0 1000 0 200",
    "EventMask 128"};

TEST(ReceiverOpen, ResultsAndStepsTakenForEachOutcome) {
  const struct {
    const char* name;
    int devices;
    std::vector<Step> failing;
    OpenReason reason;
    int interfaces;
    UsbSetupStep failedStep;
    std::size_t stepsTaken;  // entries of kFullSetUp in the log
  } cases[] = {
      {"one interface", 1, {}, OpenReason::Ok, 1, UsbSetupStep::None, 9},
      {"none reported but interface 0 opens", 0, {}, OpenReason::Ok, 1, UsbSetupStep::None, 9},
      {"two interfaces", 2, {}, OpenReason::Ok, 2, UsbSetupStep::None, 9},
      {"count unavailable", 1, {Step::Count}, OpenReason::NoInterface, 0, UsbSetupStep::None, 0},
      {"no interface", 0, {Step::Open}, OpenReason::NoInterface, 0, UsbSetupStep::None, 1},
      {"reset fails", 1, {Step::Reset}, OpenReason::SetupRefused, 0, UsbSetupStep::Reset, 2},
      {"divisor fails", 1, {Step::Divisor}, OpenReason::SetupRefused, 0, UsbSetupStep::Divisor, 3},
      {"data characteristics fail", 1, {Step::DataCharacteristics}, OpenReason::SetupRefused, 0,
       UsbSetupStep::DataCharacteristics, 4},
      {"flow control fails", 1, {Step::FlowControl}, OpenReason::SetupRefused, 0, UsbSetupStep::FlowControl, 5},
      {"rts, purge, timeouts and mask are not looked at", 1,
       {Step::Rts, Step::Purge, Step::Timeouts, Step::EventMask}, OpenReason::Ok, 1, UsbSetupStep::None, 9},
  };
  for (const auto& c : cases) {
    auto line = std::make_shared<SimulatedLine>();
    line->SetDeviceCount(c.devices);
    for (Step step : c.failing) line->Fail(step);
    SimulatedLayer layer(line);
    UsbDmxReceiver receiver(layer);
    receiver.settlePause = std::chrono::milliseconds(0);
    const OpenResult result = receiver.Open();
    const bool ok = c.reason == OpenReason::Ok;
    EXPECT_EQ(result.state, ok ? InputState::Connected : InputState::NotFound) << c.name;
    EXPECT_EQ(result.reason, c.reason) << c.name;
    EXPECT_EQ(result.interfaces, c.interfaces) << c.name;
    EXPECT_EQ(result.failedStep, c.failedStep) << c.name;
    EXPECT_EQ(receiver.Opened(), ok) << c.name;
    EXPECT_EQ(receiver.Receiving(), ok) << c.name;
    EXPECT_EQ(receiver.Channels(), 24) << c.name;
    EXPECT_EQ(receiver.Source(), InputChoice::Usb()) << c.name;
    const auto log = line->Log();
    EXPECT_EQ(log, std::vector<std::string>(kFullSetUp.begin(), kFullSetUp.begin() + c.stepsTaken)) << c.name;
  }
}

TEST(ReceiverOpen, SettlesForASecondAndASecondOpenStartsNoSecondThread) {
  auto line = std::make_shared<SimulatedLine>();
  SimulatedLayer layer(line);
  UsbDmxReceiver receiver(layer);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(receiver.Open().interfaces, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  const auto thread = receiver.ThreadId();
  const OpenResult again = receiver.Open();
  EXPECT_TRUE(again.ok());
  EXPECT_EQ(again.interfaces, 1);
  EXPECT_EQ(receiver.ThreadId(), thread);
  // The second Open touches nothing the running reception thread uses: the
  // port sees no call from it.
  auto log = line->Log();
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[7], "Timeouts 0 0 1000 0 200");
  EXPECT_EQ(log[8], "EventMask 128");
}

// Runs passes by hand on the test's thread, so every frame's fate is known.
class PassRig {
 public:
  PassRig() : layer(line), receiver(layer) {
    line->SetFirstPacket(0);
    receiver.AttachPort(layer.Open(0), std::chrono::milliseconds(200));
    receiver.SetFrameSink(sink);
  }

  // Sends one frame and runs one pass: 'A' when it was handed on, 'D' when not.
  char Pass(const std::vector<std::uint8_t>& slots, std::uint8_t startCode = 0) {
    line->SendFrame(startCode, slots);
    const std::size_t before = sink->Count();
    receiver.ReceivePass();
    return sink->Count() > before ? 'A' : 'D';
  }
  std::string Passes(const std::vector<std::uint8_t>& slots, int times) {
    std::string fates;
    for (int i = 0; i < times; ++i) fates += Pass(slots);
    return fates;
  }

  std::shared_ptr<SimulatedLine> line = std::make_shared<SimulatedLine>();
  SimulatedLayer layer;
  UsbDmxReceiver receiver;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

class PassTest : public ::testing::Test, public PassRig {};

TEST_F(PassTest, MisalignmentFilterDropsFramesThatLookShiftedByOneSlot) {
  const struct {
    const char* name;
    int channels;
    std::vector<std::uint8_t> frame;
    std::string fates;
  } cases[] = {
      {"all zero is always accepted", 24, Slots({}, 24), "AAAAAAAA"},
      {"only slot 0 lit: four drops, accept, four drops, accept, then steady", 24, Slots({{0, 200}}, 24),
       "DDDDADDDDAAAA"},
      {"a lit slot elsewhere passes at once", 24, Slots({{5, 200}}, 24), "AAAAAAA"},
      {"scattered different levels pass every time", 24, Slots({{2, 10}, {9, 200}, {17, 90}}, 24), "AAAAAA"},
      {"all slots at 255: after the first, only every fifth", 24, std::vector<std::uint8_t>(24, 255), "ADDDDADDDDADDDDA"},
      {"twelve at 100 then twelve at 0", 24, [] {
         auto v = Slots({}, 24);
         std::fill(v.begin(), v.begin() + 12, 100);
         return v;
       }(), "ADDDDADDDDA"},
      {"one channel lit: every fifth", 1, Slots({{0, 7}}, 1), "DDDDADDDDA"},
      {"one channel dark: every time", 1, Slots({}, 1), "AAAAA"},
  };
  for (const auto& c : cases) {
    PassRig fresh;
    fresh.receiver.Channels() = c.channels;
    EXPECT_EQ(fresh.Passes(c.frame, static_cast<int>(c.fates.size())), c.fates) << c.name;
  }
}

TEST_F(PassTest, AfterEverySlotChangedOrAOneSlotShiftTheNextFourAreDropped) {
  std::vector<std::uint8_t> first(24);
  std::iota(first.begin(), first.end(), 1);
  ASSERT_EQ(Pass(first), 'A');  // every slot changed
  EXPECT_EQ(Passes(first, 5), "DDDDA");
  EXPECT_EQ(Passes(first, 2), "AA");  // steady now
  std::vector<std::uint8_t> shifted(24, 0);
  std::copy(first.begin(), first.end() - 1, shifted.begin() + 1);
  EXPECT_EQ(Passes(shifted, 5), "DDDDA");
}

TEST(ShiftFilterLimit, AmongTwoHundredSteadyChannelsSixChangesAreTakenAtOnceAndFiveLookShifted) {
  // However many slots are lit, a frame counts as shifted only while at most
  // five of its compared positions disagree with the shift: six real changes
  // always get through, on any number of channels.
  const struct {
    int changed;
    char fate;
  } cases[] = {{5, 'D'}, {6, 'A'}, {10, 'A'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changed);
    PassRig rig;
    rig.receiver.Channels() = 200;
    std::vector<std::uint8_t> steady(200, 100);
    ASSERT_EQ(rig.Passes(steady, 6), "ADDDDA");  // a level held on every slot looks shifted
    std::vector<std::uint8_t> jump = steady;
    std::fill(jump.begin() + 50, jump.begin() + 50 + c.changed, 200);
    EXPECT_EQ(rig.Pass(jump), c.fate);
    if (c.fate == 'A') {
      EXPECT_EQ(rig.sink->frames.back()[50], 200);
    }
  }
}

TEST_F(PassTest, OnlyABreakStartsAFrame) {
  // A framing error on a data byte is no break: the 0 and the slots after it
  // are not a frame, however much they look like one.
  line->SendBadByte(0x55);
  line->SendBytes(std::vector<std::uint8_t>{0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  line->SetEndOfInput(true);  // the pass fails its wait instead of blocking when nothing else comes
  receiver.ReceivePass();
  receiver.ReceivePass();
  EXPECT_EQ(sink->Count(), 0u);
  EXPECT_EQ(receiver.Counts().frames, 0u);
  line->SetEndOfInput(false);
  EXPECT_EQ(Pass(Slots({{3, 9}}, 24)), 'A');  // a real frame after it goes on
}

TEST_F(PassTest, WrongStartCodeShortReadsAndTheChangeTest) {
  EXPECT_EQ(Pass(Slots({{3, 1}}, 24), 0xCC), 'D');  // alternate start code never goes on
  EXPECT_EQ(Pass(Slots({{3, 1}}, 24)), 'A');

  // Frames that leave the same error word and status block are still read:
  // each is a fresh line event.
  line->SetFirstPacket(3);
  EXPECT_EQ(Pass(Slots({{3, 2}}, 24)), 'A');
  EXPECT_EQ(Pass(Slots({{3, 3}}, 24)), 'A');
  EXPECT_EQ(receiver.LastLineErrors(), dmx::serial::LineErrorBreak);
  line->SetFirstPacket(0);

  // Fewer slots than channelCount: the read runs on into the next frame.
  receiver.Channels() = 24;
  line->SendFrame(0, Slots({{1, 9}}, 10));
  line->SendFrame(0, Slots({{0, 8}}, 24));
  receiver.ReceivePass();
  ASSERT_FALSE(sink->frames.empty());
  const DmxLevels& mixed = sink->frames.back();
  EXPECT_EQ(mixed[1], 9);
  EXPECT_EQ(mixed[10], 0);  // the next frame's start code
  EXPECT_EQ(mixed[11], 8);  // and its first slot

  // Fewer bytes than asked within the read timeout: nothing is handed on.
  const std::size_t before = sink->Count();
  line->SendFrame(0, Slots({{1, 9}}, 5));
  receiver.ReceivePass();
  EXPECT_EQ(sink->Count(), before);
}

TEST_F(PassTest, CountsFramesDroppedAndBrokenAndTimesTheLastArrival) {
  EXPECT_EQ(receiver.LastArrival(), std::chrono::steady_clock::time_point{});  // no frame yet
  EXPECT_EQ(Pass(Slots({{3, 1}}, 24), 0xCC), 'D');  // wrong start code
  line->SendFrame(0, Slots({{1, 9}}, 5));           // five slots of 24 within the timeout
  receiver.ReceivePass();
  EXPECT_EQ(receiver.Counts().frames, 0u);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(Passes(std::vector<std::uint8_t>(24, 255), 3), "ADD");  // two dropped as shifted
  const SignalCounts counts = receiver.Counts();
  EXPECT_EQ(counts.frames, 1u);
  EXPECT_EQ(counts.dropped, 2u);
  EXPECT_EQ(counts.broken, 2u);
  EXPECT_GE(receiver.LastArrival(), before);
  EXPECT_LE(receiver.LastArrival(), std::chrono::steady_clock::now());
}

TEST_F(PassTest, ChannelCountIsReadOncePerPassAndSlotsBeyondItAreZero) {
  receiver.Channels() = 30;
  auto wide = Slots({{0, 1}, {5, 50}, {29, 90}, {100, 7}}, 200);
  ASSERT_EQ(Pass(wide), 'A');
  EXPECT_EQ(sink->frames.back()[29], 90);
  EXPECT_EQ(sink->frames.back()[100], 0);
  receiver.Channels() = 6;
  wide[5] = 51;
  ASSERT_EQ(Pass(wide), 'A');
  for (int i = 6; i < DmxSlots; ++i) ASSERT_EQ(sink->frames.back()[i], 0) << i;
  EXPECT_EQ(sink->frames.back()[5], 51);
}

TEST_F(PassTest, NoSinkNoEffectAndAClearRequestIsDoneByThePass) {
  receiver.SetFrameSink(nullptr);
  EXPECT_EQ(Pass(Slots({{4, 44}}, 24)), 'D');
  EXPECT_EQ(receiver.Levels()[4], 44);  // stored, but handed to nobody
  receiver.SetFrameSink(sink);
  // Without a running thread the clear happens at once.
  receiver.RequestClearLevels();
  EXPECT_EQ(receiver.Levels()[4], 0);
}

TEST(ReceiverThread, FramesReachTheSinkAndAClearRequestWaitsForThePass) {
  auto line = std::make_shared<SimulatedLine>();
  SimulatedLayer layer(line);
  auto receiver = std::make_unique<UsbDmxReceiver>(layer);
  receiver->settlePause = std::chrono::milliseconds(0);
  auto sink = std::make_shared<RecordingSink>();
  receiver->SetFrameSink(sink);
  ASSERT_TRUE(receiver->Open().ok());
  for (int f = 0; f < 5; ++f) line->SendFrame(0, Slots({{3, 10 + f}, {7, 100}}, 24));
  ASSERT_TRUE(line->WaitIdle());
  ASSERT_GE(sink->Count(), 1u);
  EXPECT_EQ(sink->frames.back()[7], 100);

  // The same frame twice: the second marks no slot as changed.
  for (int f = 0; f < 2; ++f) line->SendFrame(0, Slots({{3, 20}, {7, 100}}, 24));
  ASSERT_TRUE(line->WaitIdle());
  ASSERT_EQ(sink->frames.back()[3], 20);

  receiver->RequestClearLevels();
  EXPECT_EQ(receiver->Levels()[7], 100);  // untouched until the thread's next pass
  // This frame looks like the last one moved one slot later, so the shift
  // filter would drop it; against the cleared levels it is new and goes on.
  const std::size_t before = sink->Count();
  line->SendFrame(0, Slots({{4, 20}, {8, 100}}, 24));
  ASSERT_TRUE(line->WaitIdle());
  EXPECT_EQ(sink->Count(), before + 1);
  EXPECT_EQ(receiver->Levels()[7], 0);
  EXPECT_EQ(receiver->Levels()[8], 100);

  // Destroying the receiver while its thread waits for a line event returns promptly.
  const auto start = std::chrono::steady_clock::now();
  receiver.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ReceiverThread, RestsWhileUnpluggedAndResumesWhenBack) {
  auto line = std::make_shared<SimulatedLine>();
  SimulatedLayer layer(line);
  UsbDmxReceiver receiver(layer);
  receiver.settlePause = std::chrono::milliseconds(0);
  auto sink = std::make_shared<RecordingSink>();
  receiver.SetFrameSink(sink);
  std::mutex statusMutex;
  std::vector<InputState> statuses;
  receiver.SetStateListener([&](InputState state) {
    std::lock_guard lock(statusMutex);
    statuses.push_back(state);
  });
  ASSERT_TRUE(receiver.Open().ok());
  line->Unplug();
  const std::uint64_t waitsBefore = line->Waits();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // About one try per 100 ms rest, never a busy loop.
  EXPECT_LE(line->Waits() - waitsBefore, 12u);
  {
    std::lock_guard lock(statusMutex);
    EXPECT_EQ(statuses, std::vector<InputState>{InputState::Lost});  // said once
  }
  line->Replug();
  for (int f = 0; f < 3; ++f) line->SendFrame(0, Slots({{2, 30 + f}}, 24));
  ASSERT_TRUE(line->WaitIdle());
  EXPECT_GE(sink->Count(), 1u);
  // Unplugged again after frames came back: said again.
  line->Unplug();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    {
      std::lock_guard lock(statusMutex);
      if (statuses.size() >= 2 || std::chrono::steady_clock::now() > limit) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(statusMutex);
  EXPECT_EQ(statuses, (std::vector<InputState>{InputState::Lost, InputState::Lost}));
}

TEST(ReceiverThread, StopsWhileTheSinkIsSlow) {
  auto line = std::make_shared<SimulatedLine>();
  SimulatedLayer layer(line);
  UsbDmxReceiver receiver(layer);
  receiver.settlePause = std::chrono::milliseconds(0);
  class SlowSink : public FrameSink {
   public:
    void HandleFrame(const DmxLevels&) override { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
  };
  receiver.SetFrameSink(std::make_shared<SlowSink>());
  ASSERT_TRUE(receiver.Open().ok());
  line->SendFrame(0, Slots({{1, 1}}, 24));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  receiver.Stop();
  EXPECT_TRUE(receiver.WaitStopped(std::chrono::seconds(2)));
}

}  // namespace
}  // namespace kelvaro

namespace kelvaro {
namespace {

TEST(DemoSweep, StepsChannelOneUpAndDownInTenths) {
  using std::chrono::milliseconds;
  const struct {
    int ms;
    int level;
  } cases[] = {{0, 0}, {999, 0}, {1000, 26}, {2500, 51}, {5000, 128}, {10000, 255}, {10999, 255},
               {11000, 230}, {19000, 26}, {19999, 26}, {20000, 0}, {21000, 26}};
  for (const auto& c : cases) {
    const DmxLevels levels = DemoSweepLevels(milliseconds(c.ms), milliseconds(1000));
    EXPECT_EQ(levels[0], c.level) << c.ms << " ms";
    EXPECT_TRUE(std::all_of(levels.begin() + 1, levels.end(), [](std::uint8_t v) { return v == 0; }));
  }
}

}  // namespace
}  // namespace kelvaro
