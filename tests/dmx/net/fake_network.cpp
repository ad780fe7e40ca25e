// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_network.h"

#include <algorithm>
#include <cstring>

namespace kelvaro::net::test {

// Stands in for sockets and wakers with queues in memory, all kept in FakeNetwork under one mutex
// and one condition variable. Deliver puts a datagram in the inbox, Wait reports it and Receive
// takes it out; in the other direction SendTo records what WaitForSent and Sent show the test.
// Wakers share a single flag, which the first Wait to see it clears, so a Wake before the Wait is
// not lost but several in a row count as one. Sockets and wakers hold a reference to the network,
// which must outlive them.
class FakeNetwork::FakeWaker : public Waker {
 public:
  explicit FakeWaker(FakeNetwork& n) : n_(n) {}
  void Wake() override {
    std::lock_guard lock(n_.mutex_);
    n_.woken_ = true;
    n_.changed_.notify_all();
  }
  bool Wait(std::chrono::milliseconds limit) override {
    std::unique_lock lock(n_.mutex_);
    const bool woken = n_.changed_.wait_for(lock, limit, [&] { return n_.woken_; });
    n_.woken_ = false;
    return woken;
  }

 private:
  FakeNetwork& n_;
};

class FakeNetwork::Socket : public UdpSocket {
 public:
  explicit Socket(FakeNetwork& n) : n_(n) {}
  // The waker passed in is not used, since every FakeWaker sets the same flag in the network. A
  // wake goes before a waiting datagram, which stays in the inbox and makes the next Wait return
  // Readable at once.
  WaitResult Wait(Waker&, std::chrono::milliseconds limit) override {
    std::unique_lock lock(n_.mutex_);
    n_.changed_.wait_for(lock, limit, [&] { return n_.woken_ || !n_.inbox_.empty(); });
    if (n_.woken_) {
      n_.woken_ = false;
      return WaitResult::Woken;
    }
    return n_.inbox_.empty() ? WaitResult::TimedOut : WaitResult::Readable;
  }
  std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer, Peer& from) override {
    std::lock_guard lock(n_.mutex_);
    while (!n_.inbox_.empty()) {
      Datagram d = std::move(n_.inbox_.front());
      n_.inbox_.pop_front();
      // A datagram larger than the buffer is dropped whole, not cut, and the next one is tried.
      if (d.bytes.size() > buffer.size()) continue;
      std::memcpy(buffer.data(), d.bytes.data(), d.bytes.size());
      from = d.peer;
      return d.bytes.size();
    }
    return std::nullopt;
  }
  bool SendTo(std::span<const std::uint8_t> bytes, const Peer& to) override {
    std::lock_guard lock(n_.mutex_);
    n_.sent_.push_back({{bytes.begin(), bytes.end()}, to});
    // The test may be blocked in WaitForSent on this same condition variable, so all waiters are
    // told and each checks its own condition.
    n_.changed_.notify_all();
    return true;
  }
  bool JoinGroup(std::uint32_t group) override {
    std::lock_guard lock(n_.mutex_);
    // Recorded only: Deliver reaches the inbox whether or not a group was joined.
    n_.joined_.push_back(group);
    return true;
  }

 private:
  FakeNetwork& n_;
};

void FakeNetwork::Deliver(std::vector<std::uint8_t> bytes, Peer from) {
  std::lock_guard lock(mutex_);
  inbox_.push_back({std::move(bytes), from});
  changed_.notify_all();
}

// Wakes nobody; the new list shows at the next call of Interfaces or Open.
void FakeNetwork::SetInterfaces(std::vector<NetInterface> interfaces) {
  std::lock_guard lock(mutex_);
  interfaces_ = std::move(interfaces);
}

std::vector<FakeNetwork::Datagram> FakeNetwork::Sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

// Counts everything sent since the network was made, as sent_ is never emptied; a test waiting for
// one more must add to the count it already has.
bool FakeNetwork::WaitForSent(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return sent_.size() >= count; });
}

std::vector<std::uint32_t> FakeNetwork::Joined() const {
  std::lock_guard lock(mutex_);
  return joined_;
}

int FakeNetwork::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::uint16_t FakeNetwork::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

std::vector<NetInterface> FakeNetwork::Interfaces() {
  std::lock_guard lock(mutex_);
  return interfaces_;
}

std::unique_ptr<UdpSocket> FakeNetwork::Open(std::uint16_t port, const std::optional<NetInterface>& on,
                                             OpenFailure& failure) {
  std::lock_guard lock(mutex_);
  // Compared by name alone, so an interface whose address has changed still opens. Without a
  // wanted interface the check is skipped, even if the list is empty.
  if (on && std::none_of(interfaces_.begin(), interfaces_.end(),
                         [&](const NetInterface& i) { return i.name == on->name; })) {
    failure = OpenFailure::NoInterface;
    return nullptr;
  }
  failure = OpenFailure::None;
  // Reached only on success: a refused Open leaves both the count and the last port as they were.
  ++opened_;
  port_ = port;
  return std::make_unique<Socket>(*this);
}

std::unique_ptr<Waker> FakeNetwork::MakeWaker() { return std::make_unique<FakeWaker>(*this); }

}  // namespace kelvaro::net::test
