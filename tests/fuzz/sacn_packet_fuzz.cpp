// SPDX-License-Identifier: GPL-3.0-or-later
// Any UDP payload through the E1.31 parser and a receiver of universe 1:
// nothing may crash or read outside the packet, and only start code 0 from a
// packet that is neither preview nor terminated may bring a new source.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dmx/net/sacn_receiver.h"

namespace {
struct NoOutbox : kelvaro::net::Outbox {
  void Send(std::span<const std::uint8_t>, const kelvaro::net::Peer&) override { std::abort(); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaro::net;
  const std::span<const std::uint8_t> bytes(data, size);
  const sacn::Packet packet = sacn::Parse(bytes);
  if (packet.kind == sacn::Kind::Data) {
    const auto& levels = packet.data.levels;
    if (levels.size() > 512 || levels.data() < data || levels.data() + levels.size() > data + size) std::abort();
    if (packet.data.sourceName.size() > 63) std::abort();
  }
  if (packet.kind == sacn::Kind::Discovery && packet.discovery.count() > 512) std::abort();
  static SacnReceiver receiver(1);
  static NoOutbox outbox;
  static auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  now += std::chrono::milliseconds(size % 1024);
  const std::size_t before = receiver.Sources(now).size();
  const Take take = receiver.Receive(bytes, {0x0A000001, 5568}, now);
  const bool mayAdd = packet.kind == sacn::Kind::Data && packet.data.startCode == 0 && !packet.data.preview &&
                      !packet.data.terminated && packet.data.universe == 1;
  if (!mayAdd && receiver.Sources(now).size() > before) std::abort();
  if (take == Take::Changed && packet.kind != sacn::Kind::Data) std::abort();
  receiver.Tick(now, outbox);
  return 0;
}
