#!/usr/bin/env bash
# Times the scan browser's Name order of a folder of 1,000,000 names
# (NAMES to change) beside GNU sort -V on the same names, one run each.
#
#   bench/browser/child_order.sh [BUILD_DIR [WORK_DIR]]
#
# Target: no slower than sort -V.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders browser-child-order "$@"
bench_need_tools /usr/bin/time sort
bench_programs bench_browser_child_order
names=${NAMES:-1000000}
mkdir -p "$work"
if [ ! -s "$work/names" ] || [ "$(wc -l < "$work/names")" -ne "$names" ]; then
  awk -v n="$names" 'BEGIN { srand(7); for (i = 0; i < n; i++) printf "shot_%d_v%d.%s\n", int(rand() * 5000), i % 97, (i % 3 ? "exr" : "JPG") }' > "$work/names"
fi
"$build/bench_browser_child_order" "$work/names"
/usr/bin/time -f "%e" -o "$work/stamp" sort -V "$work/names" > /dev/null
awk -v n="$names" -v s="$(cat "$work/stamp")" 'BEGIN { printf "sort -V of %s names: %.0f ms\n", n, s * 1000 }'
