// SPDX-License-Identifier: GPL-3.0-or-later
// The protocol side of a network input: what one universe's receiver does
// with each datagram and with passing time. Plain logic fed with bytes and
// the time; the input (network_input.h) owns the socket and the threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dmx/dmx_levels.h"
#include "dmx/net/network.h"
#include "dmx/net/source_table.h"
#include "dmx/net/universe_directory.h"

namespace kelvaro::net {

// Where a receiver's answers go (an ArtPollReply).
class Outbox {
 public:
  virtual ~Outbox() = default;
  virtual void Send(std::span<const std::uint8_t> bytes, const Peer& to) = 0;
};

// What a datagram did.
enum class Take {
  Ignored,   // garbage, another universe, preview, a non-zero start code, stale, a source too many
  Noted,     // a source was heard, the merged frame is the same
  Changed,   // the merged frame may have changed: hand it on
};

// One source as the status shows it.
struct SourceView {
  std::string name;           // empty when the protocol has none (Art-Net)
  std::uint32_t address = 0;  // IPv4
  double rate = 0;            // frames a second
  std::uint8_t priority = 0;
  bool counts = false;        // part of the merged frame
};

class UniverseReceiver {
 public:
  using Clock = std::chrono::steady_clock;
  UniverseReceiver(std::size_t places, Clock::duration timeout) : sources_(places, timeout) {}
  virtual ~UniverseReceiver() = default;

  virtual std::uint16_t Port() const = 0;
  // The multicast groups to join once the socket is open.
  virtual std::vector<std::uint32_t> Groups() const { return {}; }
  // The interfaces of the machine (an Art-Net reply names its address).
  virtual void SetInterfaces(std::vector<NetInterface> interfaces) { (void)interfaces; }

  // One datagram from `from`, received at `now`.
  virtual Take Receive(std::span<const std::uint8_t> bytes, const Peer& from, Clock::time_point now) = 0;
  // Time has passed: silent sources go (true when any went), answers due
  // are sent to `outbox`.
  virtual bool Tick(Clock::time_point now, Outbox& outbox);
  // When Tick has something to do next; Clock's max() for nothing.
  virtual Clock::time_point NextDeadline() const { return sources_.NextExpiry(); }

  bool HasSources() const { return sources_.HasLevels(); }
  void Merge(DmxLevels& out) const { sources_.Merge(out); }
  std::vector<SourceView> Sources(Clock::time_point now) const;
  const UniverseDirectory& seen() const { return seen_; }

 protected:
  SourceTable sources_;
  UniverseDirectory seen_;
};

}  // namespace kelvaro::net
