// DMX from the Open Lighting Architecture daemon (olad): one universe, whatever
// feeds it (Art-Net, sACN, USB Pro, ...). Frames go to the sink on a thread of
// our own; when olad stops or restarts, the input reconnects by itself.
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

  // 1 when olad answered; 0 when it did not (the input keeps trying).
  std::int32_t Open() override;
  InputSource Source() const override { return {SourceKind::OlaUniverse, universe_}; }
  void RequestClearLevels() override { clearRequested_ = true; }
  std::atomic<std::int32_t>& Channels() override { return channelCount_; }
  void Stop() override;
  bool WaitStopped(std::chrono::milliseconds limit) override;

  unsigned universe() const { return universe_; }
  // How long the input waits between tries to reach olad.
  std::chrono::milliseconds retryPause{1000};
  // Tests only: called on the input's thread after its select loop is set up
  // and before it runs.
  std::function<void()> beforeLoop;

 private:
  void Run();
  void OnDmx(const ola::client::DMXMetadata& metadata, const ola::DmxBuffer& buffer);
  void Rest();

  const unsigned universe_;
  const std::uint16_t port_;
  std::atomic<std::int32_t> channelCount_{DefaultChannelCount};
  std::atomic<bool> clearRequested_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  DmxLevels levels_{};
  std::mutex mutex_;  // guards server_
  std::condition_variable changed_;
  ola::io::SelectServer* server_ = nullptr;
  std::thread thread_;
};

// True when olad answers on this port of the local machine.
bool OlaDaemonAnswers(std::uint16_t port = 9010);

}  // namespace kelvaro
