#!/usr/bin/env bash
# Installs what is missing, builds a Release build and starts Kelvaro.
# Arguments are passed to the program: options first (--input=demo, --help),
# then the project file to open.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/deps.sh"
kelvaro_install_missing "${kelvaro_build_packages[@]}"

build="${BUILD_DIR:-$top/build/release}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVARO_BUILD_TESTS=OFF \
  -DKELVARO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target kelvaro kelvaro-keys

# The program opens its help page relative to the current folder, so it runs in
# the folder that holds both. A relative project path is made absolute first.
args=()
options_done=0
path_seen=0
for a in "$@"; do
  if [ $options_done -eq 0 ] && [ "$a" = "--" ]; then
    options_done=1; args+=("$a"); continue
  fi
  if [ $options_done -eq 0 ] && [[ "$a" == --* ]]; then
    args+=("$a"); continue
  fi
  options_done=1
  if [ $path_seen -eq 0 ]; then
    path_seen=1
    stripped="${a//\"/}"
    [[ "$stripped" != /* ]] && a="$PWD/$a"
  fi
  args+=("$a")
done
cd "$build/ui"
exec ./kelvaro "${args[@]+"${args[@]}"}"
