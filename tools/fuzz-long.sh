#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs one of them for a while.
#
#   tools/fuzz-long.sh [TARGET] [SECONDS]
#
# TARGET defaults to project_reader_fuzz, SECONDS to 600. The build goes to
# $BUILD_DIR (default build/fuzz-long in the project folder). New inputs the fuzzer finds are kept in
# $BUILD_DIR/fuzz-corpus/TARGET, crashes in $BUILD_DIR/fuzz-artifacts/TARGET;
# the seed corpus in tests/fuzz/corpus/ is only read.
set -euo pipefail

target=${1:-project_reader_fuzz}
seconds=${2:-600}
case $seconds in
  '' | *[!0-9]*) echo "SECONDS must be a whole number" >&2; exit 2 ;;
esac

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$source_dir/build/fuzz-long}
jobs=${JOBS:-1}

cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKELVARO_FUZZ=ON -DKELVARO_BUILD_UI=OFF -DKELVARO_BUILD_TESTS=ON -DKELVARO_BUILD_BENCH=OFF
ninja -j "$jobs" -C "$build_dir" "$target"

# Seeds: tests/fuzz/corpus/<target without _fuzz>, or the part before the first "_".
seeds=()
for name in "${target%_fuzz}" "${target%%_*}"; do
  if [ -d "$source_dir/tests/fuzz/corpus/$name" ]; then
    seeds=("$source_dir/tests/fuzz/corpus/$name")
    break
  fi
done

corpus="$build_dir/fuzz-corpus/$target"
artifacts="$build_dir/fuzz-artifacts/$target"
mkdir -p "$corpus" "$artifacts"

exec "$build_dir/tests/fuzz/$target" \
  -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
  "$corpus" "${seeds[@]}"
