#!/usr/bin/env bash
# Kelvaro for Windows, cross-built here with MinGW-w64 and run under Wine.
#
#   ./scripts/windows.sh          installs what is missing, builds Qt for Windows once
#                                 (into $KELVARO_CACHE, default /var/cache/kelvaro), then
#                                 kelvaro.exe and kelvaro-keys.exe in build/windows
#   ./scripts/windows.sh test     the same, then runs the Windows tests under Wine
#                                 (needs $DISPLAY: scripts/test.sh starts Xvfb for it)
#
# WINDOWS_BUILD_DIR changes the build folder; KELVARO_HOST_KEYS_TOOL names a Linux
# kelvaro-keys whose output kelvaro-keys.exe is compared with.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/deps.sh"
kelvaro_install_missing "${kelvaro_windows_packages[@]}"

cache="${KELVARO_CACHE:-/var/cache/kelvaro}"
mkdir -p "$cache"
qt="$("$top/scripts/windows-qt.sh" | tail -n 1)"
build="${WINDOWS_BUILD_DIR:-$top/build/windows}"
# Wine: a prefix of our own under the cache (made once), quiet, with Qt's and
# the MinGW runtime's DLLs on its search path; the platform is Qt's own
# "windows" one, not the offscreen one the Linux tests use. The build runs a
# program of its own under Wine too (the help page's writer), so this comes first.
export WINEPREFIX="${KELVARO_WINEPREFIX:-$cache/wine}" WINEDEBUG=-all WINEARCH=win64
# Wine's menu builder copies Start-menu entries and file types into the Unix
# desktop (~/.local/share/applications, ~/.config/menus): off, so what the
# tests install stays inside their prefix.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
export WINEPATH="$qt/bin;$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)");/usr/x86_64-w64-mingw32/lib"
export QT_PLUGIN_PATH="$qt/plugins"
unset QT_QPA_PLATFORM
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# Wine links the profile's Desktop, Documents, Downloads ... to the Unix home
# folder; in the tests' prefix they are folders of their own, so nothing a
# test makes there (the installer's desktop shortcut) lands in the real home.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
done
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine)" -DKELVARO_BUILD_BENCH=ON \
  -DKELVARO_HOST_KEYS_TOOL="${KELVARO_HOST_KEYS_TOOL:-}" "${launcher[@]}" >/dev/null
nice ninja -C "$build" -j "${JOBS:-2}"

[ "${1:-}" = test ] || { echo "Built: $build/ui/kelvaro.exe, $build/tools/kelvaro-keys.exe"; exit 0; }

status=0
ctest --test-dir "$build" -L windows --output-on-failure || status=$?
wineserver -k 2>/dev/null || true
exit "$status"
