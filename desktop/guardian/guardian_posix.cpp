// SPDX-License-Identifier: GPL-3.0-or-later
// kelvaro-guardian: started by Kelvaro with a pipe as its standard input, told
// of every key press and release Kelvaro sends; when the pipe closes (Kelvaro
// ended, however it ended) it lets go of the keys still down and ends.
//
//   kelvaro-guardian x11 [DISPLAY]          XTEST on a display connection of its own
//   kelvaro-guardian kde [WAYLAND_DISPLAY]  KWin's fake input on a connection of its own
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "desktop/guardian/noted_keys.h"
#include "desktop/guardian/releaser.h"

namespace {

using namespace kelvaro::desktop::guardian;

volatile std::sig_atomic_t stopAsked = 0;

void OnStop(int) { stopAsked = 1; }

}  // namespace

int main(int argc, char** argv) {
  const std::string system = argc > 1 ? argv[1] : "";
  const std::string display = argc > 2 ? argv[2] : "";
  // A session of its own: a terminal's Ctrl+C or hang-up, and a signal sent
  // to Kelvaro's process group, do not end it together with Kelvaro.
  setsid();
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  std::unique_ptr<Releaser> releaser;
  if (system == "x11") {
    releaser = MakeX11Releaser(display, error);
#ifdef KELVARO_HAVE_KDE
  } else if (system == "kde") {
    releaser = MakeKdeReleaser(display, error);
#endif
  } else {
    std::fprintf(stderr, "usage: kelvaro-guardian x11|kde [DISPLAY]\n");
    return 2;
  }
  if (!releaser) {
    std::fprintf(stderr, "kelvaro-guardian: %s; keys held when Kelvaro ends abruptly may stay down\n",
                 error.c_str());
    return 1;
  }

  NotedKeys keys;
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {releaser->EventFd(), POLLIN, 0}};
    const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
    if (stopAsked) break;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) releaser->HandleEvents();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::uint8_t buffer[256];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0) {
        keys.Feed(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      break;  // closed: Kelvaro has ended
    }
  }
  const auto down = keys.LastFirst();
  if (!down.empty() && !releaser->Release(down)) {
    std::fprintf(stderr, "kelvaro-guardian: the window system did not take the releases of %zu keys\n", down.size());
    return 1;
  }
  return 0;
}
