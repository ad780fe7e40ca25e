#include "x11_keys.h"

#include <X11/Xlib.h>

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

}  // namespace kelvaro::test
