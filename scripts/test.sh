#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, starts a
# virtual X server with a window manager for the tests that need a display,
# and runs every test. Exits non-zero on any failure.
#
#   ./scripts/test.sh                every test, as CI runs them
#   ./scripts/test.sh LABEL...       only the ctest entries with these labels
#                                    (engine, dmx, project, tools, ui, x11, wayland, gnome,
#                                    kde, ola, fuzz, package, ...); "windows" is the
#                                    Windows stage under Wine
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
labels=("$@")
# True when the run takes this label: every label when none was named.
wanted() {
  [ ${#labels[@]} -eq 0 ] && return 0
  local l
  for l in "${labels[@]}"; do [ "$l" = "$1" ] && return 0; done
  return 1
}
. "$top/scripts/deps.sh"
kelvaro_install_missing "${kelvaro_build_packages[@]}" "${kelvaro_test_packages[@]}"
kelvaro_install_npm

# A locale whose decimal separator is "," for the tests of number formatting.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo=(); [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# How long each stage took, on standard output at the end (CI's time is bounded).
started=$SECONDS stage_start=$SECONDS stage_times=()
stage_done() { stage_times+=("$1: $((SECONDS - stage_start)) s"); stage_start=$SECONDS; }
trap 'printf "stage times: %s\n" "${stage_times[@]}" "total: $((SECONDS - started)) s"' EXIT

build="${BUILD_DIR:-$top/build/test}"
jobs="$(nproc)"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARO_SANITIZE=ON \
  -DKELVARO_BUILD_BENCH=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
stage_done "build"

# The fuzz targets need clang's libFuzzer: a second, small build.
fuzz_build="${FUZZ_BUILD_DIR:-$top/build/fuzz}"
if wanted fuzz; then
  cmake -S "$top" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DKELVARO_FUZZ=ON -DKELVARO_BUILD_UI=OFF -DKELVARO_BUILD_TESTS=ON \
    -DKELVARO_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
  cmake --build "$fuzz_build" -j "$jobs" --target kelvaro_fuzz_targets
  stage_done "fuzz build"
fi

pids=()
cleanup() {
  local p
  for p in "${pids[@]+"${pids[@]}"}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]+"${pids[@]}"}"; do wait "$p" 2>/dev/null || true; done
}
trap 'cleanup; printf "stage times: %s\n" "${stage_times[@]}" "total: $((SECONDS - started)) s"' EXIT

# Xvfb picks a free display number and writes it to the pipe when it is ready.
exec {fd}< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r -u "$fd" line; pids+=("${line#pid }")
read -r -t 30 -u "$fd" display || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
openbox >/dev/null 2>&1 &
pids+=($!)
# Wait, bounded, until the window manager has announced itself.
for _ in $(seq 1 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || { echo "openbox did not start" >&2; exit 1; }

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export KELVARO_FUZZ_DIR="$fuzz_build"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
# Windows: Qt for Windows (the first time) builds beside the Linux tests, at
# the lowest priority: most of those wait on displays, compositors and
# daemons, so the processors are free. It is plain compiling; whatever runs
# Wine waits until the tests are done (a Wine starting up meanwhile can stall
# the window manager of a private X server a test starts).
windows_stage=0
[ "${KELVARO_WINDOWS:-1}" != 0 ] && wanted windows && windows_stage=1
qt_log="$build/windows-qt-build.log"
if [ "$windows_stage" = 1 ]; then
  kelvaro_install_missing "${kelvaro_windows_packages[@]}"
  "$top/scripts/windows-qt.sh" --fetch >/dev/null
  env -u DISPLAY nice -n 19 "$top/scripts/windows-qt.sh" >"$qt_log" 2>&1 &
  qt_build=$!
  pids+=("$qt_build")
fi
ctest_labels=()
if [ ${#labels[@]} -gt 0 ]; then
  ctest_labels=(-L "^($(IFS='|'; echo "${labels[*]}"))\$")
fi
if [ ${#labels[@]} -eq 0 ] || [ "${labels[*]}" != windows ]; then
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "${ctest_labels[@]}" || status=$?
  stage_done "tests"
fi

# Then the cross-built program's tests under Wine, on the same display (the
# first run builds Qt for Windows into the cache; see scripts/windows.sh).
# KELVARO_WINDOWS=0 leaves this stage out.
if [ "$windows_stage" = 1 ]; then
  if wait "$qt_build"; then
    stage_done "Qt for Windows (beside the tests)"
    KELVARO_HOST_KEYS_TOOL="$build/tools/kelvaro-keys" "$top/scripts/windows.sh" test || status=$?
  else
    status=1
    echo "Qt for Windows did not build; its log ($qt_log) ends:" >&2
    tail -n 60 "$qt_log" >&2
  fi
  stage_done "windows"
fi
exit "$status"
