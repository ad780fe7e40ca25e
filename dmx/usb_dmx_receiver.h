// The USB-DMX512 receiver: opens and configures the interface, and runs the
// reception thread that finds frames after each break, drops frames that look
// shifted by one slot, and hands every accepted frame to the frame sink.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "dmx/dmx_input.h"
#include "dmx/frame_sink.h"
#include "engine/mapping.h"
#include "platform/serial.h"

namespace kelvaro {

class UsbDmxReceiver : public DmxInput {
 public:
  // Touches no hardware.
  explicit UsbDmxReceiver(platform::SerialLayer& layer);
  // Sets the stop flag and wakes the thread; never waits long for it.
  ~UsbDmxReceiver() override;
  UsbDmxReceiver(const UsbDmxReceiver&) = delete;
  UsbDmxReceiver& operator=(const UsbDmxReceiver&) = delete;

  // Opens and configures interface 0 and starts reception. Returns the number
  // of interfaces (1 or more), 0 when there is none, or -1..-4 for the
  // configuration step that failed (reset, divisor, data characteristics,
  // flow control).
  std::int32_t Open() override;

  // Sets or (with nullptr) clears the frame sink; safe while reception runs.
  // Until a sink is set frames have no effect.
  void SetFrameSink(std::shared_ptr<FrameSink> sink) override;

  // Sets all of `levels` to 0 without racing a pass: the reception thread
  // does it before it next compares or stores.
  void RequestClearLevels() override;
  std::atomic<std::int32_t>& Channels() override { return channelCount; }

  // Told " Interface disconnect." when the interface stops answering (unplugged).
  void SetStatusListener(std::function<void(const std::u16string&)> listener) override;

  // True while the reception thread runs.
  bool Receiving() const { return threadRunning_.load(); }
  // Waits, bounded, until the reception thread has ended (after a stop).
  bool WaitStopped(std::chrono::milliseconds limit) override;
  // Asks the thread to end after its current pass, and wakes it.
  void Stop() override;

  // One pass of the reception thread.
  void ReceivePass();
  static int ReceiveThread(UsbDmxReceiver* receiver);

  // How long Open settles after the purge (the interface needs a second).
  std::chrono::milliseconds settlePause{1000};
  // How long the thread rests after a failed wait or query (interface unplugged).
  std::chrono::milliseconds failurePause{100};

  // Fields of the receiver.
  bool opened = false;
  std::unique_ptr<platform::SerialPort> ftHandle;  // the open interface; never closed
  std::int32_t interfaceCount = 0;
  std::thread threadHandle;
  std::atomic<bool> stopFlag{false};
  std::atomic<std::int32_t> channelCount{24};  // slots read per frame, 1..512
  DmxLevels levels{};                          // the last accepted frame, zeros beyond channelCount
  platform::LineStatus lastStatus{};
  std::uint32_t lastErrors = 0;
  std::uint8_t startCode = 0;
  std::array<std::uint8_t, DmxSlots> frame{};
  std::array<std::uint8_t, DmxSlots> changeMap{};
  std::int32_t dropCount = 0;

 private:
  void Rest(std::chrono::milliseconds duration);
  void InterfaceLost();
  platform::SerialLayer& layer_;
  std::mutex sinkMutex_;
  std::shared_ptr<FrameSink> sink_;
  std::function<void(const std::u16string&)> statusListener_;  // under sinkMutex_
  bool lossReported_ = false;                                    // reception thread only
  std::atomic<bool> clearRequested_{false};
  std::atomic<bool> threadRunning_{false};
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
};

}  // namespace kelvaro
