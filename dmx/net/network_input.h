// SPDX-License-Identifier: GPL-3.0-or-later
// What the Art-Net and the sACN input share: a socket on the protocol's port
// (every interface, or the one chosen), a reader thread that receives every
// datagram and hands it to the protocol's UniverseReceiver, and a hand-off
// thread that gives the newest merged frame to the sink.
//
// The reader never waits for the window: foreign universes and garbage are
// dropped there, the merge is made there, and the newest frame is posted to
// a sink that takes posts (the window's: no second thread to wake on a cue's
// road) or kept for the hand-off thread, which waits in Deliver() while keys
// play. While a
// source lives the frame is handed on again every `refresh` even when nothing
// new came (a desk repeats an unchanged universe only every few seconds), so
// the window's signal watch sees a steady signal. When the last source goes
// (silent, or its stream terminated) the input reports InputState::Lost;
// when one comes back, Connected.
//
// Threads: Open, Stop, WaitStopped, Sources, SeenUniverses: any thread. The
// reader owns the socket; the receiver is shared under stateMutex_.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dmx/dmx_input.h"
#include "dmx/net/network.h"
#include "dmx/net/universe_receiver.h"

namespace kelvaro::net {

class NetworkInput : public DmxInput, private Outbox {
 public:
  using Clock = std::chrono::steady_clock;
  // `source` names the universe and the interface (a name or an address
  // from Interfaces(); empty for all).
  NetworkInput(InputChoice source, std::shared_ptr<Network> network, std::unique_ptr<UniverseReceiver> receiver);
  ~NetworkInput() override;

  // Connected when the socket is open; else NotFound with the reason (the
  // interface is missing, the port cannot be opened): the input keeps trying
  // every retryPause and reports Connected once it can.
  OpenResult Open() override;
  void Stop() override;
  bool WaitStopped(std::chrono::milliseconds limit) override;

  // Why the socket could not be opened the last time it was tried.
  OpenFailure failure() const { return failure_.load(); }
  const std::optional<std::string>& interfaceName() const { return interface_; }
  // The sources heard now, as the status shows them.
  std::vector<SourceView> Sources() const;
  // The universes seen on the network lately.
  std::vector<SeenUniverse> SeenUniverses() const;
  // The project's name, for what the input tells the network about itself
  // (Art-Net: the long name a desk lists). Any thread.
  virtual void SetProjectName(std::string name) { (void)name; }

  std::chrono::milliseconds retryPause{1000};
  std::chrono::milliseconds refresh{250};

 protected:
  UniverseReceiver& receiver() { return *receiver_; }

 private:
  void Run();
  void HandOff();
  std::unique_ptr<UdpSocket> TryOpen();
  void Publish(Clock::time_point readAt, long long readyAt);
  static void MarkRead(Clock::time_point readAt, long long readyAt);
  void Send(std::span<const std::uint8_t> bytes, const Peer& to) override;

  std::shared_ptr<Network> network_;
  std::unique_ptr<UniverseReceiver> receiver_;
  const std::optional<std::string> interface_;
  std::unique_ptr<Waker> waker_;
  std::atomic<OpenFailure> failure_{OpenFailure::None};
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> handing_{false};
  std::mutex runMutex_;  // with stopped_: the end of both threads
  std::condition_variable stopped_;
  std::thread reader_;
  std::thread handOff_;

  // The reader's.
  std::unique_ptr<UdpSocket> socket_;
  DmxLevels merged_{};

  mutable std::mutex stateMutex_;  // guards *receiver_

  // The newest frame, from the reader to the hand-off thread.
  std::mutex frameMutex_;
  std::condition_variable frameReady_;
  DmxLevels newest_{};           // under frameMutex_
  bool hasFrame_ = false;        // under frameMutex_: newest_ holds a frame
  bool hasNewest_ = false;       // under frameMutex_: newest_ waits for the hand-off thread
  Clock::time_point handedAt_{};  // under frameMutex_: the last hand-on (refresh)
  bool alive_ = false;           // under frameMutex_: a source lives (refresh)
  Clock::time_point newestReadAt_{};  // under frameMutex_
  long long newestReadyAt_ = 0;       // under frameMutex_: latency trace
  DmxLevels levels_{};           // the hand-off thread's
};

}  // namespace kelvaro::net
