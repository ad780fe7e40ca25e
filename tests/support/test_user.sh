# Sourced by the compositor wrappers (with-sway.sh, with-kwin.sh, with-gnome.sh).
# kelvaro_test_user NAME makes the unprivileged system user NAME once. The
# wrappers start side by side under ctest -j, and two useradd at once fail
# ("already exists", or /etc/passwd locked): one at a time, under a lock.
kelvaro_test_user() {
  local user="$1"
  id "$user" >/dev/null 2>&1 && return 0
  (
    flock 9
    id "$user" >/dev/null 2>&1 || useradd --system --create-home --shell /usr/sbin/nologin "$user"
  ) 9>/tmp/kelvaro-test-user.lock
}
