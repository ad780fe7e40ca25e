// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver through FTDI's D2XX interface, with our stand-in ftd2xx.dll
// playing the simulated line behind it (under Wine in scripts/test.sh).
#include <gtest/gtest.h>

#include <windows.h>

#include <mutex>
#include <thread>

#include "dmx/serial/windows_serial.h"
#include "dmx/usb_dmx_receiver.h"

namespace kelvaro {
namespace {

using dmx::serial::D2xxLayer;

std::wstring StandInPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  folder.resize(folder.find_last_of(L"\\/") + 1);
  const std::string name = KELVARO_STAND_IN_DLL;
  return folder + std::wstring(name.begin(), name.end());
}

// The stand-in's own calls, for the test's side of the line.
struct StandIn {
  StandIn() : module(LoadLibraryW(StandInPath().c_str())) {
    Find("StandIn_SendFrame", sendFrame);
    Find("StandIn_SetDeviceCount", setDeviceCount);
    Find("StandIn_Unplug", unplug);
    Find("StandIn_Replug", replug);
    Find("StandIn_Log", log);
  }
  template <typename Fn>
  void Find(const char* name, Fn& into) {
    into = module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
  }
  bool Ready() const { return sendFrame && setDeviceCount && unplug && replug && log; }
  std::string Log() const {
    std::string text(log(nullptr, 0) + 1, '\0');
    text.resize(log(text.data(), static_cast<unsigned>(text.size())));
    return text;
  }
  HMODULE module;
  void (*sendFrame)(unsigned char, const unsigned char*, unsigned) = nullptr;
  void (*setDeviceCount)(int) = nullptr;
  void (*unplug)() = nullptr;
  void (*replug)() = nullptr;
  unsigned (*log)(char*, unsigned) = nullptr;
};

class RecordingSink : public FrameSink {
 public:
  void HandleFrame(const DmxLevels& levels) override {
    std::lock_guard lock(mutex);
    frames.push_back(levels);
  }
  std::vector<DmxLevels> Frames() {
    std::lock_guard lock(mutex);
    return frames;
  }
  bool WaitFor(std::size_t count) {
    for (int i = 0; i < 500; ++i) {
      if (Frames().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::mutex mutex;
  std::vector<DmxLevels> frames;
};

TEST(D2xxPort, TheReceiverSetsUpTheInterfaceAndReadsFramesThroughIt) {
  StandIn standIn;
  ASSERT_TRUE(standIn.Ready());
  D2xxLayer layer(StandInPath());
  ASSERT_TRUE(layer.Loaded());
  std::int32_t count = 0;
  ASSERT_TRUE(layer.CountDevices(count));
  EXPECT_EQ(count, 1);

  UsbDmxReceiver receiver(layer);
  receiver.settlePause = std::chrono::milliseconds(0);
  auto sink = std::make_shared<RecordingSink>();
  receiver.SetFrameSink(sink);
  std::vector<InputState> states;
  std::mutex statesMutex;
  receiver.SetStateListener([&](InputState state) {
    std::lock_guard lock(statesMutex);
    states.push_back(state);
  });
  ASSERT_TRUE(receiver.Open().ok());

  // 250 000 baud (3 MHz / 12), 8 bits, 2 stop bits, no parity; the line
  // status event asked for; the latency timer at 1 ms.
  const std::string log = standIn.Log();
  for (const char* step : {"Open 0\n", "Reset\n", "Divisor 12\n", "Data 8 2 0\n", "Flow 0 0 0\n", "Rts\n",
                           "Latency 1\n", "Timeouts 1000 200\n", "Events 4\n"}) {
    EXPECT_NE(log.find(step), std::string::npos) << step << " in\n" << log;
  }

  std::vector<std::uint8_t> slots(24, 0);
  slots[0] = 255;
  slots[23] = 17;
  for (int i = 0; i < 3; ++i) standIn.sendFrame(0, slots.data(), static_cast<unsigned>(slots.size()));
  ASSERT_TRUE(sink->WaitFor(1));
  const DmxLevels first = sink->Frames().front();
  EXPECT_EQ(first[0], 255);
  EXPECT_EQ(first[23], 17);
  EXPECT_EQ(first[24], 0);

  // A frame with another start code is not taken.
  const std::size_t before = sink->Frames().size();
  slots[0] = 1;
  standIn.sendFrame(0xCC, slots.data(), static_cast<unsigned>(slots.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const DmxLevels& frame : sink->Frames()) EXPECT_EQ(frame[0], 255);

  // Unplugged: the loss is told; plugged in again, frames come through again.
  standIn.unplug();
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(statesMutex);
      if (!states.empty() && states.back() == InputState::Lost) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard lock(statesMutex);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), InputState::Lost);
  }
  standIn.replug();
  slots[0] = 42;
  const std::size_t beforeReplug = sink->Frames().size();
  for (int i = 0; i < 20 && sink->Frames().size() == beforeReplug; ++i) {
    standIn.sendFrame(0, slots.data(), static_cast<unsigned>(slots.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(sink->Frames().size(), beforeReplug);
  EXPECT_EQ(sink->Frames().back()[0], 42);
  EXPECT_GE(beforeReplug, before);

  receiver.Stop();
  EXPECT_TRUE(receiver.WaitStopped(std::chrono::seconds(5)));
}

TEST(D2xxPort, WithoutTheLibraryTheVirtualComPortIsUsed) {
  D2xxLayer missing(L"no-such-ftd2xx.dll");
  EXPECT_FALSE(missing.Loaded());
  std::int32_t count = -1;
  EXPECT_FALSE(missing.CountDevices(count));
  EXPECT_EQ(missing.Open(0), nullptr);
  // The library beside the program is found first (here: the stand-in).
  auto found = dmx::serial::MakeWindowsSerialLayer(std::nullopt);
  EXPECT_NE(dynamic_cast<D2xxLayer*>(found.get()), nullptr);
  // The COM ports of FTDI's driver: none is registered under Wine.
  dmx::serial::ComPortLayer ports;
  ASSERT_TRUE(ports.CountDevices(count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ports.Open(0), nullptr);
  // A COM port named on the command line is that port, D2XX or not.
  auto named = dmx::serial::MakeWindowsSerialLayer(std::string("COM7"));
  EXPECT_NE(dynamic_cast<dmx::serial::ComPortLayer*>(named.get()), nullptr);
}

}  // namespace
}  // namespace kelvaro
