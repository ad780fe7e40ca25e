// SPDX-License-Identifier: GPL-3.0-or-later
// Listens, without answering anything, to a protocol's port and lists the
// universes heard: Art-Net ArtDmx by its Port-Address, sACN data packets and
// universe discovery (the discovery group is joined). For the input dialog
// while the current input is not of that protocol (a running input of the
// protocol lists what it sees itself: NetworkInput::SeenUniverses).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dmx/net/network.h"
#include "dmx/net/universe_directory.h"

namespace kelvaro::net {

enum class Protocol { ArtNet, Sacn };

class UniverseScan {
 public:
  UniverseScan(Protocol protocol, std::optional<std::string> interface,
               std::shared_ptr<Network> network = SystemNetwork());
  ~UniverseScan();
  // Opens the port and starts listening; false (with `failure`) when the
  // port cannot be opened.
  bool Start();
  OpenFailure failure() const { return failure_; }
  // What was heard so far. Any thread.
  std::vector<SeenUniverse> Seen() const;

 private:
  void Run();
  void Take(std::span<const std::uint8_t> bytes, const Peer& from);

  Protocol protocol_;
  std::optional<std::string> interface_;
  std::shared_ptr<Network> network_;
  std::unique_ptr<Waker> waker_;
  std::unique_ptr<UdpSocket> socket_;  // the scan thread's once started
  OpenFailure failure_ = OpenFailure::None;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;  // guards seen_
  UniverseDirectory seen_;
};

}  // namespace kelvaro::net
