// SPDX-License-Identifier: GPL-3.0-or-later
// The system's UDP/IPv4 networking as the network inputs need it: the list of
// interfaces, a socket bound to a port on every interface or on one, joining
// a multicast group, a wait that another thread can wake, sending a reply.
// One implementation per system (posix_network.cpp, winsock_network.cpp);
// tests pass a fake.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvaro::net {

struct NetInterface {
  std::string name;           // "eth0"; on Windows the adapter's friendly name
  std::uint32_t address = 0;  // IPv4, host order
  std::uint32_t netmask = 0;
  unsigned index = 0;         // the system's interface index
  bool loopback = false;
  bool multicast = false;     // can join multicast groups
};

// "192.168.1.10"; a string that is no dotted quad gives none.
std::string FormatAddress(std::uint32_t address);
std::optional<std::uint32_t> ParseAddress(std::string_view text);
// The interface named `wanted` (by name or by address); none when absent.
std::optional<NetInterface> FindInterface(const std::vector<NetInterface>& interfaces, std::string_view wanted);

// Wakes a thread waiting in UdpSocket::Wait or Waker::Wait. Wake(): any thread.
class Waker {
 public:
  virtual ~Waker() = default;
  virtual void Wake() = 0;
  // Waits until woken or `limit` has passed; true when woken. Clears the wake.
  virtual bool Wait(std::chrono::milliseconds limit) = 0;
};

// The sender of a datagram.
struct Peer {
  std::uint32_t address = 0;  // host order
  std::uint16_t port = 0;
};

enum class WaitResult { Readable, Woken, TimedOut, Failed };

// A bound, non-blocking UDP socket. One thread uses it.
class UdpSocket {
 public:
  virtual ~UdpSocket() = default;
  // Waits until a datagram waits, `waker` is woken (which clears it), or
  // `limit` has passed.
  virtual WaitResult Wait(Waker& waker, std::chrono::milliseconds limit) = 0;
  // The next datagram into `buffer`: its size, or none when no datagram
  // waits. A datagram longer than the buffer, or one that came in on another
  // interface than the socket's, is skipped.
  virtual std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer, Peer& from) = 0;
  virtual bool SendTo(std::span<const std::uint8_t> bytes, const Peer& to) = 0;
  // Joins the IPv4 multicast group (host order) on the socket's interface, or
  // on every multicast interface when it listens on all; true when joined on
  // at least one.
  virtual bool JoinGroup(std::uint32_t group) = 0;
};

// Why a socket could not be opened.
enum class OpenFailure { None, NoInterface, PortInUse, NotPermitted, SystemError };

class Network {
 public:
  virtual ~Network() = default;
  // The IPv4 interfaces that are up.
  virtual std::vector<NetInterface> Interfaces() = 0;
  // A socket bound to `port` that receives unicast, broadcast and (after
  // JoinGroup) multicast datagrams arriving on `on`, or on every interface
  // when none is given. Null with `failure` set when it cannot.
  virtual std::unique_ptr<UdpSocket> Open(std::uint16_t port, const std::optional<NetInterface>& on,
                                          OpenFailure& failure) = 0;
  virtual std::unique_ptr<Waker> MakeWaker() = 0;
  virtual std::string HostName() = 0;
};

// The system's networking.
std::unique_ptr<Network> SystemNetwork();

}  // namespace kelvaro::net
