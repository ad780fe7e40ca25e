// SPDX-License-Identifier: GPL-3.0-or-later
// The least a hand-off between two threads costs on this machine: a thread
// asleep in poll() on an eventfd (as a user-interface thread waits in its
// event loop) woken by another thread's write, measured from the write to
// the sleeper running. The floor of the one hop a network cue takes from the
// reading thread to the window (bench/net_latency.py prints it beside the
// trace's handoff>handler step).
//
//   thread_wake_floor [ROUNDS]
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {
long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return 1;
  std::atomic<long long> writtenAt{0};
  std::vector<double> us;
  std::thread sleeper([&] {
    for (int i = 0; i < rounds; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, -1) != 1) return;
      const long long woke = NowNs();
      std::uint64_t count = 0;
      if (read(fd, &count, sizeof count) != sizeof count) return;
      us.push_back(static_cast<double>(woke - writtenAt.load()) / 1000.0);
    }
  });
  for (int i = 0; i < rounds; ++i) {
    // Long enough apart for the sleeper's processor to go idle, as between cues.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    writtenAt = NowNs();
    const std::uint64_t one = 1;
    if (write(fd, &one, sizeof one) != sizeof one) break;
  }
  sleeper.join();
  close(fd);
  if (us.empty()) return 1;
  std::sort(us.begin(), us.end());
  std::printf("thread wake floor (eventfd, idle sleeper, %zu rounds): median %.3f ms, p95 %.3f ms\n", us.size(),
              us[us.size() / 2] / 1000.0, us[std::min(us.size() - 1, us.size() * 95 / 100)] / 1000.0);
  return 0;
}
