// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/net/network_input.h"

#include <algorithm>
#include <array>

#include "common/latency_trace.h"

namespace kelvaro::net {

namespace {
// Datagrams read in one go before time is looked at again (timeouts, replies).
constexpr int BurstLimit = 256;
}  // namespace

// The waker is made through the member network_, because the parameter has been moved from by
// then. That relies on network_ being declared before waker_.
NetworkInput::NetworkInput(InputChoice source, std::shared_ptr<Network> network,
                           std::unique_ptr<UniverseReceiver> receiver)
    : DmxInput(source),
      network_(std::move(network)),
      receiver_(std::move(receiver)),
      interface_(source.networkInterface.empty() ? std::nullopt : std::optional(source.networkInterface)),
      waker_(network_->MakeWaker()) {}

// Both threads use this object's members, so they are stopped before those go. Each std::thread
// must be joined or detached here: destroying a joinable one calls std::terminate. After an input
// that was never opened, neither is joinable.
NetworkInput::~NetworkInput() {
  Stop();
  const bool stopped = WaitStopped(std::chrono::seconds(2));
  for (std::thread* thread : {&reader_, &handOff_}) {
    if (!thread->joinable()) continue;
    if (stopped) {
      thread->join();
    } else {
      thread->detach();  // blocked in a hand-off nobody serves; the process is ending
    }
  }
}

// Reads the interface list afresh on each try, so an interface that comes back, or has a new
// address, is found by a later retry. Open() calls this before the reader exists; afterwards only
// the reader does.
std::unique_ptr<UdpSocket> NetworkInput::TryOpen() {
  std::vector<NetInterface> interfaces = network_->Interfaces();
  std::optional<NetInterface> on;
  if (interface_) {
    on = FindInterface(interfaces, *interface_);
    if (!on) {
      failure_ = OpenFailure::NoInterface;
      return nullptr;
    }
  }
  OpenFailure failure = OpenFailure::None;
  std::unique_ptr<UdpSocket> socket = network_->Open(receiver_->Port(), on, failure);
  failure_ = failure;
  if (!socket) return nullptr;
  for (const std::uint32_t group : receiver_->Groups()) socket->JoinGroup(group);
  // On a retry the threads are running, and Sources() may be in the receiver at this moment.
  std::lock_guard lock(stateMutex_);
  receiver_->SetInterfaces(on ? std::vector<NetInterface>{*on} : std::move(interfaces));
  return socket;
}

namespace {

OpenResult ResultOf(OpenFailure failure) {
  switch (failure) {
    case OpenFailure::None:
      return OpenResult::Connected();
    case OpenFailure::NoInterface:
      return OpenResult::Failed(OpenReason::NetworkInterfaceMissing);
    case OpenFailure::PortInUse:
      return OpenResult::Failed(OpenReason::PortUnavailable, "the port is in use");
    case OpenFailure::NotPermitted:
      return OpenResult::Failed(OpenReason::PortUnavailable, "not permitted");
    case OpenFailure::SystemError:
      break;
  }
  return OpenResult::Failed(OpenReason::PortUnavailable);
}

}  // namespace

OpenResult NetworkInput::Open() {
  // The threads are started once. A further call, even after Stop(), only reports how the last try
  // to open went, since reader_ stays joinable until the destructor.
  if (reader_.joinable()) return ResultOf(failure_.load());
  stop_ = false;
  socket_ = TryOpen();
  // Set before the threads start; otherwise a WaitStopped() right after Open() could find both
  // false and report an end that has not come.
  running_ = true;
  handing_ = true;
  handOff_ = std::thread(&NetworkInput::HandOff, this);
  reader_ = std::thread(&NetworkInput::Run, this);
  return ResultOf(failure_.load());
}

// Only asks the threads to end; WaitStopped() does the waiting. stop_ is set before either wake,
// so a woken thread sees it. Taking frameMutex_ keeps the notify from falling between the hand-off
// thread's test of its condition and its sleep, where it would be lost.
void NetworkInput::Stop() {
  stop_ = true;
  waker_->Wake();
  std::lock_guard lock(frameMutex_);
  frameReady_.notify_all();
}

bool NetworkInput::WaitStopped(std::chrono::milliseconds limit) {
  std::unique_lock lock(runMutex_);
  return stopped_.wait_for(lock, limit, [&] { return !running_.load() && !handing_.load(); });
}

// May wait for the reader, which holds stateMutex_ for a whole burst of datagrams.
std::vector<SourceView> NetworkInput::Sources() const {
  std::lock_guard lock(stateMutex_);
  return receiver_->Sources(Clock::now());
}

std::vector<SeenUniverse> NetworkInput::SeenUniverses() const {
  std::lock_guard lock(stateMutex_);
  return receiver_->seen().List(Clock::now());
}

// The reader passes this object to Tick() as the outbox, so what the receiver sends there leaves
// from the reader's own socket, with stateMutex_ held.
void NetworkInput::Send(std::span<const std::uint8_t> bytes, const Peer& to) {
  if (socket_) socket_->SendTo(bytes, to);
}

void NetworkInput::Run() {
  std::array<std::uint8_t, 2048> buffer{};
  bool hadSources = false;
  bool lostBefore = false;
  // Open() told the caller the socket is not open: its opening is news.
  bool failedBefore = socket_ == nullptr;
  while (!stop_) {
    if (!socket_) {
      socket_ = TryOpen();
      if (!socket_) {
        failedBefore = true;
        waker_->Wait(retryPause);
        continue;
      }
      if (failedBefore) Report(InputState::Connected);
      failedBefore = false;
    }
    Clock::time_point now = Clock::now();
    Clock::time_point deadline;
    {
      std::lock_guard lock(stateMutex_);
      deadline = receiver_->NextDeadline();
    }
    auto limit = std::chrono::milliseconds(1000);
    if (deadline <= now) {
      limit = std::chrono::milliseconds(0);
    } else if (deadline - now < limit) {
      // Rounded up: with 300 microseconds left, rounding down would give a limit of 0 and the loop
      // would spin until the deadline.
      limit = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    }
    const WaitResult waited = socket_->Wait(*waker_, limit);
    if (stop_) break;
    if (waited == WaitResult::Failed) {
      // The socket broke (an interface gone): open it again.
      socket_.reset();
      failedBefore = true;
      continue;
    }
    const long long readyAt = common::trace::Now();
    bool changed = false;
    bool hasSources = false;
    Clock::time_point readAt{};
    {
      std::lock_guard lock(stateMutex_);
      if (waited == WaitResult::Readable) {
        Peer from;
        for (int k = 0; k < BurstLimit; ++k) {
          const std::optional<std::size_t> size = socket_->Receive(buffer, from);
          if (!size) break;
          now = Clock::now();
          if (receiver_->Receive(std::span(buffer.data(), *size), from, now) == Take::Changed) {
            changed = true;
            // The time of the last datagram that changed something, not of the last one read.
            readAt = now;
          }
        }
      }
      now = Clock::now();
      // Runs after a wake or a timeout too, so that deadlines are served when no datagram comes.
      if (receiver_->Tick(now, *this)) {
        changed = true;
        readAt = now;
      }
      hasSources = receiver_->HasSources();
      // Without a source nothing is merged or published, so newest_ keeps the last levels.
      if (changed && hasSources) receiver_->Merge(merged_);
    }
    if (changed && hasSources) Publish(readAt, readyAt);
    // Only a change is reported. The first source to appear reports nothing, as Connected was
    // already told when the socket opened; lostBefore lets it through once a loss has been
    // reported.
    if (hasSources != hadSources) {
      {
        std::lock_guard lock(frameMutex_);
        alive_ = hasSources;
      }
      if (!hasSources) {
        lostBefore = true;
        Report(InputState::Lost);
      } else if (lostBefore) {
        Report(InputState::Connected);
      }
      hadSources = hasSources;
    }
  }
  // The socket goes before running_ turns false, so once WaitStopped() returns true it is already
  // closed.
  socket_.reset();
  std::lock_guard lock(runMutex_);
  running_ = false;
  stopped_.notify_all();
}

// Runs on the reader after stateMutex_ is released. Post() is called with frameMutex_ held, so a
// sink must not call Stop() from it: that takes the same mutex. A frame not yet taken by the
// hand-off thread is overwritten by the next one.
void NetworkInput::Publish(Clock::time_point readAt, long long readyAt) {
  const int n = ChannelsNow();
  {
    std::lock_guard lock(frameMutex_);
    std::copy(merged_.begin(), merged_.begin() + n, newest_.begin());
    std::fill(newest_.begin() + n, newest_.end(), 0);
    hasFrame_ = true;
    handedAt_ = readAt;
    // A sink that takes posted frames gets this one from here: no wait for
    // the hand-off thread to wake. Under the lock, so that a refresh posted
    // by that thread never comes after a newer frame.
    MarkRead(readAt, readyAt);
    if (Post(newest_, readAt)) return;
    newestReadAt_ = readAt;
    newestReadyAt_ = readyAt;
    hasNewest_ = true;
  }
  frameReady_.notify_one();
}

void NetworkInput::HandOff() {
  for (;;) {
    Clock::time_point readAt;
    long long readyAt = 0;
    {
      std::unique_lock lock(frameMutex_);
      // The levels are handed on again a refresh after the last hand-on while
      // a source lives; frames for a sink that takes no posts come through here.
      const auto due = [&] { return alive_ && hasFrame_ && Clock::now() >= handedAt_ + refresh; };
      const auto woken = [&] { return hasNewest_ || stop_.load() || due(); };
      if (alive_ && hasFrame_) {
        // Posted frames move handedAt_ on without waking this thread. With a frame at 0 ms the
        // wait ends at 250; if another was posted at 200, due() is false then, and the next wait
        // runs to 450.
        frameReady_.wait_until(lock, handedAt_ + refresh, woken);
      } else {
        // The reader does not signal when alive_ turns true, so this wait is bounded and the state
        // is looked at again after one refresh.
        frameReady_.wait_for(lock, refresh, woken);
      }
      if (stop_) break;
      if (hasNewest_) {
        readAt = newestReadAt_;
        readyAt = newestReadyAt_;
        hasNewest_ = false;
      } else if (due()) {
        // Nothing new: the same levels again, read now.
        readAt = Clock::now();
        readyAt = common::trace::Now();
        handedAt_ = readAt;
        MarkRead(readAt, readyAt);
        if (Post(newest_, readAt)) continue;
      } else {
        continue;
      }
      // Copied under the lock, so that Deliver() can block without it while the reader goes on
      // replacing newest_.
      levels_ = newest_;
    }
    MarkRead(readAt, readyAt);
    Deliver(levels_, readAt);
    // The next refresh counts from the end of this hand-off, which waited
    // for the window.
    std::lock_guard lock(frameMutex_);
    handedAt_ = Clock::now();
  }
  // The flag changes under the mutex WaitStopped() waits with, so its notify cannot be missed.
  std::lock_guard lock(runMutex_);
  handing_ = false;
  stopped_.notify_all();
}

void NetworkInput::MarkRead(Clock::time_point readAt, long long readyAt) {
  common::trace::MarkAt(common::trace::Point::FrameRead, readyAt);
  common::trace::MarkAt(common::trace::Point::Decoded,
                        std::chrono::duration_cast<std::chrono::nanoseconds>(readAt.time_since_epoch()).count());
}

}  // namespace kelvaro::net
