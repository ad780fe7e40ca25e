// SPDX-License-Identifier: GPL-3.0-or-later
// The network inputs' sockets on Windows: Winsock 2. A socket bound to the
// chosen interface's address (Windows delivers that interface's broadcast
// and multicast to it) or to every address; the wait is
// WSAWaitForMultipleEvents on the socket's event and the waker's.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <mutex>

#include "dmx/net/network.h"

namespace kelvaro::net {

namespace {

// Implements the sockets, wakers and interface list of the network inputs over Winsock. Open
// checks the wanted interface against a fresh list, binds a UDP socket and wraps it together with
// that list, which JoinGroup later walks to choose where to join. A reader alternates between
// Wait, which blocks on the socket's event and the waker's, and Receive, repeated until it returns
// nothing. Constructing the network starts Winsock once per process, before any socket or event is
// made through it.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

std::string Utf8(const wchar_t* text) {
  if (!text) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The length includes the final 0, so 1 means an empty text and 0 a failed conversion; both give
  // an empty string.
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  // Writes all n bytes: the last is the 0 and lands on the string's own terminator.
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

class EventWaker : public Waker {
 public:
  EventWaker() : event_(WSACreateEvent()) {}
  ~EventWaker() override { WSACloseEvent(event_); }
  void Wake() override { WSASetEvent(event_); }
  bool Wait(std::chrono::milliseconds limit) override {
    const DWORD r = WSAWaitForMultipleEvents(1, &event_, FALSE, static_cast<DWORD>(limit.count()), FALSE);
    if (r == WSA_WAIT_EVENT_0) {
      // Winsock events stay set until reset. A wake that comes before the wait is therefore not
      // lost, and several wakes before one wait count as one.
      WSAResetEvent(event_);
      return true;
    }
    return false;
  }
  WSAEVENT event() const { return event_; }

 private:
  WSAEVENT event_;
};

class WinsockSocket : public UdpSocket {
 public:
  WinsockSocket(SOCKET s, std::optional<NetInterface> on, std::vector<NetInterface> all)
      : socket_(s), readable_(WSACreateEvent()), on_(std::move(on)), all_(std::move(all)) {
    WSAEventSelect(socket_, readable_, FD_READ);
  }
  ~WinsockSocket() override {
    closesocket(socket_);
    WSACloseEvent(readable_);
  }

  WaitResult Wait(Waker& waker, std::chrono::milliseconds limit) override {
    // The cast is unchecked, so the waker must come from this network's MakeWaker.
    auto& wake = static_cast<EventWaker&>(waker);
    // When both events are set, the lowest index is reported. Data is thus served before a wake,
    // and the wake stays set for the next call.
    WSAEVENT events[2] = {readable_, wake.event()};
    const DWORD r = WSAWaitForMultipleEvents(2, events, FALSE, static_cast<DWORD>(limit.count()), FALSE);
    if (r == WSA_WAIT_TIMEOUT) return WaitResult::TimedOut;
    if (r == WSA_WAIT_EVENT_0 + 1) {
      WSAResetEvent(wake.event());
      return WaitResult::Woken;
    }
    if (r == WSA_WAIT_EVENT_0) {
      // Receiving re-arms the event for the next datagram.
      WSAResetEvent(readable_);
      return WaitResult::Readable;
    }
    return WaitResult::Failed;
  }

  // Gives the next datagram, or nothing when none is waiting or the call fails. An empty datagram
  // gives a size of 0, so callers must test the optional and not the number.
  std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer, Peer& from) override {
    for (;;) {
      sockaddr_in peer{};
      int length = sizeof peer;
      const int n = recvfrom(socket_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                             reinterpret_cast<sockaddr*>(&peer), &length);
      if (n == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        // Too long for the buffer, or the echo of an earlier reply nobody took.
        if (error == WSAEMSGSIZE || error == WSAECONNRESET) continue;
        return std::nullopt;
      }
      // Peers are kept in host byte order; SendTo converts back, so a peer filled here can be
      // passed to it unchanged for a reply.
      from.address = ntohl(peer.sin_addr.s_addr);
      from.port = ntohs(peer.sin_port);
      return static_cast<std::size_t>(n);
    }
  }

  bool SendTo(std::span<const std::uint8_t> bytes, const Peer& to) override {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(to.port);
    peer.sin_addr.s_addr = htonl(to.address);
    return sendto(socket_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                  reinterpret_cast<sockaddr*>(&peer), sizeof peer) == static_cast<int>(bytes.size());
  }

  bool JoinGroup(std::uint32_t group) override {
    bool joined = false;
    for (const NetInterface& i : all_) {
      // With a chosen interface the group is joined only on entries with its index; otherwise on
      // each one that can do multicast. One success is enough for true, so a single failing
      // adapter does not spoil the rest.
      if (on_ ? i.index != on_->index : !i.multicast) continue;
      ip_mreq request{};
      request.imr_multiaddr.s_addr = htonl(group);
      request.imr_interface.s_addr = htonl(i.address);
      if (setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&request),
                     sizeof request) == 0) {
        joined = true;
      }
    }
    return joined;
  }

 private:
  SOCKET socket_;
  WSAEVENT readable_;
  std::optional<NetInterface> on_;
  std::vector<NetInterface> all_;
};

class WinsockNetwork : public Network {
 public:
  WinsockNetwork() { StartWinsock(); }

  std::vector<NetInterface> Interfaces() override {
    std::vector<NetInterface> list;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // When the buffer is too small the call writes the needed size to size and the next round
    // grows to it. The adapters may change in between, hence more than one retry, but no more than
    // three calls in all.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
      buffer.resize(size);
      result = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return list;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
      if (a->OperStatus != IfOperStatusUp) continue;
      // An adapter with several IPv4 addresses gives one entry for each, all with the same name
      // and index.
      for (IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
        if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
        NetInterface i;
        i.name = Utf8(a->FriendlyName);
        i.address = ntohl(reinterpret_cast<sockaddr_in*>(u->Address.lpSockaddr)->sin_addr.s_addr);
        const unsigned prefix = u->OnLinkPrefixLength;
        // A prefix of 24 leaves 8 host bits: 1 << 8 less 1 is 0xFF, inverted 0xFFFFFF00. Prefix 0
        // is handled apart because shifting a 32-bit value by 32 is undefined.
        i.netmask = prefix == 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1);
        i.index = a->IfIndex;
        i.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        i.multicast = (a->Flags & IP_ADAPTER_NO_MULTICAST) == 0;
        list.push_back(std::move(i));
      }
    }
    return list;
  }

  std::unique_ptr<UdpSocket> Open(std::uint16_t port, const std::optional<NetInterface>& on,
                                  OpenFailure& failure) override {
    failure = OpenFailure::None;
    std::vector<NetInterface> all = Interfaces();
    std::optional<NetInterface> chosen;
    if (on) {
      for (const NetInterface& i : all) {
        // Both must match, since a name alone can stand for several addresses. An interface whose
        // address has changed since it was picked is reported as missing.
        if (i.name == on->name && i.address == on->address) chosen = i;
      }
      if (!chosen) {
        failure = OpenFailure::NoInterface;
        return nullptr;
      }
    }
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
      failure = OpenFailure::SystemError;
      return nullptr;
    }
    const BOOL yes = TRUE;
    // Has to be set before bind to have an effect; it lets the port be shared with other sockets
    // that also set it.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&yes), sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(chosen ? chosen->address : INADDR_ANY);
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
      // Read before closesocket, which may replace the last error.
      const int error = WSAGetLastError();
      failure = error == WSAEADDRINUSE ? OpenFailure::PortInUse
                : error == WSAEACCES   ? OpenFailure::NotPermitted
                                       : OpenFailure::SystemError;
      closesocket(s);
      return nullptr;
    }
    // Receive is called until nothing is left, so a blocking socket would hang on the call after
    // the last datagram.
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    // From here the object owns the handle and closes it; the failed bind above has to close it by
    // hand.
    return std::make_unique<WinsockSocket>(s, chosen, std::move(all));
  }

  std::unique_ptr<Waker> MakeWaker() override { return std::make_unique<EventWaker>(); }

  std::string HostName() override {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
  }
};

}  // namespace

std::unique_ptr<Network> SystemNetwork() { return std::make_unique<WinsockNetwork>(); }

}  // namespace kelvaro::net
