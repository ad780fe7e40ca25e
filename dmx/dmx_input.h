// SPDX-License-Identifier: GPL-3.0-or-later
// Where the main window's frames come from: the USB-DMX512 receiver, a
// universe of the OLA daemon, the demo. Each hands every frame synchronously
// to its sink and reports its state; the user interface puts both into words.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "dmx/dmx_levels.h"
#include "dmx/frame_sink.h"
#include "dmx/input_choice.h"

namespace kelvaro {

// What an input knows about its source, frames aside.
enum class InputState {
  NotFound,   // no interface / the daemon does not answer (an OLA input keeps trying)
  Connected,  // the source answers; no frame yet
  Lost,       // the source stopped answering (an OLA input reconnects by itself)
};

// Why an input's Open found no source, or what it found.
enum class OpenReason {
  Ok,
  NoInterface,              // USB: none counted, or interface 0 did not open
  SetupRefused,             // USB: the interface refused a step of its set-up (see UsbSetupStep)
  DaemonAbsent,             // OLA: olad does not answer (the input keeps trying)
  NetworkInterfaceMissing,  // network: the chosen interface or address is not on this machine
  PortUnavailable,          // network: the UDP port could not be opened (`detail` says why)
};

// The step of a USB interface's set-up that failed.
enum class UsbSetupStep { None, Reset, Divisor, DataCharacteristics, FlowControl };

struct OpenResult {
  InputState state = InputState::NotFound;  // Connected or NotFound
  OpenReason reason = OpenReason::Ok;
  int interfaces = 0;  // USB: interfaces counted (more than one: the first is read)
  UsbSetupStep failedStep = UsbSetupStep::None;
  std::string detail;  // the system's own words on a failure, when it gave any

  bool ok() const { return state == InputState::Connected; }
  static OpenResult Connected(int interfaces = 1) { return {InputState::Connected, OpenReason::Ok, interfaces, {}, {}}; }
  static OpenResult Failed(OpenReason reason, std::string detail = {}) {
    return {InputState::NotFound, reason, 0, UsbSetupStep::None, std::move(detail)};
  }
};

// How the signal has been arriving, counted since the input was made.
struct SignalCounts {
  std::uint64_t frames = 0;   // handed to the sink (or offered, when no sink is set)
  std::uint64_t dropped = 0;  // dropped by the shift filter
  std::uint64_t broken = 0;   // wrong start code, or fewer slots than asked for
};

class DmxInput {
 public:
  using StateListener = std::function<void(InputState)>;

  explicit DmxInput(InputChoice source) : source_(std::move(source)) {}
  virtual ~DmxInput() = default;
  DmxInput(const DmxInput&) = delete;
  DmxInput& operator=(const DmxInput&) = delete;

  // What this input reads, as the user chose it. Any thread.
  const InputChoice& Source() const { return source_; }
  // Starts reception (and whatever plays into it). An input whose source is
  // not there yet may keep trying, and reports when it answers. A further
  // Open of a running input only says what the first one found.
  virtual OpenResult Open() = 0;
  // Clears the levels kept between frames without racing the reception thread.
  virtual void RequestClearLevels() {}
  // Slots handed on per frame, 1..512; the rest are 0. Written by the user
  // interface, read by the reception thread.
  std::atomic<std::int32_t>& Channels() { return channelCount_; }
  const std::atomic<std::int32_t>& Channels() const { return channelCount_; }
  // Asks every thread of the input to end; never waits long. Any thread.
  virtual void Stop() = 0;
  // Waits, bounded, until every thread of the input has ended (after Stop).
  virtual bool WaitStopped(std::chrono::milliseconds limit) = 0;

  // Sets or (with nullptr) clears the frame sink; safe while reception runs.
  // Until a sink is set frames have no effect. Any thread.
  void SetFrameSink(std::shared_ptr<FrameSink> sink);
  // State changes that come without a frame (an interface unplugged, a daemon
  // going away). The listener is called on the reception thread; nullptr
  // removes it. Any thread.
  void SetStateListener(StateListener listener);

  // The counts so far. Any thread; each count is read on its own (the three
  // are not one snapshot).
  SignalCounts Counts() const;
  // When the frame being handled (or, between frames, the last one) was read
  // from its source, which may be well before its hand-off: an OLA frame read
  // while keys play waits for them. The clock's epoch before the first frame.
  // Any thread.
  std::chrono::steady_clock::time_point LastArrival() const;

 protected:
  // Hands the frame, read from the source at readAt, to the sink and returns
  // when it has been handled. Reception thread.
  void Deliver(const DmxLevels& levels, std::chrono::steady_clock::time_point readAt);
  // The same without waiting, when the sink takes posted frames: true when
  // it did, false (nothing done) when it takes frames only through Deliver or
  // there is none. Reception thread.
  bool Post(const DmxLevels& levels, std::chrono::steady_clock::time_point readAt);
  // Tells the listener. Reception thread.
  void Report(InputState state);
  // A frame the shift filter dropped; a broken frame. Reception thread; a
  // relaxed atomic increment each.
  void NoteDropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }
  void NoteBroken() { broken_.fetch_add(1, std::memory_order_relaxed); }
  // The channel count to use for the frame being read, 1..512. Reception thread.
  int ChannelsNow() const;

 private:
  const InputChoice source_;
  std::atomic<std::int32_t> channelCount_{DefaultChannelCount};
  std::mutex mutex_;  // guards sink_ and listener_
  std::shared_ptr<FrameSink> sink_;
  StateListener listener_;
  // Written by the reception thread, read by any.
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> broken_{0};
  std::atomic<std::chrono::steady_clock::rep> arrival_{0};  // steady clock ticks of the read
};

}  // namespace kelvaro
