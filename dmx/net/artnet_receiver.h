// SPDX-License-Identifier: GPL-3.0-or-later
// One Art-Net Port-Address: ArtDmx from at most two senders, told apart by
// their IP address and merged by the highest level (HTP); a third sender is
// ignored; a sender silent for 10 s is gone. An ArtPoll is answered with an
// ArtPollReply, sent to the poller after a random delay of up to a second.
// ArtSync and every other packet are ignored (data is used at once).
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <random>

#include "dmx/net/artnet_packet.h"
#include "dmx/net/universe_receiver.h"

namespace kelvaro::net {

class ArtNetReceiver : public UniverseReceiver {
 public:
  static constexpr auto SourceTimeout = std::chrono::seconds(10);
  static constexpr std::size_t Senders = 2;

  // `hostName`: the machine's, for the reply's long name.
  ArtNetReceiver(std::uint16_t portAddress, std::string hostName, std::uint16_t version);

  std::uint16_t Port() const override { return artnet::Port; }
  void SetInterfaces(std::vector<NetInterface> interfaces) override;
  Take Receive(std::span<const std::uint8_t> bytes, const Peer& from, Clock::time_point now) override;
  bool Tick(Clock::time_point now, Outbox& outbox) override;
  Clock::time_point NextDeadline() const override;

  // The project's name, for the long name of the replies. Any thread.
  void SetProjectName(std::string name);
  // The long name a reply carries now.
  std::string LongName() const;
  std::uint16_t portAddress() const { return portAddress_; }
  // Tests: the random delay before a reply.
  std::function<Clock::duration()> replyDelay;

 private:
  struct PendingReply {
    Peer to;
    Clock::time_point due{};
    bool used = false;
  };
  std::uint32_t AddressFacing(std::uint32_t peer) const;

  std::uint16_t portAddress_;
  std::string hostName_;
  std::uint16_t version_;
  std::vector<NetInterface> interfaces_;
  mutable std::mutex nameMutex_;  // guards projectName_
  std::string projectName_;
  std::array<PendingReply, 4> pending_{};
  std::uint32_t replyCount_ = 0;
  std::minstd_rand random_;
  artnet::PollReply reply_{};
};

}  // namespace kelvaro::net
