// SPDX-License-Identifier: GPL-3.0-or-later
// One sACN (E1.31) universe: sources told apart by their CID, the highest
// priority wins and equal priorities merge by the highest level, at most
// MaxSources sources (a further one is ignored until a place frees). Per
// source the sequence check; a terminated stream ends its source at once; a
// source silent for 2.5 s is gone. Only start code 0 carries levels: per-address
// priority (0xDD) and every other start code, and preview data, change nothing.
// The synchronization address is ignored and the data used at once.
// Universe discovery pages fill the directory of universes seen.
#pragma once

#include "dmx/net/sacn_packet.h"
#include "dmx/net/universe_receiver.h"

namespace kelvaro::net {

class SacnReceiver : public UniverseReceiver {
 public:
  static constexpr auto SourceTimeout = std::chrono::milliseconds(2500);
  explicit SacnReceiver(std::uint16_t universe);

  std::uint16_t Port() const override { return sacn::Port; }
  std::vector<std::uint32_t> Groups() const override;
  Take Receive(std::span<const std::uint8_t> bytes, const Peer& from, Clock::time_point now) override;
  std::uint16_t universe() const { return universe_; }

 private:
  std::uint16_t universe_;
};

}  // namespace kelvaro::net
