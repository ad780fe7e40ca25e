// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows tests' desk: one datagram to 127.0.0.1, so nothing leaves the
// machine. Winsock must be started (WSAStartup) by the caller.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <vector>

namespace kelvaro::test {

inline void SendToLoopback(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(s, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
         reinterpret_cast<sockaddr*>(&to), sizeof to);
  closesocket(s);
}

}  // namespace kelvaro::test
