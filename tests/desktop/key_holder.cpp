// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for Kelvaro in the fault-injection tests: it makes the desktop
// backend the program would use (with the real guardian, unless told not
// to), fires one cue through the engine's Fire() and says how it went; with
// --hold it then waits to be killed, holding whatever the cue left down.
//
//   key_holder BACKEND TITLE EVENTS [--hold] [--guardian PATH]
//
// BACKEND: x11, wlroots, kde or gnome (windows in the Windows build). EVENTS: comma-separated virtual keys
// in hex, each followed by + (press) or - (release): "10+,41+,41-" is Shift
// down, then a tap of A. Prints "<outcome> <keys>\n", then "holding\n" with
// --hold, on standard output.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/text_utf.h"
#ifdef _WIN32
#include "desktop/windows/windows_desktop.h"
#else
#include "desktop/x11/x11_desktop.h"
#endif
#include "engine/frame_trigger.h"
#include "engine/mapping.h"
#include "engine/trigger_record.h"
#ifdef KELVARO_HAVE_WAYLAND
#include "desktop/wlroots/wlroots_desktop.h"
#endif
#ifdef KELVARO_HAVE_KDE
#include "desktop/kde/kde_desktop.h"
#endif
#ifdef KELVARO_HAVE_GNOME
#include "desktop/gnome/gnome_desktop.h"
#endif

namespace {

using namespace kelvaro;

std::unique_ptr<desktop::Desktop> Make(std::string_view backend) {
#ifdef _WIN32
  if (backend == "windows") return std::make_unique<desktop::WindowsDesktop>();
#else
  if (backend == "x11") return std::make_unique<desktop::X11Desktop>();
#endif
#ifdef KELVARO_HAVE_WAYLAND
  if (backend == "wlroots") return std::make_unique<desktop::WlrootsDesktop>();
#endif
#ifdef KELVARO_HAVE_KDE
  if (backend == "kde") return std::make_unique<desktop::KdeDesktop>();
#endif
#ifdef KELVARO_HAVE_GNOME
  if (backend == "gnome") return std::make_unique<desktop::GnomeDesktop>();
#endif
  return nullptr;
}

bool ParseEvents(std::string_view text, Mapping& mapping) {
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string token(text.substr(0, comma));
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    if (token.size() < 2 || mapping.keys.size() >= MaxKeys) return false;
    const char sign = token.back();
    if (sign != '+' && sign != '-') return false;
    mapping.keys.push_back({static_cast<int>(std::strtol(token.c_str(), nullptr, 16)), sign == '-'});
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: key_holder BACKEND TITLE EVENTS [--hold] [--guardian PATH]\n");
    return 2;
  }
  bool hold = false;
  // Where the program looks for it, unless the build names it.
  std::string guardian = KELVARO_GUARDIAN;
  if (guardian.empty()) guardian = desktop::GuardianProgram().string();
  for (int i = 4; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--hold") hold = true;
    if (arg == "--guardian" && i + 1 < argc) guardian = argv[++i];
  }
  std::unique_ptr<desktop::Desktop> desktop = Make(argv[1]);
  Mapping mapping;
  mapping.appName = common::Utf8ToU16(argv[2]);
  if (!desktop || !ParseEvents(argv[3], mapping)) {
    std::fprintf(stderr, "key_holder: unknown backend or bad events\n");
    return 2;
  }
  // "none": the guardian taken out (the tests' check that they catch the fault).
  if (guardian != "none") desktop->UseGuardian(guardian);
  if (!desktop->Available()) {
    std::fprintf(stderr, "key_holder: the desktop is not available\n");
    return 1;
  }
  const FireResult result = Fire(*desktop, mapping);
  std::printf("%s %d\n", std::string(OutcomeName(result.outcome)).c_str(), result.keys);
  if (hold) std::printf("holding\n");
  std::fflush(stdout);
  if (hold) {
    for (;;) {  // until killed
#ifdef _WIN32
      Sleep(INFINITE);
#else
      pause();
#endif
    }
  }
  return 0;
}
