#!/usr/bin/env bash
# scripts/apt-source-entries.py against made-up apt configurations: the
# deb-src entries follow the machine's own archive, mirror or not.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/apt-source-entries.py"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
failures=0

# A root with os-release for bookworm; the rest comes from the case.
fresh() {
  rm -rf "$root"/etc
  mkdir -p "$root/etc/apt/sources.list.d"
  printf 'ID=debian\nVERSION_CODENAME=bookworm\n' > "$root/etc/os-release"
}

expect() {  # what, expected output, expected status
  local got status=0
  got="$(python3 "$script" --root "$root")" || status=$?
  if [ "$got" != "$2" ] || [ "$status" -ne "$3" ]; then
    printf 'FAIL %s\n--- expected (status %s)\n%s\n--- got (status %s)\n%s\n' "$1" "$3" "$2" "$status" "$got"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

fresh
cat > "$root/etc/apt/sources.list.d/debian.sources" <<'SRC'
Types: deb
# a comment inside the stanza
URIs: http://mirror.example.lan/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://disabled.example.lan/debian
Suites: bookworm
Components: main
Enabled: no
SRC
# Not read by apt, so not by the script either.
printf 'deb http://deb.debian.org/debian bookworm main\n' > "$root/etc/apt/sources.list.d/old.list.disabled"
expect "a local mirror in deb822, its disabled stanza left out" "Types: deb-src
URIs: http://mirror.example.lan/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" 0

fresh
cat > "$root/etc/apt/sources.list" <<'SRC'
# the machine's archive, one-line format
deb [arch=amd64 signed-by=/etc/apt/keyrings/mirror.gpg] http://10.0.0.5/debian bookworm main non-free-firmware
deb http://10.0.0.5/debian bookworm-updates main   # updates
deb-src http://10.0.0.5/debian sid main
deb http://10.0.0.5/debian sid main
SRC
printf 'deb https://vendor.example.com/apt bookworm stable\n' > "$root/etc/apt/sources.list.d/vendor.list"
expect "one-line entries: options, the release's suites only, other components left out" "Types: deb-src
URIs: http://10.0.0.5/debian
Suites: bookworm
Components: main
Signed-By: /etc/apt/keyrings/mirror.gpg

Types: deb-src
URIs: http://10.0.0.5/debian
Suites: bookworm-updates
Components: main" 0

fresh
cat > "$root/etc/apt/sources.list.d/inline.sources" <<'SRC'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZ
 -----END PGP PUBLIC KEY BLOCK-----
SRC
expect "a key given inline is kept as it stands" "Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZ
 -----END PGP PUBLIC KEY BLOCK-----" 0

fresh
printf 'deb https://vendor.example.com/apt stable main\n' > "$root/etc/apt/sources.list"
expect "no entry of the release: nothing, and a failure" "" 1

[ "$failures" -eq 0 ]
