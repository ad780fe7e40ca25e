// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux socket layer on loopback: receiving with the sender's address,
// the interface filter, the wake, a datagram too long for the buffer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "dmx/net/network.h"

namespace kelvaro::net {
namespace {

using std::chrono::milliseconds;

// A port of this test run's own, away from the protocols' ports.
std::uint16_t TestPort() { return static_cast<std::uint16_t>(40000 + getpid() % 20000); }

// The socket is not bound, so the system picks the sending port. For that reason the tests check
// only the sender's address.
void SendFromLoopback(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

std::optional<NetInterface> Loopback(Network& network) {
  for (const NetInterface& i : network.Interfaces()) {
    if (i.loopback) return i;
  }
  return std::nullopt;
}

TEST(PosixNetwork, ListsLoopback) {
  auto network = SystemNetwork();
  const auto lo = Loopback(*network);
  ASSERT_TRUE(lo);
  EXPECT_EQ(lo->address, 0x7F000001u);
  EXPECT_EQ(lo->netmask, 0xFF000000u);
  EXPECT_GT(lo->index, 0u);
  // FindInterface() also takes an address as text, and it has to lead to the same interface as the
  // flag did.
  EXPECT_EQ(FindInterface(network->Interfaces(), "127.0.0.1")->name, lo->name);
}

TEST(PosixNetwork, ReceivesOnEveryInterfaceAndOnTheOneChosen) {
  auto network = SystemNetwork();
  auto waker = network->MakeWaker();
  // Both rounds use the same port. The socket belongs to the loop body, so the first is gone
  // before the second is opened.
  for (const bool chosen : {false, true}) {
    // Starts as an error, so that None afterwards proves that Open() set it.
    OpenFailure failure = OpenFailure::SystemError;
    auto socket = network->Open(TestPort(), chosen ? Loopback(*network) : std::nullopt, failure);
    ASSERT_TRUE(socket) << static_cast<int>(failure);
    EXPECT_EQ(failure, OpenFailure::None);
    SendFromLoopback(TestPort(), {1, 2, 3});
    ASSERT_EQ(socket->Wait(*waker, milliseconds(10000)), WaitResult::Readable);
    std::array<std::uint8_t, 16> buffer{};
    Peer from;
    ASSERT_EQ(socket->Receive(buffer, from), std::optional<std::size_t>(3));
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(from.address, 0x7F000001u);
    // Receive() does not block: with the queue empty it gives no size at once.
    EXPECT_FALSE(socket->Receive(buffer, from)) << "nothing more waits";
  }
}

TEST(PosixNetwork, SkipsADatagramTooLongForTheBuffer) {
  auto network = SystemNetwork();
  auto waker = network->MakeWaker();
  OpenFailure failure;
  auto socket = network->Open(TestPort(), std::nullopt, failure);
  ASSERT_TRUE(socket);
  // 64 bytes do not fit the buffer of 16. The datagram must be dropped whole, not cut short and
  // handed on, and the single byte after it must still arrive.
  SendFromLoopback(TestPort(), std::vector<std::uint8_t>(64, 1));
  SendFromLoopback(TestPort(), {9});
  std::array<std::uint8_t, 16> buffer{};
  Peer from;
  std::optional<std::size_t> size;
  // A call that meets the long datagram may come back empty, so the pair of calls is repeated, for
  // about ten seconds at most.
  for (int k = 0; k < 100 && !size; ++k) {
    socket->Wait(*waker, milliseconds(100));
    size = socket->Receive(buffer, from);
  }
  ASSERT_EQ(size, std::optional<std::size_t>(1));
  EXPECT_EQ(buffer[0], 9);
}

TEST(PosixNetwork, WakeEndsTheWait) {
  auto network = SystemNetwork();
  auto waker = network->MakeWaker();
  OpenFailure failure;
  auto socket = network->Open(TestPort(), std::nullopt, failure);
  ASSERT_TRUE(socket);
  // The wake may come before the wait has begun or during it. It has to end the wait either way,
  // so a wake that comes early must be kept.
  std::thread other([&] { waker->Wake(); });
  EXPECT_EQ(socket->Wait(*waker, milliseconds(60000)), WaitResult::Woken);
  other.join();
  // The wake was taken: the next wait times out.
  EXPECT_EQ(socket->Wait(*waker, milliseconds(1)), WaitResult::TimedOut);
}

TEST(PosixNetwork, MissingInterfaceIsNotOpened) {
  auto network = SystemNetwork();
  // Starts as None, so that NoInterface can only have come from Open().
  OpenFailure failure = OpenFailure::None;
  NetInterface gone{"nosuch0", 0x0A0A0A0A, 0xFFFFFF00, 999, false, true};
  EXPECT_FALSE(network->Open(TestPort(), gone, failure));
  EXPECT_EQ(failure, OpenFailure::NoInterface);
}

TEST(NetAddress, ParsesAndFormatsDottedQuads) {
  EXPECT_EQ(ParseAddress("10.0.0.255"), std::optional<std::uint32_t>(0x0A0000FF));
  // Exactly four numbers up to 255 are accepted. A trailing dot or blank, an empty part and extra
  // leading zeros are all refused.
  for (const char* bad : {"", "10.0.0", "10.0.0.256", "10.0.0.1.", "a.b.c.d", "10..0.1", "1.2.3.4 ", "0010.1.1.1"}) {
    EXPECT_FALSE(ParseAddress(bad)) << bad;
  }
  EXPECT_EQ(FormatAddress(0xC0A80105), "192.168.1.5");
}

}  // namespace
}  // namespace kelvaro::net
