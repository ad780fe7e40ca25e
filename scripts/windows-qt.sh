#!/usr/bin/env bash
# Builds Qt for Windows (64-bit, MinGW-w64) once from Debian's qt6-base source
# into a cache folder outside the checkout; later calls find it and return at once.
# Prints nothing but the install folder on its last line. With --fetch it
# fetches the source and stops.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
qt_version=6.4.2
cache="${KELVARO_CACHE:-/var/cache/kelvaro}"
# The folder's name changes with the set of modules, so a cache built with
# another set is never taken for this one (-net: QtNetwork for the local socket
# through which a second Kelvaro hands its show to the running one).
prefix="$cache/qt6-windows-$qt_version-net"
stamp="$prefix/.kelvaro-built"

if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

# One build at a time: a second call (another checkout's test run) waits for
# the first and then finds its stamp.
mkdir -p "$cache"
exec {lock}>"$cache/.qt6-windows-$qt_version-net.lock"
flock "$lock"
if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

sudo=(); [ "$(id -u)" -ne 0 ] && sudo=(sudo)

# Debian's source archive: deb-src entries with the same URIs, suites and keys
# as the machine's own binary ones (a local mirror serves the sources too).
src_list=/etc/apt/sources.list.d/kelvaro-debian-src.sources
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
  entries="$(python3 "$top/scripts/apt-source-entries.py")" || {
    echo "no Debian archive among the apt sources of this machine: add a deb-src entry for qt6-base" >&2
    exit 1
  }
  printf '%s\n' "$entries" | "${sudo[@]}" tee "$src_list" >/dev/null
  "${sudo[@]}" apt-get update -qq
fi

work="$cache/qt6-windows-build-net"
mkdir -p "$work"
src_dir="$work/qtbase-everywhere-src-$qt_version"
if [ ! -d "$src_dir" ]; then
  (cd "$work" && apt-get source --download-only qt6-base="$qt_version"'*' >/dev/null 2>&1 \
    || apt-get source --download-only qt6-base >/dev/null)
  orig="$(ls "$work"/qt6-base_"$qt_version"*.orig.tar.* | head -n 1)"
  tar -C "$work" -xf "$orig"
  [ -d "$src_dir" ] || { echo "qt6-base source did not unpack to $src_dir" >&2; exit 1; }
fi

# --fetch: the source only (scripts/test.sh fetches it before the tests, so
# that nothing beside them uses apt).
[ "${1:-}" = --fetch ] && exit 0

build="$work/build"
cmake -G Ninja -S "$src_dir" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DQT_BUILD_BENCHMARKS=OFF -DFEATURE_sql=OFF -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF -DINPUT_openssl=no -DINPUT_opengl=no \
  -DFEATURE_directwrite3=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_gif=OFF -DFEATURE_jpeg=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF >/dev/null
# Every processor: the build runs at the lowest priority beside the Linux tests.
jobs="${KELVARO_QT_JOBS:-$(nproc)}"
nice -n 19 ninja -C "$build" -j "$jobs"
cmake --install "$build" >/dev/null
touch "$stamp"
echo "$prefix"
