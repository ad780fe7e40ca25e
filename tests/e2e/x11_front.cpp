// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11_front.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kelvaro::test {

// With no display to open, the pointer stays null: ActivePid then answers 0 and Activate does
// nothing.
Front::Front() : display_(XOpenDisplay(nullptr)) {}

Front::~Front() {
  if (display_) XCloseDisplay(display_);
}

long Front::ActivePid() const {
  if (!display_) return 0;
  // The window manager keeps the active window's id on the root window; Property gives 0 if it is
  // absent.
  const auto active = static_cast<Window>(Property(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW));
  return active == 0 ? 0 : Property(active, "_NET_WM_PID", XA_CARDINAL);
}

void Front::Activate(std::uint64_t window) const {
  if (!display_) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(window);
  event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  // Sent to the root with these masks so that the window manager, which listens there, gets it.
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // No reply is awaited here, so without the flush the request could sit in Xlib's buffer.
  XFlush(display_);
}

long Front::Property(unsigned long window, const char* name, unsigned long type) const {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long value = 0;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && count == 1 && format == 32) {
    // Xlib hands format 32 items over as longs, even where a long has 64 bits.
    value = *reinterpret_cast<long*>(data);
  }
  if (data) XFree(data);
  return value;
}

}  // namespace kelvaro::test
