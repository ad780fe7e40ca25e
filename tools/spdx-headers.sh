#!/usr/bin/env bash
# Kelvaro's licence line at the top of each C++ and JavaScript source:
#
#   // SPDX-License-Identifier: GPL-3.0-or-later
#
#   tools/spdx-headers.sh           puts it as the first line of every such file
#                                   that lacks it (nothing else changes)
#   tools/spdx-headers.sh --check   lists the files that lack it; fails when any do
#
# The other files (scripts, CMake, data, documents) carry no line: the licence
# of every file is recorded in packaging/copyright (Files: * is GPL-3+, with
# the few exceptions named there).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
line='// SPDX-License-Identifier: GPL-3.0-or-later'
missing=()
while IFS= read -r -d '' file; do
  [ "$(head -n 1 "$file")" = "$line" ] || missing+=("${file#"$top"/}")
done < <(find "$top" \( -name 'build*' -o -name '.*' \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.js' -o -name '*.h.in' \) -print0 | sort -z)

if [ "${1:-}" = --check ]; then
  [ ${#missing[@]} -eq 0 ] && { echo "every C++ and JavaScript source names its licence"; exit 0; }
  printf 'no licence line: %s\n' "${missing[@]}"
  echo "run tools/spdx-headers.sh to add it"
  exit 1
fi
for file in "${missing[@]+"${missing[@]}"}"; do
  { echo "$line"; cat "$top/$file"; } > "$top/$file.spdx" && mv "$top/$file.spdx" "$top/$file"
done
echo "${#missing[@]} file(s) given the licence line"
