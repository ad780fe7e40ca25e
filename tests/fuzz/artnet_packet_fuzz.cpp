// SPDX-License-Identifier: GPL-3.0-or-later
// Any UDP payload through the Art-Net parser and a receiver of Port-Address 1:
// nothing may crash, read outside the packet or leave the merge's bounds; a
// reply built for a poll is always whole.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dmx/net/artnet_receiver.h"

namespace {

struct CheckingOutbox : kelvaro::net::Outbox {
  void Send(std::span<const std::uint8_t> bytes, const kelvaro::net::Peer&) override {
    if (bytes.size() != kelvaro::net::artnet::PollReplySize) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaro::net;
  const std::span<const std::uint8_t> bytes(data, size);
  const artnet::Packet packet = artnet::Parse(bytes);
  if (packet.kind == artnet::Kind::Dmx) {
    const auto& levels = packet.dmx.levels;
    if (levels.size() < 2 || levels.size() > 512 || levels.size() % 2 != 0) std::abort();
    if (levels.data() < data || levels.data() + levels.size() > data + size) std::abort();
  }
  static ArtNetReceiver receiver(1, "fuzz", 0x0100);
  static CheckingOutbox outbox;
  static auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  receiver.replyDelay = [] { return std::chrono::steady_clock::duration(0); };
  now += std::chrono::milliseconds(size % 4096);  // time passes, sources come and go
  // The first byte picks the sender among three.
  receiver.Receive(bytes, {0x0A000001u + (size ? data[0] % 3 : 0), 6454}, now);
  receiver.Tick(now, outbox);
  kelvaro::DmxLevels levels;
  receiver.Merge(levels);
  return 0;
}
