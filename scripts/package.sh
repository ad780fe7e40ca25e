#!/usr/bin/env bash
# Builds a Release build and makes the Debian package kelvaro_VERSION_amd64.deb
# with CPack: programs, help page, menu entry, icons, manual pages, AppStream
# data and the FTDI latency udev rule; dependencies found by dpkg-shlibdeps.
# Installs the Debian packages it needs when they are missing.
#
#   ./scripts/package.sh             the package lands in this folder
#   sudo apt install ./kelvaro_*.deb
#
# PACKAGE_BUILD_DIR (default build/package), PACKAGE_OUT_DIR (default the
# source folder) and JOBS (default 2) change where and how it builds.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/deps.sh"
kelvaro_install_missing "${kelvaro_build_packages[@]}" "${kelvaro_package_packages[@]}"

build="${PACKAGE_BUILD_DIR:-$top/build/package}"
out="${PACKAGE_OUT_DIR:-$top}"

# Debian's hardening flags, as a Debian build would use them.
cd "$top"
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKELVARO_PACKAGE=ON -DKELVARO_BUILD_TESTS=OFF -DKELVARO_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "${JOBS:-2}"

rm -f "$build"/deb/kelvaro_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/deb/kelvaro_*.deb)"
mkdir -p "$out"
cp "$deb" "$out/"
echo "$out/$(basename "$deb")"
