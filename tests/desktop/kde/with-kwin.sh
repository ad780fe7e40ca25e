#!/usr/bin/env bash
# Runs a command inside a headless KWin (KDE Plasma's compositor) of its own,
# then stops KWin.
#
#   tests/desktop/kde/with-kwin.sh CMD [ARGS...]
#
# Started as root, KWin and the command run as the unprivileged user
# $KELVARO_TEST_USER (default kelvaro-test, created when missing), as
# tests/desktop/wlroots/with-sway.sh does. The session gets a HOME of this run's own
# (fresh KWin settings, service and shader caches) and an XDG_RUNTIME_DIR of its own
# (owned by the user, mode 700). KWin offers its fake input and window list
# only to programs named by full path in the Exec of a desktop entry that asks
# for them: this writes such an entry in the session's
# ~/.local/share/applications for CMD (resolved to its full path) and for each
# program in $KELVARO_KWIN_TRUSTED (full paths, separated by ':'). Set
# KELVARO_KWIN_TRUSTED=none to write none. Desktop entry files listed in
# $KELVARO_KWIN_ENTRIES (separated by ':') are copied there as they are. The command finds
# WAYLAND_DISPLAY, XDG_RUNTIME_DIR, XDG_SESSION_TYPE=wayland and
# XDG_CURRENT_DESKTOP=KDE in its environment; DISPLAY is unset. The exit
# status is the command's. KELVARO_KWIN_COMPOSE=Q runs KWin with its QPainter
# compositor (KWIN_COMPOSE=Q) instead of its own choice (OpenGL, here on the
# software rasteriser).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 CMD [ARGS...]" >&2; exit 2; }

dir="$(mktemp -d /tmp/kelvaro-kwin-XXXXXX)"
chmod 755 "$dir"
mkdir -m 700 "$dir/run" "$dir/home"
mkdir -p "$dir/bin" "$dir/home/.local/share/applications"

. "$(dirname "$0")/../session-user.sh"
kelvaro_session_user

# The desktop entries that make KWin trust the command (and any others asked for).
trusted=()
if [ "${KELVARO_KWIN_TRUSTED:-}" != none ]; then
  trusted+=("$(readlink -f "$(command -v "$1")")")
  IFS=: read -r -a more <<<"${KELVARO_KWIN_TRUSTED:-}"
  for p in "${more[@]}"; do [ -n "$p" ] && trusted+=("$p"); done
fi
i=0
for program in "${trusted[@]}"; do
  i=$((i + 1))
  cat >"$dir/home/.local/share/applications/kelvaro-test-$i.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Kelvaro test $i
Exec=$program
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management
ENTRY
done
IFS=: read -r -a entries <<<"${KELVARO_KWIN_ENTRIES:-}"
for entry in "${entries[@]}"; do
  [ -n "$entry" ] && cp "$entry" "$dir/home/.local/share/applications/"
done
[ "$(id -u)" -eq 0 ] && chown -R "$user:" "$dir/run" "$dir/home"

# The installed kwin_wayland carries a file capability that some containers
# refuse to execute ("Operation not permitted"); a copy has none. It must keep
# its name: its platform plugin checks it.
kwin=/usr/bin/kwin_wayland
if ! "${as_user[@]}" "$kwin" --version >/dev/null 2>&1; then
  cp /usr/bin/kwin_wayland "$dir/bin/kwin_wayland"
  chmod 755 "$dir/bin" "$dir/bin/kwin_wayland"
  kwin="$dir/bin/kwin_wayland"
fi

unset DISPLAY WAYLAND_DISPLAY
# Every cache in the run's own folder too: Mesa, asked for no XDG_CACHE_HOME,
# keeps its shaders under the user's home from the password file, so a machine
# that ran these tests before would start KWin with its shaders compiled and a
# fresh one not. Each run now starts as on a fresh machine.
session_env=(env HOME="$dir/home" USER="$user" LOGNAME="$user" XDG_RUNTIME_DIR="$dir/run"
  XDG_CACHE_HOME="$dir/home/.cache" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE
  ${KELVARO_KWIN_COMPOSE:+KWIN_COMPOSE=$KELVARO_KWIN_COMPOSE})
for v in XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_CONFIG_DIRS XDG_DATA_DIRS; do unset "$v"; done

socket=kelvaro-kwin
"${as_user[@]}" "${session_env[@]}" dbus-run-session -- sh -c 'echo $$ >"$1/run/kwin.pid"; shift; exec "$@"' sh "$dir" \
  "$kwin" --virtual --socket "$socket" --no-lockscreen --no-global-shortcuts --no-kactivities \
  --width 1280 --height 800 >"$dir/kwin.log" 2>&1 &
session_pid=$!

cleanup() {
  local kwin_pid=""
  [ -f "$dir/run/kwin.pid" ] && kwin_pid="$(cat "$dir/run/kwin.pid")"
  [ -z "$kwin_pid" ] || kelvaro_stop "$kwin_pid"
  wait "$session_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Wait, bounded, for KWin's socket and for it to answer a client.
up=""
for _ in $(seq 1 300); do
  if [ -S "$dir/run/$socket" ] &&
    "${as_user[@]}" "${session_env[@]}" WAYLAND_DISPLAY="$socket" timeout 5 wayland-info >/dev/null 2>&1; then
    up=1
    break
  fi
  kill -0 "$session_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$up" ]; then
  echo "with-kwin.sh: KWin did not start; its log:" >&2
  cat "$dir/kwin.log" >&2
  exit 1
fi

status=0
# Tests that stop the compositor (SIGSTOP) find it here.
"${as_user[@]}" "${session_env[@]}" WAYLAND_DISPLAY="$socket" KELVARO_COMPOSITOR_PID="$(cat "$dir/run/kwin.pid")" \
  "$@" || status=$?
exit "$status"
