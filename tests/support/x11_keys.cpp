// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11_keys.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace kelvaro::test {

// Lets tests query and change windows and keys directly through Xlib. The free functions each open
// a connection to the default display and close it again, while the window object keeps one
// connection for its lifetime, and its methods do nothing without it. Changes end with XSync, so
// the server has processed them on return, though a window manager may react later. The key query
// tests one bit of the server's 32-byte key map: keycode 38 is bit 6 of byte 4.
bool KeyIsDown(std::uint32_t keysym) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  char keys[32] = {};
  XQueryKeymap(dpy, keys);
  const KeyCode code = XKeysymToKeycode(dpy, keysym);
  XCloseDisplay(dpy);
  return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

// Writes both title properties so that readers of either see the new title. Properties live in the
// server, so the window may belong to another client.
void Retitle(unsigned long window, const std::string& title) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  XStoreName(dpy, window, title.c_str());
  XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

bool SetWmName(unsigned long window, const std::string& title, const std::string& encoding) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  // Any encoding name other than these two selects compound text.
  const XICCEncodingStyle style = encoding == "STRING"        ? XStringStyle
                                  : encoding == "UTF8_STRING" ? XUTF8StringStyle
                                                              : XCompoundTextStyle;
  std::string copy = title;
  char* list[] = {copy.data()};
  XTextProperty text{};
  // A positive result counts characters that could not be converted, so only Success will do: a
  // Cyrillic title as "STRING" returns false and leaves the window as it was.
  const bool encoded = Xutf8TextListToTextProperty(dpy, list, 1, style, &text) == Success;
  if (encoded) {
    XSetWMName(dpy, window, &text);
    XFree(text.value);
    // Readers that prefer _NET_WM_NAME would otherwise keep seeing the old title instead of the
    // encoded WM_NAME.
    XDeleteProperty(dpy, window, XInternAtom(dpy, "_NET_WM_NAME", False));
    XSync(dpy, False);
  }
  XCloseDisplay(dpy);
  return encoded;
}

OwnWindow::OwnWindow(const std::string& title) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  display_ = dpy;
  const Window root = DefaultRootWindow(dpy);
  window_ = XCreateSimpleWindow(dpy, root, 10, 10, 200, 100, 0, 0, WhitePixel(dpy, DefaultScreen(dpy)));
  XStoreName(dpy, window_, title.c_str());
  // Xlib expects format 32 data as an array of long, even where long has 64 bits, so a pid_t could
  // not be passed directly.
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(dpy, window_, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(dpy, window_, &hints);
  XMapWindow(dpy, window_);
  XSync(dpy, False);
}

// Changes WM_NAME alone, which is enough here because the constructor sets no _NET_WM_NAME.
void OwnWindow::Rename(const std::string& title) {
  if (!display_) return;
  Display* dpy = static_cast<Display*>(display_);
  XStoreName(dpy, window_, title.c_str());
  XSync(dpy, False);
}

namespace {

// No value removes the property, whereas 0 is stored as a value like any other.
void SetOrDelete(Display* dpy, Window window, const char* name, Atom type, std::optional<unsigned long> value) {
  const Atom property = XInternAtom(dpy, name, False);
  if (value) {
    const unsigned long data = *value;
    XChangeProperty(dpy, window, property, type, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&data), 1);
  } else {
    XDeleteProperty(dpy, window, property);
  }
  XSync(dpy, False);
}

}  // namespace

void OwnWindow::SetPid(std::optional<unsigned long> pid) {
  if (display_) SetOrDelete(static_cast<Display*>(display_), window_, "_NET_WM_PID", XA_CARDINAL, pid);
}

void OwnWindow::SetLeader(std::optional<unsigned long> leader) {
  if (display_) SetOrDelete(static_cast<Display*>(display_), window_, "WM_CLIENT_LEADER", XA_WINDOW, leader);
}

// Stacking is asked of the window manager, through a message to the root window. The return says
// that the request was sent, not that the order has changed.
void OwnWindow::Restack(bool top) {
  if (!display_) return;
  Display* dpy = static_cast<Display*>(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(dpy, "_NET_RESTACK_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager
  // No sibling is named, so Above and Below refer to the whole stack.
  event.xclient.data.l[1] = None;
  event.xclient.data.l[2] = top ? Above : Below;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(dpy, False);
}

void OwnWindow::Unmap() {
  if (!display_) return;
  Display* dpy = static_cast<Display*>(display_);
  // Besides unmapping, this sends the root window a synthetic UnmapNotify, which tells the window
  // manager to let go of the window even if it was not mapped.
  XWithdrawWindow(dpy, window_, DefaultScreen(dpy));
  XSync(dpy, False);
}

OwnWindow::~OwnWindow() {
  if (!display_) return;
  Display* dpy = static_cast<Display*>(display_);
  XDestroyWindow(dpy, window_);
  XCloseDisplay(dpy);
}

}  // namespace kelvaro::test
