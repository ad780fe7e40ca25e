// SPDX-License-Identifier: GPL-3.0-or-later
// The least a program can do between a network DMX packet and a key in an X
// window: the yardstick Kelvaro's Art-Net and sACN inputs are measured
// against (bench/net_latency.py).
//
//   net_floor_client UNIVERSE   joins sACN universe UNIVERSE's group on
//                               loopback; on a rise of slot 1 to 128 or more,
//                               one XTest press and release of k into
//                               whatever has the focus
//
// One blocking recv per packet, the slot read at its fixed offset, no checks,
// no toolkit.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: net_floor_client UNIVERSE [INTERFACE-ADDRESS]\n");
    return 2;
  }
  const unsigned universe = static_cast<unsigned>(std::atoi(argv[1]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const KeyCode key = XKeysymToKeycode(display, XK_k);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(5568);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return 1;
  ip_mreq group{};
  group.imr_multiaddr.s_addr = htonl(0xEFFF0000u | universe);
  group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
  if (argc > 2 && inet_pton(AF_INET, argv[2], &group.imr_interface) != 1) return 2;
  if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) return 1;
  bool above = false;
  unsigned char packet[700];
  for (;;) {
    const ssize_t n = recv(fd, packet, sizeof packet, 0);
    // Slot 1 of an E1.31 data packet of this universe.
    if (n < 127 || ((packet[113] << 8) | packet[114]) != static_cast<int>(universe)) continue;
    const bool now = packet[126] >= 128;
    if (now && !above) {
      XTestFakeKeyEvent(display, key, True, CurrentTime);
      XTestFakeKeyEvent(display, key, False, CurrentTime);
      XFlush(display);
    }
    above = now;
  }
}
