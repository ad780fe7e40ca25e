// SPDX-License-Identifier: GPL-3.0-or-later
// The least a program can do between olad and a key in an X window: the
// yardstick Kelvaro's own OLA path is measured against (bench/ola_latency.py).
//
//   ola_floor_client SLOT                 on a rise of SLOT (0-based) to 128 or
//                                         more, one XTest press and release of k
//                                         into whatever has the focus
//   ola_floor_client SLOT --activate WIN  the same, but first asks the window
//                                         manager to activate window WIN (hex or
//                                         decimal id) by _NET_ACTIVE_WINDOW and
//                                         waits for its FocusIn; prints the
//                                         time that took to stdout
//
// Universe 1 of the olad on this machine; no lookups, no checks, no toolkit.
// OLA first: X11's macros (CurrentTime) clash with its names.
#include <ola/DmxBuffer.h>
#include <ola/Logging.h>
#include <ola/client/ClientWrapper.h>
//
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

Display* display = nullptr;
unsigned slot = 0;
Window target = None;  // --activate only
KeyCode key = 0;
bool above = false;  // the slot's level was 128 or more in the last frame

void Registered(const ola::client::Result&) {}

// Waits, at most a second, for the target's FocusIn.
bool WaitForFocusIn() {
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == FocusIn && event.xfocus.window == target && event.xfocus.detail != NotifyPointer) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
}

void Activate() {
  // Old focus events (the bench moving the focus away) are not this activation's.
  while (XPending(display) > 0) {
    XEvent stale;
    XNextEvent(display, &stale);
  }
  const auto start = Clock::now();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  const bool focused = WaitForFocusIn();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf(focused ? "activation %.3f ms\n" : "activation timed out after %.3f ms\n", ms);
  std::fflush(stdout);
}

void OnDmx(const ola::client::DMXMetadata& metadata, const ola::DmxBuffer& buffer) {
  if (metadata.universe != 1) return;
  const bool now = slot < buffer.Size() && buffer.Get(slot) >= 128;
  const bool rise = now && !above;
  above = now;
  if (!rise) return;
  if (target != None) Activate();
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--activate") == 0)) {
    std::fprintf(stderr, "usage: %s SLOT [--activate WINDOW]\n", argv[0]);
    return 2;
  }
  slot = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  display = XOpenDisplay(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "ola_floor_client: no X display with XTEST\n");
    return 1;
  }
  key = XKeysymToKeycode(display, XK_k);
  if (argc == 4) {
    target = static_cast<Window>(std::strtoul(argv[3], nullptr, 0));
    XSelectInput(display, target, FocusChangeMask);
    XSync(display, False);
  }
  ola::InitLogging(ola::OLA_LOG_WARN, ola::OLA_LOG_STDERR);
  ola::client::OlaClientWrapper wrapper(false);  // never starts an olad of its own
  if (!wrapper.Setup()) {
    std::fprintf(stderr, "ola_floor_client: olad does not answer\n");
    return 1;
  }
  ola::client::OlaClient* client = wrapper.GetClient();
  client->SetDMXCallback(ola::NewCallback(&OnDmx));
  client->RegisterUniverse(1, ola::client::REGISTER, ola::NewSingleCallback(&Registered));
  wrapper.GetSelectServer()->Run();
  XCloseDisplay(display);
  return 0;
}
