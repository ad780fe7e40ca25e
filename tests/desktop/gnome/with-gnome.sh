#!/usr/bin/env bash
# Runs a command inside a headless GNOME Shell session of its own, with
# Kelvaro's GNOME Shell extension enabled, then stops the session. The
# command finds the shell's process id in KELVARO_GNOME_SHELL_PID.
#
#   tests/desktop/gnome/with-gnome.sh [--no-extension] CMD [ARGS...]
#
# As with-sway.sh: started as root, the shell and the command run as the
# unprivileged user $KELVARO_TEST_USER (default kelvaro-test, created when
# missing); otherwise as the calling user. The session gets a HOME and an
# XDG_RUNTIME_DIR of its own, a private session bus (dbus-run-session), and a
# private "system" bus with python3-dbusmock's logind on it (GNOME Shell needs
# logind). The command finds WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
# DBUS_SESSION_BUS_ADDRESS and XDG_SESSION_TYPE=wayland in its environment.
# The exit status is the command's. With KELVARO_GNOME_SHELL_LOG=FILE, the
# shell's log is copied there at the end (FILE must be writable by the user).
# With KELVARO_GNOME_EXTRA_EXTENSION=FOLDER (one holding an extension's
# metadata.json and extension.js, such as bench/gnome_floor), that extension
# is installed and enabled too.
set -euo pipefail
top="$(cd "$(dirname "$0")/../../.." && pwd)"
extension=1
if [ "${1:-}" = "--no-extension" ]; then
  extension=0
  shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [--no-extension] CMD [ARGS...]" >&2; exit 2; }

dir="$(mktemp -d /tmp/kelvaro-gnome-XXXXXX)"
cleanup() { rm -rf "$dir"; }
trap cleanup EXIT
chmod 755 "$dir"
mkdir -m 700 "$dir/run" "$dir/home" "$dir/work"
if [ "$extension" -eq 1 ]; then
  # Both forms side by side and both enabled, as a user of the package does:
  # the Shell loads the one whose metadata names its version.
  cmake -DOUT="$dir/home/.local/share/gnome-shell/extensions" -P "$top/desktop/gnome/extension/assemble.cmake"
fi
extra=""
if [ -n "${KELVARO_GNOME_EXTRA_EXTENSION:-}" ]; then
  extra="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["uuid"])' \
    "$KELVARO_GNOME_EXTRA_EXTENSION/metadata.json")"
  mkdir -p "$dir/home/.local/share/gnome-shell/extensions/$extra"
  cp "$KELVARO_GNOME_EXTRA_EXTENSION"/metadata.json "$KELVARO_GNOME_EXTRA_EXTENSION"/extension.js \
    "$dir/home/.local/share/gnome-shell/extensions/$extra/"
fi

. "$top/tests/desktop/session-user.sh"
kelvaro_session_user
[ ${#as_user[@]} -eq 0 ] || chown -R "$user:" "$dir/run" "$dir/home" "$dir/work"
kelvaro_check_runnable "$1"

cat >"$dir/session.sh" <<'INNER'
# Inside dbus-run-session, as the session's user. $1 = a folder of the user's, $2 = extension on,
# $3 = the uuid of an extra extension (or empty), then the command.
set -u
dir="$1" extension="$2" extra="$3"
shift 3
pids=()
stop() {
  local p
  for p in "${pids[@]+"${pids[@]}"}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]+"${pids[@]}"}"; do wait "$p" 2>/dev/null || true; done
}
trap stop EXIT
dbus-daemon --config-file=/usr/share/dbus-1/session.conf --print-address=3 --nofork 3>"$dir/sysbus" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$dir/sysbus" ] && break; sleep 0.05; done
export DBUS_SYSTEM_BUS_ADDRESS="$(head -n1 "$dir/sysbus")"
python3 -m dbusmock --system --template logind >"$dir/logind.log" 2>&1 &
pids+=($!)
gdbus wait --system --timeout 30 org.freedesktop.login1 || { echo "with-gnome.sh: no mock logind" >&2; exit 1; }
gsettings set org.gnome.shell disable-user-extensions false
enabled=()
[ "$extension" -eq 0 ] || enabled+=("'window-finder@kelvaro.invalid'" "'window-finder-45@kelvaro.invalid'")
[ -z "$extra" ] || enabled+=("'$extra'")
if [ ${#enabled[@]} -gt 0 ]; then
  gsettings set org.gnome.shell enabled-extensions "[$(IFS=,; echo "${enabled[*]}")]"
fi
gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 --wayland-display=kelvaro-gnome \
  >"$dir/shell.log" 2>&1 &
pids+=($!)
export KELVARO_GNOME_SHELL_PID=$!
# Tests that stop the compositor (SIGSTOP) find it here too.
export KELVARO_COMPOSITOR_PID=$KELVARO_GNOME_SHELL_PID
gdbus wait --session --timeout 60 org.gnome.Shell || {
  echo "with-gnome.sh: GNOME Shell did not start; its log:" >&2; cat "$dir/shell.log" >&2; exit 1; }
if [ "$extension" -eq 1 ]; then
  gdbus wait --session --timeout 30 org.kelvaro.WindowFinder1 || {
    echo "with-gnome.sh: the extension did not start; the shell's log:" >&2; cat "$dir/shell.log" >&2; exit 1; }
fi
export WAYLAND_DISPLAY=kelvaro-gnome
status=0
"$@" || status=$?
[ -z "${KELVARO_GNOME_SHELL_LOG:-}" ] || cp "$dir/shell.log" "$KELVARO_GNOME_SHELL_LOG" || true
exit "$status"
INNER

unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS
export XDG_RUNTIME_DIR="$dir/run" XDG_SESSION_TYPE=wayland HOME="$dir/home" XDG_CURRENT_DESKTOP=GNOME
[ -n "${as_user[*]}" ] && export USER="$user" LOGNAME="$user"
status=0
"${as_user[@]}" dbus-run-session -- bash "$dir/session.sh" "$dir/work" "$extension" "$extra" "$@" || status=$?
exit "$status"
