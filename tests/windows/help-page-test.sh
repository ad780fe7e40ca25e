#!/usr/bin/env bash
# The help page the Windows build writes (and the installer ships) shows the
# Windows side: every code with its name and key, no column of X keysyms and
# no Linux words. Usage: help-page-test.sh PAGE
set -uo pipefail
page="$1"
fail() { echo "FAIL: $*"; exit 1; }
[ -s "$page" ] || fail "no help page at $page"
grep -q '<tr><th>Code (hex)</th><th>Name</th><th>Key</th></tr>' "$page" || fail "the table's head is not Code, Name, Key"
grep -qi 'keysym\|linux\|X11\|xdotool' "$page" && fail "the page speaks of Linux: $(grep -io 'keysym\|linux\|X11' "$page" | sort -u | tr '\n' ' ')"
rows="$(grep -c '^<tr><td><code>' "$page")"
[ "$rows" -ge 150 ] || fail "only $rows codes listed"
# Each row has three cells, as its head.
grep '^<tr><td><code>' "$page" | grep -v '^<tr><td><code>[0-9A-F]*</code></td><td>[^<]*</td><td>[^<]*</td></tr>' \
  | head -n 3 | grep -q . && fail "rows with other than three cells"
grep -q '<td><code>D</code></td><td>VK_RETURN</td><td>Enter</td></tr>' "$page" || fail "no row for Enter"
echo "$rows codes, Windows side"
