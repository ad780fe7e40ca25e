// SPDX-License-Identifier: GPL-3.0-or-later
// The least a program can do between a network DMX packet and a key in an X
// window: the yardstick Kelvaro's Art-Net and sACN inputs are measured
// against (bench/net_latency.py).
//
//   net_floor_client UNIVERSE [ADDRESS [WINDOW TITLE]]
//       joins sACN universe UNIVERSE's group on loopback (or on the interface
//       with ADDRESS); on a rise of slot 1 to 128 or more, one XTest press and
//       release of k into whatever has the focus. With WINDOW (an X window
//       id) and TITLE: the least a program that never types into the wrong
//       window can do: one round trip first (the focus and WINDOW's WM_NAME),
//       and the key only when the focus is on WINDOW and its title is TITLE.
//
// One blocking recv per packet, the slot read at its fixed offset, no other
// checks, no toolkit.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: net_floor_client UNIVERSE [INTERFACE-ADDRESS [WINDOW TITLE]]\n");
    return 2;
  }
  const unsigned universe = static_cast<unsigned>(std::atoi(argv[1]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const xcb_window_t target = argc > 4 ? static_cast<xcb_window_t>(std::strtoul(argv[3], nullptr, 0)) : 0;
  const std::string title = argc > 4 ? argv[4] : "";
  xcb_connection_t* c = XGetXCBConnection(display);
  // One round trip: is the focus on the target, and is it the window meant?
  auto confirmed = [&] {
    if (target == 0) return true;
    const auto focusAsked = xcb_get_input_focus(c);
    const auto nameAsked = xcb_get_property(c, 0, target, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, focusAsked, nullptr);
    xcb_get_property_reply_t* name = xcb_get_property_reply(c, nameAsked, nullptr);
    const bool ok = focus && name && focus->focus == target &&
                    std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                static_cast<std::size_t>(xcb_get_property_value_length(name))) == title;
    std::free(focus);
    std::free(name);
    return ok;
  };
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
    if (now && !above && confirmed()) {
      XTestFakeKeyEvent(display, key, True, CurrentTime);
      XTestFakeKeyEvent(display, key, False, CurrentTime);
      XFlush(display);
    }
    above = now;
  }
}
