// SPDX-License-Identifier: GPL-3.0-or-later
// DMX from the Open Lighting Architecture daemon (olad): one universe, whatever
// feeds it (Art-Net, sACN, USB Pro, ...). When olad stops or restarts, the
// input reconnects by itself.
//
// Two threads of its own: the reader serves olad's connection and only keeps
// the newest universe, so olad's messages are read on while keys play; the
// hand-off thread gives the newest frame to the sink and waits there. A rise
// that comes and goes entirely while a sequence plays is not seen.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "dmx/dmx_input.h"

namespace ola::client {
class DMXMetadata;
}
namespace ola {
class DmxBuffer;
namespace io {
class SelectServer;
}
}  // namespace ola

namespace kelvaro {

class OlaInput : public DmxInput {
 public:
  // port: olad's RPC port (9010 unless olad was started with another).
  explicit OlaInput(unsigned universe, std::uint16_t port = 9010);
  ~OlaInput() override;

  // Connected when olad answered; NotFound with DaemonAbsent when it did not
  // (the input keeps trying, and reports when olad answers).
  OpenResult Open() override;
  // Every frame carries the whole universe: nothing older is kept to clear.
  void Stop() override;
  bool WaitStopped(std::chrono::milliseconds limit) override;

  // How long the input waits between tries to reach olad.
  std::chrono::milliseconds retryPause{1000};
  // Tests only: called on the input's thread after its select loop is set up
  // and before it runs.
  std::function<void()> beforeLoop;

 private:
  void Run();
  void HandOff();
  void OnDmx(const ola::client::DMXMetadata& metadata, const ola::DmxBuffer& buffer);
  void Rest();

  const unsigned universe_;
  const std::uint16_t port_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};   // the reader
  std::atomic<bool> handing_{false};   // the hand-off thread
  std::mutex mutex_;  // guards server_
  std::condition_variable changed_;
  ola::io::SelectServer* server_ = nullptr;
  std::thread thread_;
  // The newest universe, from the reader to the hand-off thread.
  std::mutex frameMutex_;
  std::condition_variable frameReady_;
  DmxLevels newest_{};      // under frameMutex_
  bool hasNewest_ = false;  // under frameMutex_
  std::chrono::steady_clock::time_point newestReadAt_{};  // under frameMutex_: when it was read
  // Latency trace only: when olad's connection last became readable (the
  // reader's), and that time for the newest universe (under frameMutex_).
  long long readyAt_ = 0;
  long long newestReadyAt_ = 0;
  DmxLevels levels_{};      // the hand-off thread's
  std::thread handOff_;
};

// True when olad answers on this port of the local machine.
bool OlaDaemonAnswers(std::uint16_t port = 9010);

}  // namespace kelvaro
