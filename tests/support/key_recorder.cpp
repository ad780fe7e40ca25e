// SPDX-License-Identifier: GPL-3.0-or-later
// A target window for key-injection tests: a plain Xlib top-level window that
// writes one line per key press it reads, "<keysym name> <state in hex>".
//
// The keysym is resolved when the program reads the event, against the
// keyboard map the server holds at that moment, with the event's modifiers
// (Shift, Num Lock) applied as a toolkit would. With --late MS the program
// handles each key press no earlier than MS after the server stamped it, as a
// busy program does.
//
// key_recorder --title T --name N --class C --out FILE --ready FILE [--late MS] [--display D]
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Options {
  std::string title, name, className, out, ready, display;
  long lateMs = 0;
};

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--title") options.title = value;
    else if (key == "--name") options.name = value;
    else if (key == "--class") options.className = value;
    else if (key == "--out") options.out = value;
    else if (key == "--ready") options.ready = value;
    else if (key == "--display") options.display = value;
    else if (key == "--late") options.lateMs = std::strtol(value, nullptr, 10);
    else return false;
  }
  return !options.out.empty() && !options.ready.empty();
}

// The server's time now, read from the PropertyNotify of a property we touch.
Time ServerTime(Display* dpy, Window window, Atom stamp) {
  XChangeProperty(dpy, window, stamp, XA_INTEGER, 32, PropModeReplace, nullptr, 0);
  XEvent event;
  XWindowEvent(dpy, window, PropertyChangeMask, &event);
  return event.xproperty.time;
}

// The keysym the key resolves to now: the server's present map, the event's modifiers.
KeySym Resolve(Display* dpy, const XKeyEvent& key) {
  XkbDescPtr xkb = XkbGetMap(dpy, XkbAllClientInfoMask, XkbUseCoreKbd);
  if (!xkb) return NoSymbol;
  unsigned consumed = 0;
  KeySym keysym = NoSymbol;
  if (!XkbTranslateKeyCode(xkb, static_cast<KeyCode>(key.keycode), key.state, &consumed, &keysym)) keysym = NoSymbol;
  XkbFreeKeyboard(xkb, 0, True);
  return keysym;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: key_recorder --title T --name N --class C --out FILE --ready FILE [--late MS] "
                 "[--display D]\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(options.display.empty() ? nullptr : options.display.c_str());
  if (!dpy) {
    std::fprintf(stderr, "key_recorder: cannot open the display\n");
    return 1;
  }
  FILE* out = std::fopen(options.out.c_str(), "w");
  if (!out) return 1;

  const int screen = DefaultScreen(dpy);
  const Window window = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 10, 10, 240, 80, 1,
                                            BlackPixel(dpy, screen), WhitePixel(dpy, screen));
  // Titles as given (UTF-8 for _NET_WM_NAME, the same bytes for WM_NAME);
  // WM_CLASS bytes as given, which X11 reads as Latin-1.
  XStoreName(dpy, window, options.title.c_str());
  XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(options.title.data()),
                  static_cast<int>(options.title.size()));
  XClassHint hint{options.name.data(), options.className.data()};
  XSetClassHint(dpy, window, &hint);
  XWMHints wmHints{};
  wmHints.flags = InputHint | StateHint;
  wmHints.input = True;  // takes the focus when the window manager or a client gives it
  wmHints.initial_state = NormalState;
  XSetWMHints(dpy, window, &wmHints);
  Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, window, &deleteWindow, 1);
  XSelectInput(dpy, window, KeyPressMask | StructureNotifyMask | PropertyChangeMask);
  // A window manager that has only just announced itself may drop the map
  // request (openbox does, now and then, in its first moments): ask again
  // every second until the window is mapped.
  XEvent event;
  for (bool mapped = false; !mapped;) {
    XMapWindow(dpy, window);
    XFlush(dpy);
    const auto askAgain = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!(mapped = XCheckTypedWindowEvent(dpy, window, MapNotify, &event))) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(askAgain - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd connection{ConnectionNumber(dpy), POLLIN, 0};
      poll(&connection, 1, static_cast<int>(left.count()));
    }
  }

  // Server time -> our clock, to hold each key press until it is --late old.
  const Atom stamp = XInternAtom(dpy, "KELVARO_RECORDER_STAMP", False);
  const Time serverNow = ServerTime(dpy, window, stamp);
  const auto localNow = std::chrono::steady_clock::now();

  if (FILE* ready = std::fopen(options.ready.c_str(), "w")) std::fclose(ready);

  for (;;) {
    XNextEvent(dpy, &event);
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) break;
    if (event.type == DestroyNotify) break;
    if (event.type != KeyPress) continue;
    if (options.lateMs > 0) {
      // Server time is in milliseconds and wraps after 49 days; the difference is enough.
      const auto age = std::chrono::milliseconds(static_cast<long>(event.xkey.time - serverNow));
      std::this_thread::sleep_until(localNow + age + std::chrono::milliseconds(options.lateMs));
    }
    const KeySym keysym = Resolve(dpy, event.xkey);
    const char* name = keysym == NoSymbol ? nullptr : XKeysymToString(keysym);
    std::fprintf(out, "%s 0x%x\n", name ? name : "NoSymbol", event.xkey.state);
    std::fflush(out);
  }
  std::fclose(out);
  XCloseDisplay(dpy);
  return 0;
}
