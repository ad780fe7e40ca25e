// Where the main window's frames come from: the USB-DMX512 receiver, or a
// universe of the OLA daemon. Each hands every frame synchronously to its sink
// and reports its state; the user interface puts both into words.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "dmx/dmx_levels.h"
#include "dmx/frame_sink.h"

namespace kelvaro {

// What an input knows about its source, frames aside.
enum class InputState {
  NotFound,   // no interface / the daemon does not answer (an OLA input keeps trying)
  Connected,  // the source answers; no frame yet
  Lost,       // the source stopped answering (an OLA input reconnects by itself)
};

// Demo: the demo chase played through the USB receiver over a simulated line.
// ArtNetUniverse: an Art-Net Port-Address (0-based); SacnUniverse: an sACN
// universe (1-based).
enum class SourceKind { UsbInterface, OlaUniverse, Demo, ArtNetUniverse, SacnUniverse };

struct InputSource {
  SourceKind kind = SourceKind::UsbInterface;
  unsigned universe = 0;  // OlaUniverse, ArtNetUniverse, SacnUniverse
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

  virtual ~DmxInput() = default;

  virtual InputSource Source() const = 0;
  // Starts reception. 1 or more: the source answers (for the USB receiver, the
  // number of interfaces); 0 or below: no source (yet).
  virtual std::int32_t Open() = 0;
  // The state that a result of Open stands for.
  static InputState StateAfterOpen(std::int32_t result) {
    return result >= 1 ? InputState::Connected : InputState::NotFound;
  }
  // Clears the levels kept between frames without racing the reception thread.
  virtual void RequestClearLevels() = 0;
  // Slots handed on per frame, 1..512; the rest are 0.
  virtual std::atomic<std::int32_t>& Channels() = 0;
  virtual void Stop() = 0;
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
  // Tells the listener. Reception thread.
  void Report(InputState state);
  // A frame the shift filter dropped; a broken frame. Reception thread; a
  // relaxed atomic increment each.
  void NoteDropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }
  void NoteBroken() { broken_.fetch_add(1, std::memory_order_relaxed); }

 private:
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
