#!/usr/bin/env bash
# The installer under Wine: a silent install puts the program, its DLLs, the
# help page, the Start-menu entry, the .keys file type and the uninstaller in
# place; the installed Kelvaro starts and shows its window; a silent uninstall
# takes everything away again. Needs $DISPLAY and a Wine prefix ($WINEPREFIX).
# Usage: installer-test.sh SOURCE_FOLDER WINDOWS_BUILD_FOLDER
set -uo pipefail
top="$1" build="$2"
work="$(mktemp -d)"
kelvaro_pid=""
cleanup() {
  [ -n "$kelvaro_pid" ] && kill "$kelvaro_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

installer="$(KELVARO_SKIP_BUILD=1 WINDOWS_BUILD_DIR="$build" PACKAGE_OUT_DIR="$work" "$top/scripts/package-windows.sh" | tail -n 1)"
[ -f "$installer" ] || fail "no installer was built"

unix_dir="$WINEPREFIX/drive_c/KelvaroTest"
# /D= takes the folder unquoted, so it has no blank.
wine "$installer" /S '/D=C:\KelvaroTest' ; wineserver -w
for file in kelvaro.exe kelvaro-keys.exe virtual_keys.htm Qt6Core.dll Qt6Widgets.dll platforms/qwindows.dll uninstall.exe; do
  [ -f "$unix_dir/$file" ] || fail "$file was not installed"
done
links="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kelvaro"
[ -f "$links/Kelvaro.lnk" ] || fail "no Start-menu entry"
wine reg query 'HKLM\Software\Classes\.keys' /ve 2>/dev/null | grep -q Kelvaro.Project || fail "no .keys file type"
wine reg query 'HKLM\Software\Classes\Kelvaro.Project\shell\open\command' /ve 2>/dev/null | grep -q 'kelvaro.exe' \
  || fail "the .keys file type does not open Kelvaro"

# The installed program starts (with its own DLLs only: no WINEPATH) and shows its window.
(cd "$unix_dir" && WINEPATH= QT_PLUGIN_PATH= exec wine "$unix_dir/kelvaro.exe" --input=demo) >/dev/null 2>&1 &
kelvaro_pid=$!
shown=0
for _ in $(seq 1 120); do
  # The demo says so in the title.
  if xwininfo -root -tree 2>/dev/null | grep -q '"Kelvaro - Demo chase (no real input)"'; then shown=1; break; fi
  sleep 0.5
done
[ "$shown" = 1 ] || fail "the installed Kelvaro showed no window"
kill "$kelvaro_pid" 2>/dev/null; wait "$kelvaro_pid" 2>/dev/null; kelvaro_pid=""
wineserver -k 2>/dev/null; wineserver -w

wine "$unix_dir/uninstall.exe" /S ; wineserver -w
# The uninstaller copies itself away and runs from there: wait for it.
for _ in $(seq 1 60); do [ -e "$unix_dir/kelvaro.exe" ] || break; sleep 0.5; done
[ ! -e "$unix_dir/kelvaro.exe" ] || fail "kelvaro.exe is still there after uninstalling"
[ ! -e "$links/Kelvaro.lnk" ] || fail "the Start-menu entry is still there"
wine reg query 'HKLM\Software\Classes\Kelvaro.Project' >/dev/null 2>&1 && fail "the .keys file type is still there"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvaro' >/dev/null 2>&1 \
  && fail "the uninstall entry is still there"
echo "installed, started and uninstalled"
