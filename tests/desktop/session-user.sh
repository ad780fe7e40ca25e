# shellcheck shell=bash
# What the with-*.sh scripts share, that run a compositor and a command in a
# session of their own. Sourced, not run.

. "$(dirname "${BASH_SOURCE[0]}")/../support/test_user.sh"

# Sets `user` and `as_user`, the prefix that runs a command as the session's
# user: started as root, the unprivileged $KELVARO_TEST_USER (default
# kelvaro-test, made once by kelvaro_test_user), so that the command's clients belong to
# the same user as the compositor, as on a real desktop; otherwise the calling
# user, with no prefix.
kelvaro_session_user() {
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    user="${KELVARO_TEST_USER:-kelvaro-test}"
    kelvaro_test_user "$user"
    as_user=(setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups)
  else
    user="$(id -un)"
  fi
}

# The user must be able to run the command $1 (a build under a folder closed
# to others, such as /root, is not): says so plainly and ends, instead of
# failing later.
kelvaro_check_runnable() {
  if [ ${#as_user[@]} -gt 0 ] && [ "${1#*/}" != "$1" ] && ! "${as_user[@]}" test -x "$1"; then
    echo "$(basename "$0"): $user cannot run $1; let others into its folders (chmod o+x) or build elsewhere" >&2
    exit 1
  fi
}

# Stops the process $1: a TERM that arrives while a compositor is still
# setting up can be lost, so it is repeated, then KILL.
kelvaro_stop() {
  local pid="$1" i
  for i in $(seq 1 40); do
    kill -0 "$pid" 2>/dev/null || return 0
    [ $((i % 10)) -eq 1 ] && kill -TERM "$pid" 2>/dev/null
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}
