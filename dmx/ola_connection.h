// SPDX-License-Identifier: GPL-3.0-or-later
// The connection to olad on a port of this machine, for the OLA input and the
// patching of input ports. OLA's headers are needed to use it.
#pragma once

#include <ola/client/ClientWrapper.h>
#include <ola/client/OlaClient.h>
#include <ola/network/TCPSocket.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "common/latency_trace.h"

namespace kelvaro::ola_connection {

// olad's connection, noting when its bytes arrive (for the latency trace).
class StampedSocket : public ola::network::TCPSocket {
 public:
  StampedSocket(int descriptor, long long* readyAt) : TCPSocket(descriptor), readyAt_(readyAt) {}
  void PerformRead() override {
    if (readyAt_) *readyAt_ = common::trace::Now();
    TCPSocket::PerformRead();
  }

 private:
  long long* readyAt_;
};

// A client wrapper that connects to the given port instead of the default one.
class PortClientWrapper : public ola::client::BaseClientWrapper {
 public:
  // readyAt: where the time olad's bytes last arrived goes (may be null).
  PortClientWrapper(std::uint16_t port, long long* readyAt = nullptr) : port_(port), readyAt_(readyAt) {}
  ola::client::OlaClient* client() { return client_.get(); }

 private:
  void CreateClient() override {
    if (!client_) client_.reset(new ola::client::OlaClient(m_socket.get()));
  }
  bool StartupClient() override { return client_->Setup(); }
  void InitSocket() override {
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(descriptor);
      return;
    }
    auto* connection = new StampedSocket(descriptor, readyAt_);
    m_socket.reset(connection);
    connection->SetReadNonBlocking();
    // olad's replies and our requests go out at once, not held back to fill a segment.
    connection->SetNoDelay();
  }
  std::uint16_t port_;
  long long* readyAt_;
  std::unique_ptr<ola::client::OlaClient> client_;
};

}  // namespace kelvaro::ola_connection
