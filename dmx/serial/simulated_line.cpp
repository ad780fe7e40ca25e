// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/serial/simulated_line.h"

#include <string>

#include "dmx/serial/stream_port.h"

namespace kelvaro::dmx::serial {

// Plays the part of a USB-DMX interface from an in-memory queue of packets, encoded as a PARMRK
// tty would deliver them. The Send methods of SimulatedLine fill the queue and SimulatedPort::Pump
// takes one packet from it per call, while configuration calls are logged and can be told to fail.
// Line and port share their state under the line's mutex_, and changed_ wakes both a blocked pump
// and a caller of WaitIdle. SimulatedLayer hands out ports that all share one line.
class SimulatedPort : public StreamPort {
 public:
  explicit SimulatedPort(std::shared_ptr<SimulatedLine> line) : line_(std::move(line)) {}

  bool Reset() override { return Step(SimulatedLine::Step::Reset, "Reset"); }
  bool SetDivisor(std::uint16_t divisor) override {
    return Step(SimulatedLine::Step::Divisor, "Divisor " + std::to_string(divisor));
  }
  bool SetDataCharacteristics(std::uint8_t bits, std::uint8_t stop, std::uint8_t parity) override {
    return Step(SimulatedLine::Step::DataCharacteristics,
                "Data " + std::to_string(bits) + " " + std::to_string(stop) + " " + std::to_string(parity));
  }
  bool SetFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override {
    return Step(SimulatedLine::Step::FlowControl,
                "Flow " + std::to_string(flow) + " " + std::to_string(xon) + " " + std::to_string(xoff));
  }
  bool SetRts() override { return Step(SimulatedLine::Step::Rts, "Rts"); }
  bool Purge(std::uint32_t mask) override {
    const bool ok = Step(SimulatedLine::Step::Purge, "Purge " + std::to_string(mask));
    // Reached only when the step is not set to fail, so a failed purge leaves the base class
    // untouched.
    if (ok) StreamPort::Purge(mask);
    return ok;
  }
  bool SetTimeouts(const SerialTimeouts& t) override {
    const bool ok = Step(SimulatedLine::Step::Timeouts,
                         "Timeouts " + std::to_string(t.readInterval) + " " + std::to_string(t.readTotalMultiplier) +
                             " " + std::to_string(t.readTotalConstant) + " " +
                             std::to_string(t.writeTotalMultiplier) + " " + std::to_string(t.writeTotalConstant));
    if (ok) StreamPort::SetTimeouts(t);
    return ok;
  }
  bool SetEventMask(std::uint32_t mask) override {
    const bool ok = Step(SimulatedLine::Step::EventMask, "EventMask " + std::to_string(mask));
    if (ok) StreamPort::SetEventMask(mask);
    return ok;
  }
  bool WaitLineEvent(std::uint32_t& events) override {
    {
      // Counted before the failure check, so failed waits count too. The lock ends with this block
      // because Failing() takes the same mutex.
      std::lock_guard lock(line_->mutex_);
      ++line_->waits_;
    }
    if (line_->Failing(SimulatedLine::Step::Wait)) return false;
    return StreamPort::WaitLineEvent(events);
  }
  bool ClearLineErrors(std::uint32_t& errors, LineStatus& status) override {
    if (line_->Failing(SimulatedLine::Step::Query)) return false;
    return StreamPort::ClearLineErrors(errors, status);
  }
  void Wake() override {
    std::lock_guard lock(line_->mutex_);
    line_->wakePending_ = true;  // stays set until a pump sees it
    line_->changed_.notify_all();
  }

 protected:
  // The order of checks matters: unplugging beats everything, a wake is not held up by a full
  // queue, and queued packets are still delivered before the end of input is reported as a
  // failure.
  PumpResult Pump(std::vector<std::uint8_t>& raw, std::chrono::steady_clock::time_point deadline) override {
    std::unique_lock lock(line_->mutex_);
    for (;;) {
      if (line_->unplugged_) return PumpResult::Failed;
      if (line_->wakePending_) {
        // Wakes are a flag, not a count: several before one pump end just that pump.
        line_->wakePending_ = false;
        return PumpResult::Woken;
      }
      if (!line_->packets_.empty()) {
        raw = std::move(line_->packets_.front());
        line_->packets_.pop_front();
        line_->changed_.notify_all();
        return PumpResult::Data;
      }
      if (line_->endOfInput_) return PumpResult::Failed;
      // Set under the lock that wait_until releases, so whoever sees it true knows the pump is
      // really blocked. The notification lets WaitIdle look again.
      line_->portWaiting_ = true;
      line_->changed_.notify_all();
      const bool timedOut = line_->changed_.wait_until(lock, deadline) == std::cv_status::timeout;
      line_->portWaiting_ = false;
      // A packet that arrived just as the deadline passed is delivered on the next turn instead.
      // Other wake-ups loop with the same absolute deadline, so they do not lengthen the wait.
      if (timedOut && line_->packets_.empty()) return PumpResult::Timeout;
    }
  }
  void DropPending() override {
    std::lock_guard lock(line_->mutex_);
    line_->packets_.clear();
    line_->changed_.notify_all();
  }

 private:
  // Notes the entry before asking about failure, so the log also shows steps that failed.
  bool Step(SimulatedLine::Step step, std::string entry) {
    line_->Note(std::move(entry));
    return !line_->Failing(step);
  }
  std::shared_ptr<SimulatedLine> line_;
};

void SimulatedLine::SetDeviceCount(std::int32_t count) {
  std::lock_guard lock(mutex_);
  devices_ = count;
}

void SimulatedLine::Fail(Step step, bool fail) {
  std::lock_guard lock(mutex_);
  if (fail) {
    failing_.insert(step);
  } else {
    failing_.erase(step);
  }
}

bool SimulatedLine::Failing(Step step) {
  std::lock_guard lock(mutex_);
  // Count is exempt from unplugging so that CountDevices can still succeed and report 0 devices.
  return failing_.count(step) != 0 || (unplugged_ && step != Step::Count);
}

void SimulatedLine::Note(std::string entry) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(entry));
}

std::vector<std::string> SimulatedLine::Log() {
  std::lock_guard lock(mutex_);
  return log_;
}

namespace {
// Doubling keeps data apart from markers: data FF 00 goes out as FF FF 00 and cannot be read as
// the start of a break.
void AppendData(std::vector<std::uint8_t>& raw, std::uint8_t byte) {
  raw.push_back(byte);
  if (byte == 0xFF) raw.push_back(0xFF);  // the kernel doubles a data byte FF
}
}  // namespace

// Cuts by line bytes, before doubling and without the break marker, so a raw packet can be longer
// than its cut. With packetSize_ 4 and firstLen 3, ten bytes make packets of 3, 4 and 3.
// packetSize_ must be above 0, or the loop would not advance.
void SimulatedLine::PushPackets(std::span<const std::uint8_t> lineBytes, bool withBreak, std::size_t firstLen) {
  std::lock_guard lock(mutex_);
  // Packets are cut by line bytes; each packet carries them as the tty would deliver them.
  std::size_t at = 0;
  std::size_t len = firstLen ? firstLen : packetSize_;
  bool first = true;
  // The body runs once even for empty input, which is how SendBreak gets its lone marker packet;
  // without a break, empty input queues nothing.
  do {
    const std::size_t take = std::min(len, lineBytes.size() - at);
    std::vector<std::uint8_t> raw;
    if (first && withBreak) raw = {0xFF, 0x00, 0x00};
    for (std::size_t i = at; i < at + take; ++i) AppendData(raw, lineBytes[i]);
    if (!raw.empty()) packets_.push_back(std::move(raw));
    at += take;
    len = packetSize_;
    first = false;
  } while (at < lineBytes.size());
  changed_.notify_all();
}

void SimulatedLine::SendFrame(std::uint8_t startCode, std::span<const std::uint8_t> slots) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(slots.size() + 1);
  bytes.push_back(startCode);
  bytes.insert(bytes.end(), slots.begin(), slots.end());
  std::size_t first;
  {
    std::lock_guard lock(mutex_);
    // Unless firstPacket_ fixes the length, it cycles through 1, 2, 3 and 4 line bytes, so frames
    // are split at different places. At frames_ % 4 == 0 the start code travels alone behind the
    // break.
    first = firstPacket_ ? firstPacket_ : 1 + static_cast<std::size_t>(frames_ % 4);
    ++frames_;
  }
  PushPackets(bytes, true, first);
}

void SimulatedLine::SendBreak() { PushPackets({}, true, 0); }

void SimulatedLine::SendBytes(std::span<const std::uint8_t> bytes) {
  PushPackets(bytes, false, 0);
}

// A byte of 0 gives FF 00 00, which is the break marker, so only other values arrive as bad bytes.
void SimulatedLine::SendBadByte(std::uint8_t byte) {
  const std::uint8_t raw[] = {0xFF, 0x00, byte};
  SendRaw(raw);
}

// Queues the bytes as one packet with no doubling or cutting, so a marker can be split by sending
// its parts in two calls.
void SimulatedLine::SendRaw(std::span<const std::uint8_t> raw) {
  std::lock_guard lock(mutex_);
  packets_.emplace_back(raw.begin(), raw.end());
  changed_.notify_all();
}

// Packets already queued are still delivered; only then does the pump fail.
void SimulatedLine::SetEndOfInput(bool end) {
  std::lock_guard lock(mutex_);
  endOfInput_ = end;
  changed_.notify_all();
}

// Undelivered packets are lost, and a blocked pump wakes and fails. Replug() does not bring them
// back.
void SimulatedLine::Unplug() {
  std::lock_guard lock(mutex_);
  unplugged_ = true;
  packets_.clear();
  changed_.notify_all();
}

void SimulatedLine::Replug() {
  std::lock_guard lock(mutex_);
  unplugged_ = false;
  changed_.notify_all();
}

std::uint64_t SimulatedLine::Waits() {
  std::lock_guard lock(mutex_);
  return waits_;
}

std::size_t SimulatedLine::PendingPackets() {
  std::lock_guard lock(mutex_);
  return packets_.size();
}

bool SimulatedLine::Idle() {
  std::lock_guard lock(mutex_);
  return packets_.empty() && portWaiting_;
}

// An empty queue is not enough, as the port may still be handling the last packet; it must also be
// back waiting in Pump. Returns false if that does not happen within the limit.
bool SimulatedLine::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return packets_.empty() && portWaiting_; });
}

bool SimulatedLayer::CountDevices(std::int32_t& count) {
  if (line_->Failing(SimulatedLine::Step::Count)) return false;
  std::lock_guard lock(line_->mutex_);
  count = line_->unplugged_ ? 0 : line_->devices_;
  return true;
}

// The index is only logged: any index opens the same line. Failed attempts are logged too, and an
// unplugged line does not open.
std::unique_ptr<SerialPort> SimulatedLayer::Open(int index) {
  line_->Note("Open " + std::to_string(index));
  if (line_->Failing(SimulatedLine::Step::Open)) return nullptr;
  return std::make_unique<SimulatedPort>(line_);
}

}  // namespace kelvaro::dmx::serial
