#!/usr/bin/env bash
# The installer under Wine, run as a show PC runs it (silently):
#  1. an older version for the user who runs it: the program, its DLLs, the help
#     page and the licences in %LOCALAPPDATA%\Programs\Kelvaro, the Start-menu
#     entry, the .keys file type and the uninstall entry under HKCU, nothing for
#     all users; its icon is Kelvaro's;
#  2. the installed Kelvaro opens a show double-clicked in Explorer (through the
#     .keys file type) with its own DLLs only, and notes it in its settings;
#  3. this version over it: one installation, of this version, the settings kept;
#  4. its uninstaller takes away everything it put there; the settings stay;
#  5. for all users with a desktop shortcut, then the uninstaller named in the
#     uninstall entry with /RemoveSettings: afterwards the registry and the
#     files hold nothing of Kelvaro's that was not there before.
# Needs $DISPLAY and a Wine prefix ($WINEPREFIX).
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
step() { echo "== $*"; }

installer="$(KELVARO_SKIP_BUILD=1 WINDOWS_BUILD_DIR="$build" PACKAGE_OUT_DIR="$work" "$top/scripts/package-windows.sh" | tail -n 1)"
[ -f "$installer" ] || fail "no installer was built"
older="$(KELVARO_INSTALLER_VERSION=1.1.9 KELVARO_SKIP_BUILD=1 WINDOWS_BUILD_DIR="$build" PACKAGE_OUT_DIR="$work" \
  "$top/scripts/package-windows.sh" | tail -n 1)"
[ -f "$older" ] || fail "no older installer was built"
version="$(basename "$installer" | sed 's/^Kelvaro-\(.*\)-setup\.exe$/\1/')"

# Windows' folders of this prefix, as Unix paths under drive_c (not through dosdevices).
folder() { realpath -m "$(winepath -u "$(wine cmd /c "echo $1" 2>/dev/null | tr -d '\r')" 2>/dev/null)"; }
local_app_data="$(folder %LOCALAPPDATA%)"
app_data="$(folder %APPDATA%)"
profile="$(folder %USERPROFILE%)"
program_files="$(folder %ProgramW6432%)"
program_data="$(folder %ProgramData%)"
public="$(folder %PUBLIC%)"
[ -d "$local_app_data" ] && [ -d "$program_files" ] || fail "cannot tell the prefix's folders"
user_dir="$local_app_data/Programs/Kelvaro"
all_dir="$program_files/Kelvaro"
user_menu="$app_data/Microsoft/Windows/Start Menu/Programs/Kelvaro.lnk"
all_menu="$program_data/Microsoft/Windows/Start Menu/Programs/Kelvaro.lnk"
user_desktop="$profile/Desktop/Kelvaro.lnk"
all_desktop="$public/Desktop/Kelvaro.lnk"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvaro'

reg_value() {  # HIVE\KEY VALUE: the value's data, nothing when it is not there; VALUE (Default) is the key's own
  local which=(/v "$2")
  [ "$2" = "(Default)" ] && which=(/ve)
  wine reg query "$1" "${which[@]}" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
reg_has() { wine reg query "$1" >/dev/null 2>&1; }
# Every registry line and file that names Kelvaro (key lines without their time stamps).
kelvaro_traces() {
  wineserver -w
  grep -ih kelvaro "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" | sed 's/\] [0-9]*$/]/' | sort
  find "$WINEPREFIX/drive_c" -iname '*kelvaro*' | sort
}
run_silently() {  # the program and its options; waits for it (and for a Windows that returns early)
  wine "$@" >/dev/null 2>&1
  wineserver -w
}
uninstaller_gone() {  # the uninstaller copies itself away and runs from there: wait for it
  local dir="$1" i
  for i in $(seq 1 120); do [ -e "$dir/uninstall.exe" ] || return 0; sleep 0.5; done
  return 1
}

# Kelvaro's own settings from other tests go first: the traces before are the
# prefix's own.
wine reg delete 'HKCU\Software\kelvaro' /f >/dev/null 2>&1
rm -rf "$local_app_data/Kelvaro"
# So does what a run that failed half-way left installed.
for hive in HKCU HKLM; do
  for key in "$uninstall_key" 'Software\Classes\.keys' 'Software\Classes\Kelvaro.Project'; do
    wine reg delete "$hive\$key" /f >/dev/null 2>&1
  done
done
rm -rf "$user_dir" "$all_dir" "$user_menu" "$all_menu" "$user_desktop" "$all_desktop"
before="$(kelvaro_traces)"

step "1. version 1.1.9 for this user"
run_silently "$older" /S
for file in kelvaro.exe kelvaro-guardian.exe kelvaro-keys.exe virtual_keys.htm LICENSE.txt THIRD-PARTY-NOTICES.txt licenses/LGPL-3.txt \
  licenses/GPL-3.txt licenses/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt Qt6Core.dll Qt6Widgets.dll Qt6Network.dll libstdc++-6.dll \
  platforms/qwindows.dll uninstall.exe; do
  [ -f "$user_dir/$file" ] || fail "$file was not installed in $user_dir"
done
[ -e "$all_dir" ] && fail "a per-user install wrote to $all_dir"
[ -f "$user_menu" ] || fail "no Start-menu entry at $user_menu"
[ -e "$user_desktop" ] && fail "a desktop shortcut nobody asked for"
[ "$(reg_value "HKCU\\$uninstall_key" DisplayVersion)" = 1.1.9 ] || fail "the uninstall entry does not say 1.1.9"
[ "$(reg_value "HKCU\\$uninstall_key" Publisher)" = "Kelvaro Developers" ] || fail "the uninstall entry names no publisher"
reg_value "HKCU\\$uninstall_key" DisplayIcon | grep -qi 'kelvaro.exe,0$' || fail "the uninstall entry has not Kelvaro's icon"
size="$(reg_value "HKCU\\$uninstall_key" EstimatedSize)"
[ -n "$size" ] && [ $((size)) -gt 10000 ] || fail "the uninstall entry's size is \"$size\" KB"
reg_has "HKLM\\$uninstall_key" && fail "a per-user install wrote an uninstall entry for all users"
[ "$(reg_value 'HKCU\Software\Classes\.keys' '(Default)')" = Kelvaro.Project ] || fail "no .keys file type"
reg_value 'HKCU\Software\Classes\Kelvaro.Project\DefaultIcon' '(Default)' | grep -qi 'kelvaro.exe,0$' \
  || fail ".keys files do not show Kelvaro's icon"
reg_has 'HKLM\Software\Classes\Kelvaro.Project' && fail "a per-user install wrote the file type for all users"
# The installer and the installed programs show Kelvaro's icon; their version information.
KELVARO_INSTALLER="$(winepath -w "$older")" wine "$build/tests/windows_resources_tests.exe" \
  --gtest_filter='*Icon*' >/dev/null 2>&1 || fail "the installer's icon is not Kelvaro's"

step "2. a show opened from Explorer, then from the command line"
show="$work/Show night.keys"
cp "$top/tests/project/fixtures/v2_three_records.keys" "$show"
# Explorer opens the file through its type: the type's open command, with the
# file for %1, starts the installed Kelvaro with the show (it finds its DLLs
# beside itself: no WINEPATH). Wine 8 has no merged HKEY_CLASSES_ROOT, so its
# "start" does not see a type registered for one user (Windows does): the
# command is read from the user's classes and run as Explorer runs it.
open_command="$(reg_value 'HKCU\Software\Classes\Kelvaro.Project\shell\open\command' '(Default)')"
program="$(sed -n 's/^"\([^"]*\)" "%1"$/\1/p' <<<"$open_command")"
[ -n "$program" ] || fail "the .keys open command is not \"PROGRAM\" \"%1\": $open_command"
(WINEPATH= QT_PLUGIN_PATH= exec wine "$program" "$(winepath -w "$show")") >/dev/null 2>&1 &
opened=0
for _ in $(seq 1 240); do
  if pgrep -af 'kelvaro\.exe' | grep -qi "Programs.Kelvaro.kelvaro\.exe.*Show night\.keys"; then opened=1; break; fi
  sleep 0.5
done
[ "$opened" = 1 ] || fail "opening a .keys file did not start the installed Kelvaro with it: $(pgrep -af kelvaro)"
wineserver -k; wineserver -w
(cd "$user_dir" && WINEPATH= QT_PLUGIN_PATH= exec wine "$user_dir/kelvaro.exe" --input=demo "$(winepath -w "$show")") \
  >/dev/null 2>&1 &
kelvaro_pid=$!
shown=0
for _ in $(seq 1 240); do
  # Read whole, then searched: grep -q leaving early would fail xwininfo's write under pipefail.
  windows="$(xwininfo -root -tree 2>/dev/null)"
  if grep -qF '"Show night.keys - Kelvaro - Demo chase (no real input)"' <<<"$windows"; then shown=1; break; fi
  sleep 0.5
done
[ "$shown" = 1 ] || fail "the installed Kelvaro showed no window with the show; the windows: $(xwininfo -root -tree 2>/dev/null | grep -o '"[^"]*"' | sort -u | tr '\n' ' ')"
recent=""
for _ in $(seq 1 120); do
  recent="$(reg_value 'HKCU\Software\kelvaro\kelvaro\files' recent)"
  [ -n "$recent" ] && break
  sleep 0.5
done
grep -q "Show night.keys" <<<"$recent" || fail "Kelvaro did not note the show in its settings: \"$recent\""
kill "$kelvaro_pid" 2>/dev/null; wait "$kelvaro_pid" 2>/dev/null; kelvaro_pid=""
wineserver -k; wineserver -w

step "3. version $version over it"
run_silently "$installer" /S
[ "$(reg_value "HKCU\\$uninstall_key" DisplayVersion)" = "$version" ] || fail "the uninstall entry does not say $version"
reg_has "HKLM\\$uninstall_key" && fail "the upgrade made a second installation"
[ -f "$user_dir/kelvaro.exe" ] && [ -f "$user_menu" ] || fail "the upgrade lost the program or its Start-menu entry"
[ "$(reg_value 'HKCU\Software\Classes\.keys' '(Default)')" = Kelvaro.Project ] || fail "the upgrade lost the file type"
[ "$(reg_value 'HKCU\Software\kelvaro\kelvaro\files' recent)" = "$recent" ] || fail "the upgrade lost the settings"

step "4. uninstalled: the settings stay"
run_silently "$user_dir/uninstall.exe" /S
uninstaller_gone "$user_dir" || fail "the uninstaller did not finish"
[ -e "$user_dir" ] && fail "$user_dir is still there: $(find "$user_dir" | head -n 5)"
[ -e "$user_menu" ] && fail "the Start-menu entry is still there"
[ "$(reg_value 'HKCU\Software\kelvaro\kelvaro\files' recent)" = "$recent" ] || fail "uninstalling took the settings"
# Only Kelvaro's own: its settings' keys and its trigger log.
left="$(kelvaro_traces | grep -v '^\[Software\\\\kelvaro\(\\\\\|\]\)' \
  | grep -vxF -e "$local_app_data/Kelvaro" -e "$local_app_data/Kelvaro/triggers.jsonl")"
[ "$left" = "$before" ] || fail "uninstalling left traces of Kelvaro:
$(diff <(echo "$before") <(echo "$left"))"

step "5. for all users with a desktop shortcut, uninstalled with the settings"
run_silently "$installer" /S /AllUsers /DesktopShortcut
[ -f "$all_dir/kelvaro.exe" ] || fail "no Kelvaro in $all_dir"
[ -e "$user_dir" ] && fail "an all-users install wrote to $user_dir"
[ -f "$all_menu" ] && [ -f "$all_desktop" ] || fail "no Start-menu entry or desktop shortcut for all users"
[ "$(reg_value "HKLM\\$uninstall_key" DisplayVersion)" = "$version" ] || fail "no uninstall entry for all users"
[ "$(reg_value 'HKLM\Software\Classes\.keys' '(Default)')" = Kelvaro.Project ] || fail "no .keys file type for all users"
quiet="$(reg_value "HKLM\\$uninstall_key" QuietUninstallString)"
[ -n "$quiet" ] || fail "the uninstall entry has no quiet uninstall command"
# As "Apps and features" runs it: the quoted program, then its options.
uninstaller="$(sed -n 's/^"\([^"]*\)".*/\1/p' <<<"$quiet")"
[ -n "$uninstaller" ] || fail "the quiet uninstall command does not start with a quoted program: $quiet"
# shellcheck disable=SC2086 # the options are words
run_silently "$uninstaller" ${quiet:${#uninstaller}+2} /RemoveSettings
uninstaller_gone "$all_dir" || fail "the uninstaller did not finish"
after="$(kelvaro_traces)"
[ "$after" = "$before" ] || fail "uninstalling left traces of Kelvaro:
$(diff <(echo "$before") <(echo "$after"))"
echo "installed, upgraded, opened a show, uninstalled: nothing left"
