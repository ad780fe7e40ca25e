// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-process start-up on X11: from exec to the main window ("Kelvaro")
// listed by the window manager and viewable, median of several runs.
//
//   startup_bench RUNS PROGRAM [ARGS...]
//
// Needs a display with an EWMH window manager. The program runs with
// QT_QPA_PLATFORM=xcb and is ended with SIGTERM after each run.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Spawns the given program once per run and times it until a viewable window of the expected name
// is in the window manager's client list. The main loop sleeps on the X connection and calls
// MainWindowShown only after the root window's list property changes, so waiting costs the
// starting program little processor time. Each run's process is ended and reaped before the next
// starts, and one run without the window within 20 seconds ends the whole bench with an error.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool MainWindowShown(Display* dpy, Atom clientList) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), clientList, 0, 4096, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) != Success || data == nullptr) {
    return false;
  }
  bool shown = false;
  // Xlib hands format 32 data over as an array of longs, also where a long has 64 bits, so it can
  // be read as Window values directly.
  const auto* windows = reinterpret_cast<const Window*>(data);
  for (unsigned long i = 0; i < count && !shown; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(dpy, windows[i], &name) && name) {
      shown = std::strcmp(name, "Kelvaro") == 0 && XGetWindowAttributes(dpy, windows[i], &attributes) &&
              attributes.map_state == IsViewable;
      XFree(name);
    }
  }
  XFree(data);
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench RUNS PROGRAM [ARGS...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "startup_bench: no X display\n");
    return 1;
  }
  // Xlib's default handler would end the process on a BadWindow; with this one the failed query
  // returns zero and the scan goes on to the next window.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go while we look
  const Atom clientList = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
  XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.emplace_back(*e);
  }
  env.emplace_back("QT_QPA_PLATFORM=xcb");
  std::vector<char*> envp;
  // These pointers reach into the strings of env, which must not change from here on.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    // Drops changes left from the previous run's closing window before the clock starts.
    while (XPending(dpy)) {
      XEvent event;
      XNextEvent(dpy, &event);
    }
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, envp.data()) != 0) {
      std::fprintf(stderr, "startup_bench: cannot start %s\n", argv[2]);
      return 1;
    }
    bool shown = false;
    while (!shown && Clock::now() - start < std::chrono::seconds(20)) {
      // Events already in Xlib's queue would not wake poll, so it sleeps only when there are none,
      // and at most 100 ms so that the deadline is checked.
      if (XPending(dpy) == 0) {
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, 100);
      }
      bool listChanged = false;
      while (XPending(dpy)) {
        XEvent event;
        XNextEvent(dpy, &event);
        listChanged |= event.type == PropertyNotify && event.xproperty.atom == clientList;
      }
      if (listChanged) shown = MainWindowShown(dpy, clientList);
    }
    // Taken before the SIGTERM, so the program's shutdown is not counted.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!shown) {
      std::fprintf(stderr, "startup_bench: the main window did not appear\n");
      return 1;
    }
    times.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::sort(times.begin(), times.end());
  std::printf("exec to main window mapped: median %.1f ms, min %.1f ms, max %.1f ms, n=%zu\n",
              times[times.size() / 2], times.front(), times.back(), times.size());
  return 0;
}
