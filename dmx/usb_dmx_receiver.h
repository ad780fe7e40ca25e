// SPDX-License-Identifier: GPL-3.0-or-later
// The USB-DMX512 receiver: opens and configures the interface, and runs the
// reception thread that finds frames after each break, drops frames that look
// shifted by one slot, and hands every accepted frame to the frame sink.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "dmx/dmx_input.h"
#include "dmx/shift_filter.h"
#include "dmx/serial/serial_port.h"

namespace kelvaro {

// Threads: Open, Stop, WaitStopped, RequestClearLevels, Channels and the
// destructor are for the user-interface thread (Stop and Channels for any).
// ReceivePass runs on the reception thread, or on a test's thread after
// AttachPort when no reception thread runs.
class UsbDmxReceiver : public DmxInput {
 public:
  // Touches no hardware. Reads through `layer`, which outlives the receiver.
  explicit UsbDmxReceiver(dmx::serial::SerialLayer& layer);
  // The same, owning the layer.
  explicit UsbDmxReceiver(std::unique_ptr<dmx::serial::SerialLayer> layer);
  // Sets the stop flag and wakes the thread; never waits long for it.
  ~UsbDmxReceiver() override;

  // Opens and configures interface 0 and starts reception. Connected with the
  // number of interfaces counted (1 or more), or NotFound: NoInterface, or
  // SetupRefused with the step that failed (reset, divisor, data
  // characteristics, flow control). Once reception runs, a further Open only
  // returns what the first found.
  OpenResult Open() override;

  // Sets all levels to 0 without racing a pass: the reception thread does it
  // before it next compares or stores.
  void RequestClearLevels() override;

  // True while the reception thread runs.
  bool Receiving() const { return threadRunning_.load(); }
  // Waits, bounded, until the reception thread has ended (after a stop).
  bool WaitStopped(std::chrono::milliseconds limit) override;
  // Asks the thread to end after its current pass, and wakes it. Any thread.
  void Stop() override;

  // The seam for tests, fuzzing and benchmarks: takes `port` as the open
  // interface with the timeouts and event mask Open gives it, but without the
  // start-up pause and without a thread. Passes are then run by hand.
  void AttachPort(std::unique_ptr<dmx::serial::SerialPort> port,
                  std::chrono::milliseconds readTimeout = std::chrono::milliseconds(1000));
  // One pass of the reception thread: wait for a break, read a frame, filter
  // it, store it and hand it on.
  void ReceivePass();

  // The last accepted frame, zeros beyond the channel count. Read it only
  // while no pass runs (in the frame sink, or with no thread).
  const DmxLevels& Levels() const { return levels_; }
  bool Opened() const { return opened_; }
  // The line-error word of the last pass (same rule as Levels).
  std::uint32_t LastLineErrors() const { return lastErrors_; }
  std::thread::id ThreadId() const { return thread_.get_id(); }

  // How long Open settles after the purge (the interface needs a second).
  // Set before Open.
  std::chrono::milliseconds settlePause{1000};
  // How long the thread rests after a failed wait or query (interface
  // unplugged). Set before Open.
  std::chrono::milliseconds failurePause{100};

 protected:
  // A receiver reading another source through `layer` (the demo's simulated line).
  UsbDmxReceiver(std::unique_ptr<dmx::serial::SerialLayer> layer, InputChoice source);

 private:
  void ConfigureReception(std::chrono::milliseconds readTimeout);
  void ReceiveLoop();
  void Rest(std::chrono::milliseconds duration);
  void InterfaceLost();

  // Declared before the port: it goes after it.
  std::unique_ptr<dmx::serial::SerialLayer> ownedLayer_;
  dmx::serial::SerialLayer& layer_;
  // Written by Open (user-interface thread) before the thread starts; the
  // thread then owns the port. Never closed while a thread may use it.
  std::unique_ptr<dmx::serial::SerialPort> port_;
  bool opened_ = false;    // user-interface thread
  OpenResult openResult_;  // user-interface thread: what the Open that started reception found
  std::thread thread_;     // user-interface thread
  std::atomic<bool> stopFlag_{false};
  std::atomic<bool> clearRequested_{false};
  std::atomic<bool> threadRunning_{false};
  // The reception thread's own state.
  DmxLevels levels_{};
  dmx::serial::LineStatus lastStatus_{};
  std::uint32_t lastErrors_ = 0;
  std::array<std::uint8_t, DmxSlots> frame_{};
  ShiftFilter filter_;
  bool lossReported_ = false;
  // Wakes Rest and WaitStopped.
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
};

}  // namespace kelvaro
