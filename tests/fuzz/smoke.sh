#!/bin/sh
# smoke.sh TARGET SECONDS SEEDS: runs a fuzz target for a bounded time on a
# copy of its seeds. The target comes from the clang build in $KELVARO_FUZZ_DIR.
set -u
dir=${KELVARO_FUZZ_DIR:-}
if [ -z "$dir" ]; then
  echo "KELVARO_FUZZ_DIR is not set: run the tests through scripts/test.sh" >&2
  exit 1
fi
bin="$dir/tests/fuzz/$1"
if [ ! -x "$bin" ]; then
  echo "fuzz target $bin is not built" >&2
  exit 1
fi
work=$(mktemp -d)
[ -d "$3" ] && cp -r "$3"/. "$work"/
"$bin" -max_total_time="$2" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work"
rc=$?
rm -rf "$work"
exit $rc
