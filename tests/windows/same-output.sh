#!/usr/bin/env bash
# kelvaro-keys.exe (under Wine) prints for every project fixture exactly what
# the Linux kelvaro-keys prints: the same lines, the same JSON, the same
# messages, the same exit status; and the same --version.
# Usage: same-output.sh LINUX_TOOL WINDOWS_TOOL FIXTURE_FOLDER
set -uo pipefail
linux="$1" windows="$2" fixtures="$3"
emulator="${KELVARO_WINE:-wine}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0 compared=0
for fixture in "$fixtures"/*.keys; do
  for command in show export; do
    name="$(basename "$fixture") $command"
    "$linux" "$command" "$fixture" >"$work/linux.out" 2>"$work/linux.err"
    linux_status=$?
    "$emulator" "$windows" "$command" "$fixture" >"$work/windows.out" 2>"$work/windows.err"
    windows_status=$?
    compared=$((compared + 1))
    if [ "$linux_status" != "$windows_status" ]; then
      echo "$name: exit status $windows_status on Windows, $linux_status on Linux"; failed=1
    fi
    if ! cmp -s "$work/linux.out" "$work/windows.out"; then
      echo "$name: standard output differs"; diff "$work/linux.out" "$work/windows.out" | head -20; failed=1
    fi
    # Messages name the file as given; the rest must match.
    if ! cmp -s "$work/linux.err" "$work/windows.err"; then
      echo "$name: standard error differs"; diff "$work/linux.err" "$work/windows.err" | head -20; failed=1
    fi
  done
done
# --version too: on the console it was started from, as on Linux.
"$linux" --version >"$work/linux.out" 2>&1
linux_status=$?
"$emulator" "$windows" --version >"$work/windows.out" 2>&1
windows_status=$?
compared=$((compared + 1))
if [ "$linux_status" != "$windows_status" ] || ! cmp -s "$work/linux.out" "$work/windows.out"; then
  echo "--version: status $windows_status on Windows, $linux_status on Linux"
  diff "$work/linux.out" "$work/windows.out" | head -5; failed=1
fi
[ "$compared" -gt 1 ] || { echo "no fixtures in $fixtures"; exit 1; }
[ "$failed" = 0 ] && echo "$compared outputs the same"
exit "$failed"
