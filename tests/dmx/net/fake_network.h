// SPDX-License-Identifier: GPL-3.0-or-later
// A network of the tests' own: datagrams put into the input's socket by the
// test, what the input sends recorded, interfaces that come and go.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "dmx/net/network.h"

namespace kelvaro::net::test {

class FakeNetwork : public Network {
 public:
  struct Datagram {
    std::vector<std::uint8_t> bytes;
    Peer peer;  // from, or to
  };

  // The test's side. Any thread.
  void Deliver(std::vector<std::uint8_t> bytes, Peer from);
  void SetInterfaces(std::vector<NetInterface> interfaces);
  std::vector<Datagram> Sent() const;
  // Waits until `count` datagrams were sent; false after `limit`.
  bool WaitForSent(std::size_t count, std::chrono::milliseconds limit);
  std::vector<std::uint32_t> Joined() const;
  int opened() const;
  std::uint16_t port() const;

  // The input's side.
  std::vector<NetInterface> Interfaces() override;
  std::unique_ptr<UdpSocket> Open(std::uint16_t port, const std::optional<NetInterface>& on,
                                  OpenFailure& failure) override;
  std::unique_ptr<Waker> MakeWaker() override;
  std::string HostName() override { return "fakehost"; }

 private:
  class Socket;
  class FakeWaker;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<NetInterface> interfaces_{{"lo", 0x7F000001, 0xFF000000, 1, true, true}};
  std::deque<Datagram> inbox_;
  std::vector<Datagram> sent_;
  std::vector<std::uint32_t> joined_;
  bool woken_ = false;
  int opened_ = 0;
  std::uint16_t port_ = 0;
};

}  // namespace kelvaro::net::test
