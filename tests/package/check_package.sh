#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh makes.
#
#   check_package.sh contents VERSION APP_ID OUT_DIR   build it into OUT_DIR; check its files,
#                                        control data, lintian, AppStream, manual pages
#   check_package.sh install VERSION APP_ID OUT_DIR    install it with apt, run the installed
#                                        programs, remove it again (root only)
#
# VERSION is the project version, APP_ID the AppStream id.
#
# Exit status 0 passed, 1 failed, 77 skipped (the reason on standard output).
set -euo pipefail
mode="$1" version="$2" appId="$3" out="$4"
top="$(cd "$(dirname "$0")/../.." && pwd)"
deb="$out/kelvaro_${version}_amd64.deb"
fixtures="$top/tests/project/fixtures"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

check_contents() {
  rm -f "$deb"
  PACKAGE_OUT_DIR="$out" "$top/scripts/package.sh" >/dev/null
  [ -f "$deb" ] || { echo "FAIL: scripts/package.sh made no $deb" >&2; exit 1; }

  # Exactly these files, nothing more.
  local expected actual
  expected="$(printf '%s\n' \
    ./usr/bin/kelvaro ./usr/bin/kelvaro-keys \
    ./usr/lib/kelvaro/kelvaro-guardian \
    ./usr/lib/udev/rules.d/60-kelvaro-ftdi-latency.rules \
    ./usr/share/applications/kelvaro.desktop ./usr/share/applications/kelvaro-guardian.desktop \
    ./usr/share/doc/kelvaro/changelog.gz ./usr/share/doc/kelvaro/copyright ./usr/share/doc/kelvaro/THIRD-PARTY-NOTICES \
    ./usr/share/gnome-shell/extensions/window-finder{,-45}@kelvaro.invalid/{extension.js,metadata.json} \
    ./usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/kelvaro.png \
    ./usr/share/icons/hicolor/scalable/apps/kelvaro.svg \
    ./usr/share/kelvaro/virtual_keys.htm \
    ./usr/share/man/man1/kelvaro-keys.1.gz ./usr/share/man/man1/kelvaro.1.gz \
    ./usr/share/mime/packages/kelvaro.xml \
    "./usr/share/metainfo/$appId.metainfo.xml" | sort)"
  actual="$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"
  [ "$actual" = "$expected" ] || fail "file list differs from the expected one:
$(diff <(echo "$expected") <(echo "$actual") || true)"

  # Control data: name, version, and dependencies that dpkg-shlibdeps found.
  dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb --info cannot read the package"
  [ "$(dpkg-deb -f "$deb" Package)" = kelvaro ] || fail "Package is not kelvaro"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "Architecture is not amd64"
  [ "$(dpkg-deb -f "$deb" Recommends)" = xdg-utils ] || fail "Recommends is not xdg-utils (F1 opens the help page with it)"
  if dpkg-deb -f "$deb" Description | grep -q "Needs an X11 session"; then fail "the description still says X11 only"; fi
  local depends lib
  depends="$(dpkg-deb -f "$deb" Depends)"
  for lib in libc6 libqt6widgets6 libx11-6 libxtst6 libola1 libstdc++6; do
    [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib: $depends"
  done

  local root="$scratch/root"
  dpkg-deb -x "$deb" "$root"

  # The licence: GPL 3 or later in the copyright file and in AppStream; every
  # library the package depends on is named in the notices.
  local doc="$root/usr/share/doc/kelvaro"
  grep -qx "Files: \*" "$doc/copyright" && grep -qx "License: GPL-3+" "$doc/copyright" ||
    fail "the copyright file does not give Kelvaro's files the GPL 3 or later"
  grep -q "not-stated\|No licence" "$doc/copyright" && fail "the copyright file still says no licence was stated"
  grep -q "<project_license>GPL-3.0-or-later</project_license>" "$root/usr/share/metainfo/$appId.metainfo.xml" ||
    fail "AppStream has no project_license GPL-3.0-or-later"
  local needed
  for needed in $(sed 's/([^)]*)//g; s/|/,/g; s/,/ /g' <<<"$depends"); do
    grep -qw -- "$needed" "$doc/THIRD-PARTY-NOTICES" || fail "THIRD-PARTY-NOTICES does not name $needed, which the package depends on"
  done

  # Icons: each PNG has the size its folder names.
  local size
  for size in 16 22 24 32 48 64 128 256; do
    file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/kelvaro.png" | grep -q "PNG image data, $size x $size," ||
      fail "the ${size}x${size} icon is not a $size x $size PNG"
  done

  # The menu entry starts in the folder that holds the help page.
  grep -qx "Path=/usr/share/kelvaro" "$root/usr/share/applications/kelvaro.desktop" ||
    fail "the menu entry does not start in /usr/share/kelvaro"

  # The key guardian, where the program looks for it, named by its KWin entry.
  [ -x "$root/usr/lib/kelvaro/kelvaro-guardian" ] || fail "/usr/lib/kelvaro/kelvaro-guardian is not executable"
  grep -qx "Exec=/usr/lib/kelvaro/kelvaro-guardian" "$root/usr/share/applications/kelvaro-guardian.desktop" ||
    fail "the guardian's desktop entry does not name /usr/lib/kelvaro/kelvaro-guardian"

  grep -qx 'ACTION=="add", SUBSYSTEM=="usb-serial", DRIVERS=="ftdi_sio", ATTR{latency_timer}="1"' \
    "$root/usr/lib/udev/rules.d/60-kelvaro-ftdi-latency.rules" || fail "the udev rule does not set latency_timer to 1"

  # AppStream: valid together with the menu entry it names, with notes for this version.
  local metainfo="$root/usr/share/metainfo/$appId.metainfo.xml"
  appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree fails"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "AppStream has no release $version"
  grep -q "<screenshot" "$metainfo" || fail "AppStream has no screenshot"

  # Manual pages: no warning from man, and every option the programs' --help
  # names is in the page.
  local program page warnings rendered option
  for program in kelvaro kelvaro-keys; do
    page="$root/usr/share/man/man1/$program.1.gz"
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "man --warnings on $program.1:
$warnings"
    rendered="$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null)"
    for option in $("$root/usr/bin/$program" --help | grep -oE -- '--[a-z]+|^ *(kelvaro-keys )?(show|export|import|autostart) ' |
      sed 's/kelvaro-keys//' | tr -d ' ' | sort -u); do
      grep -qF -- "$option" <<<"$rendered" || fail "$program.1 does not mention $option from $program --help"
    done
  done

  # Lintian: no errors. Warnings and notes are shown for the record.
  lintian --info --fail-on error "$deb" || fail "lintian reports errors"
}

check_install() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: installing the package needs root (it runs as root in CI)"
    exit 77
  fi
  [ -f "$deb" ] || { echo "FAIL: no $deb; the contents test makes it" >&2; exit 1; }
  if dpkg-query -W -f='${Status}' kelvaro 2>/dev/null | grep -q "ok installed"; then
    echo "SKIPPED: kelvaro is already installed on this machine; not replacing it"
    exit 77
  fi
  trap 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kelvaro >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null ||
    { echo "FAIL: apt-get install $deb" >&2; exit 1; }

  local said
  said="$(/usr/bin/kelvaro --version)" || fail "kelvaro --version exits with $?"
  [[ "$said" == "Kelvaro $version" ]] || fail "kelvaro --version says \"$said\", the package is $version"

  local shown
  shown="$(LC_ALL=C.UTF-8 /usr/bin/kelvaro-keys show "$fixtures/v2_three_records.keys")" || fail "kelvaro-keys show exits with $?"
  [ "$shown" = "$(printf '%s\n' 'Channel: 000, Notepad, 41 41 ' 'Channel: 005, Café, ' \
    'Channel: 511, Écran €, D D ' 'channels: 40')" ] || fail "kelvaro-keys show printed:
$shown"

  [ "$(man -w kelvaro-keys)" = /usr/share/man/man1/kelvaro-keys.1.gz ] || fail "man does not find kelvaro-keys(1)"

  # The installed kelvaro-keys names the installed kelvaro and its help folder.
  XDG_CONFIG_HOME="$scratch/config" /usr/bin/kelvaro-keys autostart "$fixtures/v2_three_records.keys" >/dev/null ||
    fail "kelvaro-keys autostart exits with $?"
  local entry="$scratch/config/autostart/kelvaro.desktop"
  grep -qx "Exec=\"/usr/bin/kelvaro\" \"--\" \"$fixtures/v2_three_records.keys\"" "$entry" ||
    fail "the autostart entry does not start /usr/bin/kelvaro: $(cat "$entry")"
  grep -qx "Path=/usr/share/kelvaro" "$entry" || fail "the autostart entry does not start in /usr/share/kelvaro"

  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kelvaro >/dev/null || fail "apt-get purge kelvaro"
  ! dpkg-query -W -f='${Status}' kelvaro 2>/dev/null | grep -q "ok installed" || fail "kelvaro is still installed"
  local left
  for left in /usr/bin/kelvaro /usr/bin/kelvaro-keys /usr/lib/kelvaro /usr/lib/udev/rules.d/60-kelvaro-ftdi-latency.rules /usr/share/kelvaro; do
    [ ! -e "$left" ] || fail "$left is still there after removal"
  done
}

case "$mode" in
  contents) check_contents ;;
  install) check_install ;;
  *) echo "usage: $0 contents|install VERSION APP_ID OUT_DIR" >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "passed"
