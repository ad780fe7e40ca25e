// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/serial/stream_port.h"

#include <algorithm>
#include <cstring>

namespace kelvaro::dmx::serial {

namespace {
// A wait pumps in slices; Wake() ends it sooner.
constexpr auto kWaitSlice = std::chrono::milliseconds(250);
// Room is counted in bytes not yet read; the dropped front of queue_ does not count against it.
constexpr std::size_t kQueueLimit = 64 * 1024;  // a receive buffer of a real size
}  // namespace

void StreamPort::OnData(std::uint8_t byte) { OnDataRun(&byte, 1); }

// Appends up to kQueueLimit and cuts off the tail of a run that does not fit: with 65530 bytes
// queued, a run of 10 keeps its first 6 and sets OverrunError.
void StreamPort::OnDataRun(const std::uint8_t* bytes, std::size_t count) {
  const std::size_t room = kQueueLimit - std::min(Queued(), kQueueLimit);
  if (count > room) {
    errors_ |= OverrunError;  // what does not fit is lost, as in a full receive buffer
    count = room;
  }
  // Compacting waits until the dropped part is at least half the storage, so no more bytes are
  // moved than were dropped.
  if (head_ > 0 && head_ >= queue_.size() / 2) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  queue_.insert(queue_.end(), bytes, bytes + count);
  sinceBreak_ += count;
}

void StreamPort::DropFront(std::size_t count) {
  head_ += std::min(count, Queued());
  if (head_ == queue_.size()) {
    queue_.clear();
    head_ = 0;
  }
  // A drop may reach into the bytes after the break: with 10 queued and 4 since the break,
  // dropping 8 leaves both counts at 2.
  sinceBreak_ = std::min(sinceBreak_, Queued());
}

void StreamPort::OnBreak() {
  errors_ |= LineErrorBreak;
  sawBreak_ = true;
  sinceBreak_ = 0;
  // The error bit is recorded in either case; the mask decides only whether WaitLineEvent reports
  // it.
  if (eventMask_ & LineEventError) eventPending_ = true;
}

void StreamPort::OnBadByte(std::uint8_t byte) {
  errors_ |= FrameError;
  if (eventMask_ & LineEventError) eventPending_ = true;
  // The bad byte still takes its place in the queue, so later slots keep their positions.
  OnData(byte);
}

StreamPort::PumpResult StreamPort::PumpOnce(std::chrono::steady_clock::time_point deadline) {
  raw_.clear();
  const PumpResult result = Pump(raw_, deadline);
  if (!raw_.empty()) parser_.Feed(raw_, *this);
  return result;
}

bool StreamPort::Purge(std::uint32_t mask) {
  if (mask & PurgeRx) {
    DropPending();
    queue_.clear();
    head_ = 0;
    sinceBreak_ = 0;
    // The dropped bytes may have held the rest of a mark, so the parser starts afresh too.
    parser_.Reset();
  }
  return true;
}

bool StreamPort::SetTimeouts(const SerialTimeouts& timeouts) {
  readTimeoutMs_ = timeouts.readTotalConstant;
  return true;
}

bool StreamPort::SetEventMask(std::uint32_t mask) {
  eventMask_ = mask;
  eventPending_ = false;
  return true;
}

bool StreamPort::WaitLineEvent(std::uint32_t& events) {
  events = 0;
  while (!eventPending_) {
    const PumpResult result = PumpOnce(std::chrono::steady_clock::now() + kWaitSlice);
    // Data and timeouts only go round again; bytes pumped meanwhile stay queued for Read.
    if (result == PumpResult::Failed || result == PumpResult::Woken) return false;
  }
  eventPending_ = false;
  events = LineEventError;
  return true;
}

bool StreamPort::ClearLineErrors(std::uint32_t& errors, LineStatus& status) {
  errors = errors_;
  errors_ = 0;
  status = LineStatus{};
  status.inQueue = static_cast<std::uint32_t>(Queued()) + PendingBytes();
  return true;
}

bool StreamPort::PurgeReceive() {
  // Everything before the last break goes; what came after it is the new frame.
  if (sawBreak_) {
    // With 520 bytes queued and 513 of them since the break, the front 7 go.
    DropFront(Queued() - std::min(sinceBreak_, Queued()));
  } else {
    queue_.clear();
    head_ = 0;
    sinceBreak_ = 0;
  }
  return true;
}

bool StreamPort::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) {
  got = 0;
  // With no read timeout set a read waits until it is complete (or woken).
  const auto deadline = readTimeoutMs_ == 0 ? std::chrono::steady_clock::time_point::max()
                                            : std::chrono::steady_clock::now() + std::chrono::milliseconds(readTimeoutMs_);
  for (;;) {
    const std::size_t take = std::min<std::size_t>(count - got, Queued());
    if (take > 0) {
      std::memcpy(buffer + got, queue_.data() + head_, take);
      got += static_cast<std::uint32_t>(take);
      DropFront(take);
    }
    if (got == count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return true;  // what has arrived
    const PumpResult result = PumpOnce(deadline);
    // Bytes already copied count as success; a failure is returned only when this call got none.
    if (result == PumpResult::Failed) return got > 0;
    if (result == PumpResult::Woken) return true;
  }
}

}  // namespace kelvaro::dmx::serial
