// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11_keys.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace kelvaro::test {

bool KeyIsDown(std::uint32_t keysym) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  char keys[32] = {};
  XQueryKeymap(dpy, keys);
  const KeyCode code = XKeysymToKeycode(dpy, keysym);
  XCloseDisplay(dpy);
  return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

OwnWindow::OwnWindow(const std::string& title) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  display_ = dpy;
  const Window root = DefaultRootWindow(dpy);
  window_ = XCreateSimpleWindow(dpy, root, 10, 10, 200, 100, 0, 0, WhitePixel(dpy, DefaultScreen(dpy)));
  XStoreName(dpy, window_, title.c_str());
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

void OwnWindow::Rename(const std::string& title) {
  if (!display_) return;
  Display* dpy = static_cast<Display*>(display_);
  XStoreName(dpy, window_, title.c_str());
  XSync(dpy, False);
}

void OwnWindow::RenameEncoded(const std::string& encoding, const std::string& bytes) {
  if (!display_) return;
  Display* dpy = static_cast<Display*>(display_);
  XChangeProperty(dpy, window_, XA_WM_NAME, XInternAtom(dpy, encoding.c_str(), False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  XSync(dpy, False);
}

OwnWindow::~OwnWindow() {
  if (!display_) return;
  Display* dpy = static_cast<Display*>(display_);
  XDestroyWindow(dpy, window_);
  XCloseDisplay(dpy);
}

}  // namespace kelvaro::test
