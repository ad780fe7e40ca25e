// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/ola_patch.h"

#include <ola/Callback.h>
#include <ola/client/ClientArgs.h>
#include <ola/client/ClientTypes.h>
#include <ola/client/Result.h>
#include <ola/io/SelectServer.h>
#include <ola/plugin_id.h>

#include "dmx/ola_connection.h"

namespace kelvaro {

namespace {

// Each public function here makes one request to olad over its own connection and blocks the
// caller until the reply comes or the limit ends the wait. FetchOlaInputPorts and
// PatchOlaInputPort hand OneRequest a lambda that sends the request; the reply callback fills the
// caller's locals, then calls done(), which ends the select loop. No state outlives a call.
constexpr unsigned RequestLimitMs = 2000;

// Connects to olad, sends one request and serves the connection until the
// reply has come (the request's callback calls done()) or the limit passes.
// False when olad did not answer at all.
template <class Request>
bool OneRequest(std::uint16_t rpcPort, Request request) {
  ola_connection::PortClientWrapper wrapper(rpcPort);
  if (!wrapper.Setup()) return false;
  ola::io::SelectServer* server = wrapper.GetSelectServer();
  bool replied = false;
  auto done = [&] {
    // The timeout below ends Run() in the same way, so this flag alone tells a reply from an
    // expired limit.
    replied = true;
    server->Terminate();
  };
  request(*wrapper.client(), done);
  // If the callback already ran inside request(), its Terminate() came before the loop and would
  // be lost; Run() would then wait out the limit for nothing.
  if (!replied) {
    server->RegisterSingleTimeout(RequestLimitMs, ola::NewSingleCallback(server, &ola::io::SelectServer::Terminate));
    server->Run();
  }
  return replied;
}

// Wraps a lambda as the callback type FetchDeviceInfo takes. A single-use callback deletes itself
// after it has run, hence the plain new at the call.
template <class F>
class Once : public ola::SingleUseCallback2<void, const ola::client::Result&, const std::vector<ola::client::OlaDevice>&> {
 public:
  explicit Once(F f) : f_(std::move(f)) {}

 private:
  void DoRun(const ola::client::Result& result, const std::vector<ola::client::OlaDevice>& devices) override {
    f_(result, devices);
  }
  F f_;
};

template <class F>
class OnceSet : public ola::SingleUseCallback1<void, const ola::client::Result&> {
 public:
  explicit OnceSet(F f) : f_(std::move(f)) {}

 private:
  void DoRun(const ola::client::Result& result) override { f_(result); }
  F f_;
};

}  // namespace

OlaInputPorts FetchOlaInputPorts(unsigned universe, std::uint16_t rpcPort) {
  OlaInputPorts ports;
  const bool replied = OneRequest(rpcPort, [&](ola::client::OlaClient& client, auto done) {
    auto handle = [&ports, universe, done](const ola::client::Result& result,
                                           const std::vector<ola::client::OlaDevice>& devices) {
      // On a failed result `answered` stays false, but done() below is still called, so the caller
      // does not sit out the limit.
      if (result.Success()) {
        ports.answered = true;
        for (const ola::client::OlaDevice& device : devices) {
          const bool artNet = device.PluginId() == ola::OLA_PLUGIN_ARTNET;
          const bool e131 = device.PluginId() == ola::OLA_PLUGIN_E131;
          for (const ola::client::OlaInputPort& port : device.InputPorts()) {
            const bool active = port.IsActive();
            // Checked before the plugin filter: a USB port feeding the universe sets universeFed
            // though it is never listed.
            if (active && port.Universe() == universe) ports.universeFed = true;
            if (!artNet && !e131) continue;
            OlaNetworkPort entry;
            entry.protocol = artNet ? OlaProtocol::ArtNet : OlaProtocol::E131;
            entry.device = device.Alias();
            entry.port = port.Id();
            entry.deviceName = device.Name();
            entry.description = port.Description();
            if (active) entry.universe = port.Universe();
            ports.network.push_back(std::move(entry));
          }
        }
      }
      done();
    };
    client.FetchDeviceInfo(ola::OLA_PLUGIN_ALL, new Once<decltype(handle)>(std::move(handle)));
  });
  if (!replied) ports = OlaInputPorts{};
  return ports;
}

std::string PatchOlaInputPort(const OlaNetworkPort& port, unsigned universe, std::uint16_t rpcPort) {
  // Stays as it is when the connection fails or the limit passes, since only the callback
  // overwrites it.
  std::string error = "olad did not answer";
  OneRequest(rpcPort, [&](ola::client::OlaClient& client, auto done) {
    auto handle = [&error, done](const ola::client::Result& result) {
      // An empty string means success to the caller, so a refusal without any text needs words of
      // its own.
      error = result.Success() ? std::string() : (result.Error().empty() ? "olad refused the patch" : result.Error());
      done();
    };
    client.Patch(port.device, port.port, ola::client::INPUT_PORT, ola::client::PATCH, universe,
                 new OnceSet<decltype(handle)>(std::move(handle)));
  });
  return error;
}

}  // namespace kelvaro
