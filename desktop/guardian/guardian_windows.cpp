// SPDX-License-Identifier: GPL-3.0-or-later
// kelvaro-guardian.exe: started by Kelvaro with a pipe as its standard input,
// told of every key press and release Kelvaro sends; when the pipe breaks
// (kelvaro.exe ended, however it ended) it lets go of the keys still down
// with SendInput and ends.
#include <windows.h>

#include <cstdio>

#include "desktop/guardian/noted_keys.h"
#include "desktop/guardian/releaser.h"

int main() {
  using namespace kelvaro::desktop::guardian;
  std::string error;
  const std::unique_ptr<Releaser> releaser = MakeWindowsReleaser(error);
  const HANDLE pipe = GetStdHandle(STD_INPUT_HANDLE);
  NotedKeys keys;
  for (;;) {
    std::uint8_t buffer[256];
    DWORD read = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) || read == 0) break;  // broken: Kelvaro has ended
    keys.Feed(buffer, read);
  }
  const auto down = keys.LastFirst();
  if (!down.empty() && !releaser->Release(down)) {
    std::fprintf(stderr, "kelvaro-guardian: SendInput did not take the releases of %zu keys\n", down.size());
    return 1;
  }
  return 0;
}
