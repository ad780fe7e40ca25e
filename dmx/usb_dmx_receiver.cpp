// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/usb_dmx_receiver.h"

#include <algorithm>

#include "common/latency_trace.h"

namespace kelvaro {

UsbDmxReceiver::UsbDmxReceiver(dmx::serial::SerialLayer& layer) : DmxInput(InputChoice::Usb()), layer_(layer) {}

UsbDmxReceiver::UsbDmxReceiver(std::unique_ptr<dmx::serial::SerialLayer> layer)
    : UsbDmxReceiver(std::move(layer), InputChoice::Usb()) {}

UsbDmxReceiver::UsbDmxReceiver(std::unique_ptr<dmx::serial::SerialLayer> layer, InputChoice source)
    : DmxInput(std::move(source)), ownedLayer_(std::move(layer)), layer_(*ownedLayer_) {}

UsbDmxReceiver::~UsbDmxReceiver() {
  Stop();
  if (thread_.joinable()) {
    // The thread is woken above and normally ends at once. One that cannot end
    // (blocked in a hand-off nobody serves) is left behind with the port, which
    // is then never freed: the process must not hang on it.
    if (WaitStopped(std::chrono::milliseconds(200))) {
      thread_.join();
    } else {
      thread_.detach();
      (void)port_.release();
      (void)ownedLayer_.release();  // what the port may still read through
    }
  }
}

void UsbDmxReceiver::Stop() {
  stopFlag_ = true;
  {
    std::lock_guard lock(stateMutex_);
    stateChanged_.notify_all();
  }
  if (port_) port_->Wake();
}

bool UsbDmxReceiver::WaitStopped(std::chrono::milliseconds limit) {
  std::unique_lock lock(stateMutex_);
  return stateChanged_.wait_for(lock, limit, [&] { return !threadRunning_.load(); });
}

OpenResult UsbDmxReceiver::Open() {
  // The reception thread owns the port and its state from its start on.
  if (thread_.joinable()) return openResult_;
  if (!opened_) {
    std::int32_t count = 0;
    if (!layer_.CountDevices(count)) return OpenResult::Failed(OpenReason::NoInterface);
    port_ = layer_.Open(0);
    if (!port_) return OpenResult::Failed(OpenReason::NoInterface);
    // None reported, yet interface 0 opened: one.
    openResult_ = OpenResult::Connected(count > 0 ? count : 1);
    auto refused = [](UsbSetupStep step) {
      OpenResult result = OpenResult::Failed(OpenReason::SetupRefused);
      result.failedStep = step;
      return result;
    };
    if (!port_->Reset()) return refused(UsbSetupStep::Reset);
    if (!port_->SetDivisor(12)) return refused(UsbSetupStep::Divisor);  // 3 MHz / 12 = 250 000 baud
    // 8 bits, 2 stop bits, no parity.
    if (!port_->SetDataCharacteristics(8, 2, 0)) return refused(UsbSetupStep::DataCharacteristics);
    if (!port_->SetFlowControl(0, 0, 0)) return refused(UsbSetupStep::FlowControl);
    (void)port_->SetRts();
    (void)port_->Purge(dmx::serial::PurgeRx | dmx::serial::PurgeTx);
    std::this_thread::sleep_for(settlePause);
    opened_ = true;
  }
  ConfigureReception(std::chrono::milliseconds(1000));
  threadRunning_ = true;
  thread_ = std::thread(&UsbDmxReceiver::ReceiveLoop, this);
  return openResult_;
}

void UsbDmxReceiver::AttachPort(std::unique_ptr<dmx::serial::SerialPort> port, std::chrono::milliseconds readTimeout) {
  port_ = std::move(port);
  ConfigureReception(readTimeout);
}

void UsbDmxReceiver::ConfigureReception(std::chrono::milliseconds readTimeout) {
  lastErrors_ = 0;
  dmx::serial::SerialTimeouts timeouts;
  timeouts.readTotalConstant = static_cast<std::uint32_t>(readTimeout.count());
  timeouts.writeTotalConstant = 200;
  (void)port_->SetTimeouts(timeouts);
  (void)port_->SetEventMask(dmx::serial::LineEventError);
}

void UsbDmxReceiver::InterfaceLost() {
  if (stopFlag_ || lossReported_) return;
  lossReported_ = true;
  Report(InputState::Lost);
}

void UsbDmxReceiver::RequestClearLevels() {
  if (!threadRunning_) {
    levels_.fill(0);  // no reception thread: nothing to race
    return;
  }
  clearRequested_ = true;
}

void UsbDmxReceiver::Rest(std::chrono::milliseconds duration) {
  std::unique_lock lock(stateMutex_);
  stateChanged_.wait_for(lock, duration, [&] { return stopFlag_.load(); });
}

void UsbDmxReceiver::ReceiveLoop() {
  while (!stopFlag_) ReceivePass();
  std::lock_guard lock(stateMutex_);
  threadRunning_ = false;
  stateChanged_.notify_all();
}

void UsbDmxReceiver::ReceivePass() {
  dmx::serial::SerialPort& port = *port_;
  // Wait for a line event, then ask what happened. A failing wait or query
  // (an unplugged interface) ends the pass after a short rest, not in a busy loop.
  std::uint32_t events = 0;
  if (!port.WaitLineEvent(events)) {
    InterfaceLost();
    if (!stopFlag_) Rest(failurePause);
    return;
  }
  std::uint32_t errors = 0;
  dmx::serial::LineStatus status;
  if (!port.ClearLineErrors(errors, status)) {
    InterfaceLost();
    if (!stopFlag_) Rest(failurePause);
    return;
  }
  lossReported_ = false;  // the interface answers again; the next frame says so
  // Only news counts. The layer reports a line event only for a break or
  // error that arrived since the last wait, so such an event is news even when
  // the error word and status block repeat: a sender whose frames fall the same
  // way into the USB packets every time would otherwise get one frame through.
  bool news = (events & dmx::serial::LineEventError) != 0;
  if (errors != lastErrors_) {
    lastErrors_ = errors;
    news = true;
  }
  if (!(status == lastStatus_)) {
    lastStatus_ = status;
    news = true;
  }
  if (!news) return;
  // A frame starts with a break.
  if (!(errors & dmx::serial::LineErrorBreak)) return;
  // Forget what came before the break.
  (void)port.ClearBreak();
  (void)port.PurgeReceive();
  // Start code 0 only.
  std::uint8_t startCode = 0;
  std::uint32_t got = 0;
  (void)port.Read(&startCode, 1, got);
  if (startCode != 0 || got != 1) {
    NoteBroken();
    (void)port.PurgeReceive();
    return;
  }
  // Exactly n slots, n taken once for the whole pass.
  const std::int32_t n = ChannelsNow();
  got = 0;
  if (!port.Read(frame_.data(), static_cast<std::uint32_t>(n), got) || got != static_cast<std::uint32_t>(n)) {
    NoteBroken();
    return;
  }
  const auto readAt = std::chrono::steady_clock::now();
  common::trace::Mark(common::trace::Point::FrameRead);

  // The main window asked for cleared levels: done here, where no compare or store runs.
  if (clearRequested_.exchange(false)) levels_.fill(0);

  if (!filter_.Accept(frame_.data(), n, levels_)) {
    NoteDropped();
    return;
  }

  // Store, zeros beyond n, then hand off and wait until it has been handled.
  std::copy_n(frame_.begin(), n, levels_.begin());
  std::fill(levels_.begin() + n, levels_.end(), 0);
  Deliver(levels_, readAt);
}

}  // namespace kelvaro
