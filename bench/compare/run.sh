#!/usr/bin/env bash
# Times one Compare Folders comparison against rsync's dry run on two trees
# of 100,000 files, the right a copy of the left with 1% of the times moved
# and a few items on one side only, warm cache, one run each (RUNS to
# change).
#
#   bench/compare/run.sh [BUILD_DIR [WORK_DIR]]
#
# Target: compare_folders within 1.5x of rsync -an --delete -i.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders compare "$@"
runs=${RUNS:-1}
bench_need_tools /usr/bin/time rsync
bench_programs bench_compare
if [ ! -f "$work/tree.done" ]; then
  rm -rf "$work/left" "$work/right"
  mkdir -p "$work"
  "$build/bench_compare" make "$work/left" "$work/right"
  touch "$work/tree.done"
fi
# Warm the cache.
find "$work/left" "$work/right" >/dev/null
rsync -an --delete -i "$work/left/" "$work/right/" >/dev/null

declare -A took
time_run() {
  local label=$1 best="" t i; shift
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e" -o "$work/stamp" "$@" >"$work/out" || { echo "$me: $label failed" >&2; exit 1; }
    t=$(cat "$work/stamp")
    if [ -z "$best" ] || bench_less "$t" "$best"; then best=$t; fi
  done
  took[$label]=$best
  printf '%-28s %8.2f s\n' "$label" "$best"
}
time_run "rsync -an --delete -i" rsync -an --delete -i "$work/left/" "$work/right/"
time_run "compare_folders" "$build/bench_compare" run "$work/left" "$work/right"
cat "$work/out"
awk -v ours="${took[compare_folders]}" -v rs="${took[rsync -an --delete -i]}" 'BEGIN {
  printf "compare_folders / rsync: %.2fx (target 1.5x)\n", (rs > 0 ? ours / rs : 0) }'
