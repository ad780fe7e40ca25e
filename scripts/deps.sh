# Installs the Debian packages Kelvaro needs, only those that are absent.
# Sourced by run.sh and test.sh.

kelvaro_build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libx11-dev libx11-xcb-dev libxtst-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libola-dev
  libwayland-dev libwayland-bin libxkbcommon-dev libsystemd-dev qt6-wayland plasma-wayland-protocols)
# What scripts/package.sh needs besides the build packages: the PNG icons, the
# shared-library dependencies and the compressed manual pages.
kelvaro_package_packages=(librsvg2-bin dpkg-dev file gzip)
kelvaro_test_packages=(ccache locales xvfb openbox xterm x11-utils xauth clang libclang-rt-14-dev ola iproute2 util-linux
  "${kelvaro_package_packages[@]}" lintian appstream libglib2.0-bin man-db
  sway foot wayland-utils gnome-shell python3-dbusmock dbus-user-session kwin-wayland weston nodejs)

# What the benchmarks under bench/ use besides the test packages: xdotool
# finds and focuses their xterms (docs/benchmarks.md).
kelvaro_bench_packages=(xdotool xterm ola openbox xvfb)

# Kelvaro for Windows (scripts/windows.sh): the MinGW-w64 cross compiler, Wine
# to run the result, GoogleTest's sources, NSIS for the installer, and what
# builds Qt for Windows from Debian's source (dpkg-dev for apt-get source);
# rsvg-convert and icotool make the programs' icon.
kelvaro_windows_packages=(g++-mingw-w64-x86-64-posix wine64 wine nsis icoutils librsvg2-bin googletest dpkg-dev xz-utils ccache
  cmake ninja-build qt6-base-dev qt6-base-dev-tools nlohmann-json3-dev x11proto-dev xvfb)

kelvaro_install_missing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The network inputs' tests send with npm packages nobody here wrote (sACN:
# `sacn`), installed once into /var/cache/kelvaro/npm (KELVARO_NPM_DIR).
kelvaro_npm_packages=(sacn@4.6.2)
# npm comes with Node.js on machines whose Node.js is not Debian's (and Debian's
# npm package then cannot be installed beside it): Debian's npm only when there
# is no npm at all.
kelvaro_install_npm() {
  local dir="${KELVARO_NPM_DIR:-/var/cache/kelvaro/npm}" p missing=()
  command -v npm >/dev/null || kelvaro_install_missing npm
  for p in "${kelvaro_npm_packages[@]}"; do
    [ -f "$dir/node_modules/${p%@*}/package.json" ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  mkdir -p "$dir"
  npm install --no-audit --no-fund --prefix "$dir" "${missing[@]}"
}
