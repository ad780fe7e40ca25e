// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/ola_input.h"

#include <ola/Callback.h>
#include <ola/DmxBuffer.h>
#include <ola/Logging.h>
#include <ola/client/ClientWrapper.h>
#include <ola/client/OlaClient.h>
#include <ola/io/SelectServer.h>
#include <ola/network/SocketAddress.h>
#include <ola/network/TCPSocket.h>

#include <algorithm>
#include <string>

#include "common/latency_trace.h"
#include "dmx/ola_connection.h"

namespace kelvaro {

namespace {

void IgnoreResult(const ola::client::Result&) {}

// Ends the select server when olad closes the connection. The client does not
// free a close handler that never ran, so we do: `ran` says whether it did.
class CloseNotice : public ola::SingleUseCallback0<void> {
 public:
  CloseNotice(ola::io::SelectServer* server, bool* ran) : server_(server), ran_(ran) {}

 private:
  void DoRun() override {
    *ran_ = true;
    server_->Terminate();
  }
  ola::io::SelectServer* server_;
  bool* ran_;
};

}  // namespace

bool OlaDaemonAnswers(std::uint16_t port) {
  std::unique_ptr<ola::network::TCPSocket> socket(ola::network::TCPSocket::Connect(
      ola::network::IPV4SocketAddress(ola::network::IPV4Address::Loopback(), port)));
  return socket != nullptr;
}

OlaInput::OlaInput(unsigned universe, std::uint16_t port)
    : DmxInput(InputChoice::Ola(universe)), universe_(universe), port_(port) {
  // OLA's own log lines go nowhere: the status bar says what matters.
  ola::InitLogging(ola::OLA_LOG_NONE, ola::OLA_LOG_NULL);
}

OlaInput::~OlaInput() {
  Stop();
  const bool stopped = WaitStopped(std::chrono::seconds(2));
  for (std::thread* thread : {&thread_, &handOff_}) {
    if (!thread->joinable()) continue;
    if (stopped) {
      thread->join();
    } else {
      thread->detach();  // blocked in a hand-off nobody serves; the process is ending
    }
  }
}

OpenResult OlaInput::Open() {
  const bool answers = OlaDaemonAnswers(port_);
  if (!thread_.joinable()) {
    stop_ = false;
    running_ = true;
    handing_ = true;
    handOff_ = std::thread(&OlaInput::HandOff, this);
    thread_ = std::thread(&OlaInput::Run, this);
  }
  return answers ? OpenResult::Connected() : OpenResult::Failed(OpenReason::DaemonAbsent);
}

void OlaInput::Stop() {
  stop_ = true;
  std::lock_guard lock(mutex_);
  // Terminate() alone is lost when it comes before the loop runs; a callback
  // queued with Execute() waits for the loop and ends it from inside.
  if (server_) server_->Execute(ola::NewSingleCallback(server_, &ola::io::SelectServer::Terminate));
  changed_.notify_all();
  std::lock_guard frameLock(frameMutex_);
  frameReady_.notify_all();
}

bool OlaInput::WaitStopped(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return !running_.load() && !handing_.load(); });
}

void OlaInput::Rest() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, retryPause, [&] { return stop_.load(); });
}

void OlaInput::Run() {
  bool connectedBefore = false;
  while (!stop_) {
    bool closed = false;
    CloseNotice* notice = nullptr;
    bool connected = false;
    {
      ola_connection::PortClientWrapper wrapper(port_, &readyAt_);
      if (wrapper.Setup()) {
        connected = true;
        ola::client::OlaClient* client = wrapper.client();
        client->SetDMXCallback(ola::NewCallback(this, &OlaInput::OnDmx));
        notice = new CloseNotice(wrapper.GetSelectServer(), &closed);
        client->SetCloseHandler(notice);
        client->RegisterUniverse(universe_, ola::client::REGISTER, ola::NewSingleCallback(&IgnoreResult));
        bool stopping = false;
        {
          std::lock_guard lock(mutex_);
          stopping = stop_;
          if (!stopping) server_ = wrapper.GetSelectServer();
        }
        if (!stopping) {
          connectedBefore = true;
          Report(InputState::Connected);
          if (beforeLoop) beforeLoop();
          wrapper.GetSelectServer()->Run();  // until olad goes away or Stop()
          std::lock_guard lock(mutex_);
          server_ = nullptr;
        }
      }
    }
    if (notice && !closed) delete notice;
    if (stop_) break;
    Report(connected || connectedBefore ? InputState::Lost : InputState::NotFound);
    Rest();
  }
  std::lock_guard lock(mutex_);
  running_ = false;
  changed_.notify_all();
}

void OlaInput::OnDmx(const ola::client::DMXMetadata& metadata, const ola::DmxBuffer& buffer) {
  if (metadata.universe != universe_) return;
  const auto readAt = std::chrono::steady_clock::now();
  // Network frames are already framed: no misalignment filter. Slots from
  // channelCount on are 0, and so is anything beyond a shorter universe.
  const int n = ChannelsNow();
  const int available = std::min<int>(n, static_cast<int>(buffer.Size()));
  {
    // Only the newest universe is kept; the reader never waits for the window.
    std::lock_guard lock(frameMutex_);
    newest_.fill(0);
    unsigned length = static_cast<unsigned>(std::max(available, 0));
    buffer.Get(newest_.data(), &length);
    newestReadAt_ = readAt;
    newestReadyAt_ = readyAt_;
    hasNewest_ = true;
  }
  frameReady_.notify_one();
}

void OlaInput::HandOff() {
  for (;;) {
    std::chrono::steady_clock::time_point readAt;
    long long readyAt = 0;
    {
      std::unique_lock lock(frameMutex_);
      frameReady_.wait(lock, [&] { return hasNewest_ || stop_.load(); });
      if (stop_) break;
      levels_ = newest_;
      readAt = newestReadAt_;
      readyAt = newestReadyAt_;
      hasNewest_ = false;
    }
    // For the latency trace: olad's bytes there, then unpacked into this universe.
    common::trace::MarkAt(common::trace::Point::FrameRead, readyAt);
    common::trace::MarkAt(common::trace::Point::Decoded,
                          std::chrono::duration_cast<std::chrono::nanoseconds>(readAt.time_since_epoch()).count());
    // Blocks until the window has handled it; the frame may have waited here
    // for the previous one's keys, and its latency counts that wait.
    Deliver(levels_, readAt);
  }
  std::lock_guard lock(mutex_);
  handing_ = false;
  changed_.notify_all();
}

}  // namespace kelvaro
