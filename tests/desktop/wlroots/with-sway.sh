#!/usr/bin/env bash
# Runs a command inside a headless sway session of its own, then stops sway.
#
#   tests/desktop/wlroots/with-sway.sh CMD [ARGS...]
#
# sway refuses to run as root. Started as root, this runs sway AND the command
# as the unprivileged user $KELVARO_TEST_USER (default kelvaro-test, created
# when missing), so the command's Wayland clients (and the windows it starts)
# belong to the same user as the compositor, as on a real desktop. Started as
# any other user, both run as that user. The command finds WAYLAND_DISPLAY,
# XDG_RUNTIME_DIR (a folder of this run's own, owned by the user, mode 700),
# SWAYSOCK (for swaymsg) and XDG_SESSION_TYPE=wayland in its environment;
# DISPLAY is unset. Everything the command needs to read must be readable by
# that user. The exit status is the command's.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 CMD [ARGS...]" >&2; exit 2; }

. "$(dirname "$0")/../session-user.sh"
kelvaro_session_user
if [ ${#as_user[@]} -gt 0 ]; then
  as_user+=(env HOME="$(getent passwd "$user" | cut -d: -f6)" USER="$user" LOGNAME="$user")
fi
kelvaro_check_runnable "$1"

dir="$(mktemp -d /tmp/kelvaro-sway-XXXXXX)"
chmod 755 "$dir"
mkdir -m 700 "$dir/run"
[ "$(id -u)" -eq 0 ] && chown "$user:" "$dir/run"
echo "output HEADLESS-1 resolution 1280x800" >"$dir/sway.conf"
echo "xwayland disable" >>"$dir/sway.conf"
chmod 644 "$dir/sway.conf"

sway_pid=""
cleanup() {
  if [ -n "$sway_pid" ]; then
    kelvaro_stop "$sway_pid"
    wait "$sway_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
export XDG_RUNTIME_DIR="$dir/run" XDG_SESSION_TYPE=wayland
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  "${as_user[@]}" sway -c "$dir/sway.conf" >"$dir/sway.log" 2>&1 &
sway_pid=$!

# Wait, bounded, for the compositor's socket and for its IPC to answer.
socket="" ipc="" up=""
for _ in $(seq 1 200); do
  socket="$(find "$dir/run" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' 2>/dev/null | head -n1)"
  ipc="$(find "$dir/run" -maxdepth 1 -type s -name 'sway-ipc.*.sock' 2>/dev/null | head -n1)"
  if [ -n "$socket" ] && [ -n "$ipc" ] && "${as_user[@]}" swaymsg -s "$ipc" -t get_version >/dev/null 2>&1; then
    up=1
    break
  fi
  kill -0 "$sway_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$up" ]; then
  echo "with-sway.sh: sway did not start; its log:" >&2
  cat "$dir/sway.log" >&2
  exit 1
fi
export WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc"
# Tests that stop the compositor (SIGSTOP) find it here.
export KELVARO_COMPOSITOR_PID="$sway_pid"

status=0
"${as_user[@]}" "$@" || status=$?
exit "$status"
