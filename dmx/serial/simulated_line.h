// SPDX-License-Identifier: GPL-3.0-or-later
// An in-process DMX512 line and interface driven by code, for tests and the
// demo input: frames, breaks, noise, a vanished device and failing set-up steps.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "dmx/serial/serial_port.h"

namespace kelvaro::dmx::serial {

class SimulatedLine {
 public:
  // The calls of the layer and the port that can be made to fail.
  enum class Step {
    Count, Open, Reset, Divisor, DataCharacteristics, FlowControl, Rts, Purge, Timeouts, EventMask,
    Wait, Query,
  };

  // Interfaces reported attached (the layer's device count).
  void SetDeviceCount(std::int32_t count);
  void Fail(Step step, bool fail = true);

  // A whole frame: break, start code, slots. The interface hands it to the
  // port in USB-sized packets (62 line bytes); how many bytes share a packet
  // with the break varies from frame to frame (1 to 4) as the timing does on
  // real hardware, unless fixed with SetFirstPacket().
  void SendFrame(std::uint8_t startCode, std::span<const std::uint8_t> slots);
  void SendBreak();
  // Data bytes without a break (line noise, or the rest of a frame).
  void SendBytes(std::span<const std::uint8_t> bytes);
  // A byte received with a framing error.
  void SendBadByte(std::uint8_t byte);
  // Raw bytes exactly as a tty in PARMRK mode would deliver them, as one packet.
  void SendRaw(std::span<const std::uint8_t> raw);
  void SetPacketSize(std::size_t size) { packetSize_ = size ? size : 1; }
  void SetFirstPacket(std::size_t lineBytes) { firstPacket_ = lineBytes; }

  // With the end of input set, a port that has taken every packet fails its
  // waits and reads instead of blocking (for fuzzing and replays).
  void SetEndOfInput(bool end);

  // The interface is unplugged: waits and reads fail until it is plugged in again.
  void Unplug();
  void Replug();

  // How often the port waited for a line event.
  std::uint64_t Waits();
  // Packets not yet taken by the port.
  std::size_t PendingPackets();
  // What the receiver asked of the interface, in order ("Reset", "Divisor 12", ...).
  std::vector<std::string> Log();
  // True when the port has taken every packet and waits for more.
  bool Idle();
  // Blocks until the port has taken every packet and waits for more (or the limit).
  bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  friend class SimulatedPort;
  friend class SimulatedLayer;
  bool Failing(Step step);
  void Note(std::string entry);
  void PushPackets(std::span<const std::uint8_t> lineBytes, bool withBreak, std::size_t firstLen);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> packets_;
  std::set<Step> failing_;
  std::vector<std::string> log_;
  std::int32_t devices_ = 1;
  bool unplugged_ = false;
  bool endOfInput_ = false;
  bool portWaiting_ = false;
  bool wakePending_ = false;
  std::size_t packetSize_ = 62;
  std::size_t firstPacket_ = 0;  // 0: varies
  std::uint64_t frames_ = 0;
  std::uint64_t waits_ = 0;
};

class SimulatedLayer : public SerialLayer {
 public:
  explicit SimulatedLayer(std::shared_ptr<SimulatedLine> line) : line_(std::move(line)) {}
  bool CountDevices(std::int32_t& count) override;
  std::unique_ptr<SerialPort> Open(int index) override;

 private:
  std::shared_ptr<SimulatedLine> line_;
};

}  // namespace kelvaro::dmx::serial
