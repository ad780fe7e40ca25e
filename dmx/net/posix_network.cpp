// SPDX-License-Identifier: GPL-3.0-or-later
// The network inputs' sockets on Linux: one UDP socket bound to the port on
// every address (so that broadcast and multicast arrive, which a socket bound
// to a unicast address would not see), IP_PKTINFO to keep only what came in
// on the chosen interface, an eventfd to wake the wait.
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "dmx/net/network.h"

namespace kelvaro::net {

namespace {

// Gives the network inputs their sockets and wakers through poll. Opening looks up the chosen
// interface again, binds one socket to all addresses and hands it over together with the interface
// list, which later serves to join groups. Waiting polls the socket and the waker's eventfd
// together, so another thread can end the wait. Receiving then takes one datagram per call,
// dropping those from other interfaces. Addresses are in host order outside and turned to network
// order only at the system calls.
class EventWaker : public Waker {
 public:
  EventWaker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~EventWaker() override {
    if (fd_ >= 0) close(fd_);
  }
  // The eventfd counts, so a wake that comes before the wait is kept and ends it at once. Two
  // wakes before one wait make a count of 2, which a single read sets back to 0: they end one
  // wait, not two.
  void Wake() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
  }
  bool Wait(std::chrono::milliseconds limit) override {
    pollfd p{fd_, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(limit.count()));
    if (n > 0) {
      Clear();
      return true;
    }
    return false;
  }
  // The descriptor is non-blocking, so this returns at once even when no wake is pending.
  void Clear() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(fd_, &count, sizeof count);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

class PosixSocket : public UdpSocket {
 public:
  PosixSocket(int fd, std::optional<NetInterface> on, std::vector<NetInterface> all)
      : fd_(fd), on_(std::move(on)), all_(std::move(all)) {}
  ~PosixSocket() override { close(fd_); }

  WaitResult Wait(Waker& waker, std::chrono::milliseconds limit) override {
    // The waker has to come from this network's MakeWaker(); the cast does not check it, and
    // another kind of Waker would be undefined behaviour.
    auto& events = static_cast<EventWaker&>(waker);
    pollfd p[2] = {{fd_, POLLIN, 0}, {events.fd(), POLLIN, 0}};
    const int n = poll(p, 2, static_cast<int>(limit.count()));
    // A signal that interrupts the poll counts as a timeout, so the caller goes round its loop and
    // works out a new limit instead of giving up the socket.
    if (n < 0) return errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
    if (n == 0) return WaitResult::TimedOut;
    // The wake is looked at first. When a datagram waits as well it stays in the system's queue,
    // and the next Wait() returns at once.
    if (p[1].revents & POLLIN) {
      events.Clear();
      return WaitResult::Woken;
    }
    return WaitResult::Readable;
  }

  std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer, Peer& from) override {
    // Goes round until a datagram fits and came in on the right interface, or none waits. The
    // message header is built anew each time because recvmsg overwrites its lengths. An empty
    // datagram returns size 0, which is not the same as none.
    for (;;) {
      sockaddr_in peer{};
      iovec io{buffer.data(), buffer.size()};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
      msghdr message{};
      message.msg_name = &peer;
      message.msg_namelen = sizeof peer;
      message.msg_iov = &io;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t n = recvmsg(fd_, &message, MSG_DONTWAIT);
      if (n < 0) return std::nullopt;  // EAGAIN: nothing waits; anything else: nothing usable
      if (message.msg_flags & MSG_TRUNC) continue;
      // Depends on the IP_PKTINFO option set in Open(): without that record ArrivedOn() is false
      // and each datagram would be dropped.
      if (on_ && !ArrivedOn(message, on_->index)) continue;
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
    // With MSG_DONTWAIT a full send buffer gives false instead of holding up the reader.
    return sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), sizeof peer) ==
           static_cast<ssize_t>(bytes.size());
  }

  bool JoinGroup(std::uint32_t group) override {
    bool joined = false;
    for (const NetInterface& i : all_) {
      // A chosen interface is tried whatever its multicast flag says; without one, only those that
      // have the flag.
      if (on_ ? i.index != on_->index : !i.multicast) continue;
      ip_mreq request{};
      request.imr_multiaddr.s_addr = htonl(group);
      request.imr_interface.s_addr = htonl(i.address);
      if (setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0) joined = true;
    }
    return joined;
  }

 private:
  static bool ArrivedOn(msghdr& message, unsigned index) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        // Copied out, since the control data need not be aligned for an in_pktinfo.
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        return static_cast<unsigned>(info.ipi_ifindex) == index;
      }
    }
    return false;
  }

  int fd_;
  std::optional<NetInterface> on_;
  std::vector<NetInterface> all_;
};

class PosixNetwork : public Network {
 public:
  std::vector<NetInterface> Interfaces() override {
    std::vector<NetInterface> list;
    ifaddrs* first = nullptr;
    if (getifaddrs(&first) != 0) return list;
    // The system lists one entry per address, so an interface with two IPv4 addresses appears
    // twice, with the same name and index.
    for (ifaddrs* a = first; a; a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
      NetInterface i;
      i.name = a->ifa_name;
      i.address = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
      if (a->ifa_netmask) i.netmask = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
      i.index = if_nametoindex(a->ifa_name);
      i.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
      i.multicast = (a->ifa_flags & IFF_MULTICAST) != 0;
      list.push_back(std::move(i));
    }
    freeifaddrs(first);
    return list;
  }

  std::unique_ptr<UdpSocket> Open(std::uint16_t port, const std::optional<NetInterface>& on,
                                  OpenFailure& failure) override {
    failure = OpenFailure::None;
    std::vector<NetInterface> all = Interfaces();
    std::optional<NetInterface> chosen;
    if (on) {
      for (const NetInterface& i : all) {
        // Both must match: the name alone would not tell two addresses of one interface apart. The
        // fresh entry is kept, with its present index.
        if (i.name == on->name && i.address == on->address) chosen = i;
      }
      if (!chosen) {
        failure = OpenFailure::NoInterface;
        return nullptr;
      }
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      failure = OpenFailure::SystemError;
      return nullptr;
    }
    const int one = 1;
    const int zero = 0;
    // Has to be set before bind, which is where the system decides whether the port can be shared.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // beside olad or another receiver
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    // Only the groups this socket joined, not every group of the machine.
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      // errno is read before close, which may change it.
      failure = errno == EADDRINUSE ? OpenFailure::PortInUse
                : errno == EACCES   ? OpenFailure::NotPermitted
                                    : OpenFailure::SystemError;
      close(fd);
      return nullptr;
    }
    // From here the socket object owns the descriptor and closes it.
    return std::make_unique<PosixSocket>(fd, chosen, std::move(all));
  }

  std::unique_ptr<Waker> MakeWaker() override { return std::make_unique<EventWaker>(); }

  std::string HostName() override {
    char name[256] = {};
    // The last byte is held back and stays zero, so the name is terminated even if it was cut
    // short.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
  }
};

}  // namespace

std::unique_ptr<Network> SystemNetwork() { return std::make_unique<PosixNetwork>(); }

}  // namespace kelvaro::net
