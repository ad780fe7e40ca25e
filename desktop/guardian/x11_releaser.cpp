// SPDX-License-Identifier: GPL-3.0-or-later
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "desktop/guardian/releaser.h"

namespace kelvaro::desktop::guardian {

namespace {

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// XTEST on a display connection of its own: the server's keyboard state is
// one for all clients, so a release from here lets go of a key Kelvaro pressed.
class X11Releaser : public Releaser {
 public:
  explicit X11Releaser(Display* dpy) : dpy_(dpy) {}
  ~X11Releaser() override { XCloseDisplay(dpy_); }

  int EventFd() const override { return ConnectionNumber(dpy_); }
  void HandleEvents() override {
    // Nothing is selected, but every client hears of keymap changes.
    while (XPending(dpy_) > 0) {
      XEvent event;
      XNextEvent(dpy_, &event);
    }
  }

  bool Release(const std::vector<GuardKey>& keys) override {
    // A round trip first: what Kelvaro's connection sent before it closed is
    // handled by then.
    XSync(dpy_, False);
    for (const GuardKey& key : keys) XTestFakeKeyEvent(dpy_, key.code, False, CurrentTime);
    XSync(dpy_, False);
    return true;
  }

 private:
  Display* dpy_;
};

}  // namespace

std::unique_ptr<Releaser> MakeX11Releaser(const std::string& display, std::string& error) {
  Display* dpy = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!dpy) {
    error = "cannot open the X display";
    return nullptr;
  }
  XSetErrorHandler(&IgnoreXError);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor)) {
    XCloseDisplay(dpy);
    error = "the X server has no XTEST extension";
    return nullptr;
  }
  return std::make_unique<X11Releaser>(dpy);
}

}  // namespace kelvaro::desktop::guardian
