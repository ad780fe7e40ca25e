#include "dmx/usb_dmx_receiver.h"

#include <algorithm>

#include "engine/status_texts.h"

namespace kelvaro {

UsbDmxReceiver::UsbDmxReceiver(platform::SerialLayer& layer) : layer_(layer) {}

UsbDmxReceiver::~UsbDmxReceiver() {
  Stop();
  if (threadHandle.joinable()) {
    // The thread is woken above and normally ends at once. One that cannot end
    // (blocked in a hand-off nobody serves) is left behind with the port, which
    // is then never freed: the process must not hang on it.
    if (WaitStopped(std::chrono::milliseconds(200))) {
      threadHandle.join();
    } else {
      threadHandle.detach();
      (void)ftHandle.release();
    }
  }
}

void UsbDmxReceiver::Stop() {
  stopFlag = true;
  {
    std::lock_guard lock(stateMutex_);
    stateChanged_.notify_all();
  }
  if (ftHandle) ftHandle->Wake();
}

bool UsbDmxReceiver::WaitStopped(std::chrono::milliseconds limit) {
  std::unique_lock lock(stateMutex_);
  return stateChanged_.wait_for(lock, limit, [&] { return !threadRunning_.load(); });
}

std::int32_t UsbDmxReceiver::Open() {
  if (!opened) {
    interfaceCount = 0;
    std::int32_t count = 0;
    if (!layer_.CountDevices(count)) return 0;
    interfaceCount = count;
    ftHandle = layer_.Open(0);
    if (!ftHandle) return 0;
    if (interfaceCount == 0) interfaceCount = 1;  // none reported, yet interface 0 opened
    if (!ftHandle->Reset()) return -1;
    if (!ftHandle->SetDivisor(12)) return -2;                   // 3 MHz / 12 = 250 000 baud
    if (!ftHandle->SetDataCharacteristics(8, 2, 0)) return -3;  // 8 bits, 2 stop bits, no parity
    if (!ftHandle->SetFlowControl(0, 0, 0)) return -4;
    (void)ftHandle->SetRts();
    (void)ftHandle->Purge(platform::PurgeRx | platform::PurgeTx);
    std::this_thread::sleep_for(settlePause);
    opened = true;
  }
  lastErrors = 0;
  platform::SerialTimeouts timeouts;
  timeouts.readTotalConstant = 1000;
  timeouts.writeTotalConstant = 200;
  (void)ftHandle->SetTimeouts(timeouts);
  (void)ftHandle->SetEventMask(platform::LineEventError);
  // A second Open never starts a second thread.
  if (!threadHandle.joinable()) {
    threadRunning_ = true;
    threadHandle = std::thread(&UsbDmxReceiver::ReceiveThread, this);
  }
  return interfaceCount;
}

void UsbDmxReceiver::SetFrameSink(std::shared_ptr<FrameSink> sink) {
  std::lock_guard lock(sinkMutex_);
  sink_ = std::move(sink);
}

void UsbDmxReceiver::SetStatusListener(std::function<void(const std::u16string&)> listener) {
  std::lock_guard lock(sinkMutex_);
  statusListener_ = std::move(listener);
}

void UsbDmxReceiver::InterfaceLost() {
  if (stopFlag || lossReported_) return;
  lossReported_ = true;
  std::lock_guard lock(sinkMutex_);
  if (statusListener_) statusListener_(status::Disconnected);
}

void UsbDmxReceiver::RequestClearLevels() {
  if (!threadRunning_) {
    levels.fill(0);  // no reception thread: nothing to race
    return;
  }
  clearRequested_ = true;
}

void UsbDmxReceiver::Rest(std::chrono::milliseconds duration) {
  std::unique_lock lock(stateMutex_);
  stateChanged_.wait_for(lock, duration, [&] { return stopFlag.load(); });
}

int UsbDmxReceiver::ReceiveThread(UsbDmxReceiver* receiver) {
  while (!receiver->stopFlag) receiver->ReceivePass();
  {
    std::lock_guard lock(receiver->stateMutex_);
    receiver->threadRunning_ = false;
    receiver->stateChanged_.notify_all();
  }
  return 0;
}

void UsbDmxReceiver::ReceivePass() {
  platform::SerialPort& port = *ftHandle;
  // Wait for a line event, then ask what happened. A failing wait or query
  // (an unplugged interface) ends the pass after a short rest, not in a busy loop.
  std::uint32_t events = 0;
  if (!port.WaitLineEvent(events)) {
    InterfaceLost();
    if (!stopFlag) Rest(failurePause);
    return;
  }
  std::uint32_t errors = 0;
  platform::LineStatus status;
  if (!port.ClearLineErrors(errors, status)) {
    InterfaceLost();
    if (!stopFlag) Rest(failurePause);
    return;
  }
  lossReported_ = false;  // the interface answers again; the next frame says so
  // Only news counts. The layer reports a line event only for a break or
  // error that arrived since the last wait, so such an event is news even when
  // the error word and status block repeat: a sender whose frames fall the same
  // way into the USB packets every time would otherwise get one frame through.
  bool news = (events & platform::LineEventError) != 0;
  if (errors != lastErrors) {
    lastErrors = errors;
    news = true;
  }
  if (!(status == lastStatus)) {
    lastStatus = status;
    news = true;
  }
  if (!news) return;
  // A frame starts with a break.
  if (!(errors & platform::LineErrorBreak)) return;
  // Forget what came before the break.
  (void)port.ClearBreak();
  (void)port.PurgeReceive();
  // Start code 0 only.
  std::uint32_t got = 0;
  (void)port.Read(&startCode, 1, got);
  if (startCode != 0 || got != 1) {
    (void)port.PurgeReceive();
    return;
  }
  // Exactly n slots, n taken once for the whole pass.
  const std::int32_t n = std::clamp<std::int32_t>(channelCount.load(), 1, DmxSlots);
  got = 0;
  if (!port.Read(frame.data(), static_cast<std::uint32_t>(n), got) || got != static_cast<std::uint32_t>(n)) return;

  // The main window asked for cleared levels: done here, where no compare or store runs.
  if (clearRequested_.exchange(false)) levels.fill(0);

  // Drop frames that look like the previous one moved one slot later.
  int j = 0;
  for (int i = 0; i < n; ++i) j += frame[i] != 0;
  int k = 0;
  for (int i = 0; i + 1 < n; ++i) k += (changeMap[i] != 0 || levels[i] == frame[i + 1]);
  const int tol = std::min(j / 5 + 1, 6);
  if (k >= n - tol && j > 0 && dropCount < 4) {
    ++dropCount;
    return;
  }
  dropCount = 0;
  for (int i = 0; i < n; ++i) changeMap[i] = levels[i] != frame[i] ? 1 : 0;

  // Store, zeros beyond n.
  levels.fill(0);
  std::copy_n(frame.begin(), n, levels.begin());

  // Hand off and wait until it has been handled.
  std::shared_ptr<FrameSink> sink;
  {
    std::lock_guard lock(sinkMutex_);
    sink = sink_;
  }
  if (sink) sink->HandleFrame(levels);
}

}  // namespace kelvaro
