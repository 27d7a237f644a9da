#!/usr/bin/env bash
# The analysis dock's walks beside the tools users know, in one run: the
# summary of the 1,000,000-file tree of bench/scan (folder_facts of its
# root) beside a whole console scan of it (at most 5 % of it), and the
# change check of a 200,000-entry folder's listing beside `ls -f` of that
# folder (no slower).
#
#   bench/browser/run.sh [BUILD_DIR [WORK_DIR]]
#
# FILES and FOLDERS (1,000,000 and 40,000) size the generated tree where
# disk room is short; the tree is kept under WORK_DIR for later runs.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders dock "$@"
bench_programs bench_scan_make_tree bench_dock quillaton
bench_tree bench_scan_make_tree "${FILES:-1000000}" "${FOLDERS:-40000}"
large=$work/large
if [ ! -f "$work/large.done" ]; then
  rm -rf "$large"
  mkdir -p "$large"
  (cd "$large" && seq -f 'f%06g' 1 200000 | xargs touch)
  touch "$work/large.done"
fi
# Warm the caches.
"$build/quillaton" --cli "$tree" >/dev/null
ls -f "$large" >/dev/null

best() {
  local b="" t
  for ((r = 0; r < runs; r++)); do
    local s e
    s=$(date +%s.%N)
    "$@" >/dev/null
    e=$(date +%s.%N)
    t=$(awk -v s="$s" -v e="$e" 'BEGIN{print e-s}')
    if [ -z "$b" ] || bench_less "$t" "$b"; then b=$t; fi
  done
  echo "$b"
}
cli=$(best "$build/quillaton" --cli "$tree")
ls_f=$(best ls -f "$large")
out=$("$build/bench_dock" "$tree" "$large" "$runs")
facts=$(awk '/^folder_facts/{print $2}' <<<"$out")
differs=$(awk '/^listing_differs/{print $2}' <<<"$out")
echo "$out"
awk -v f="$facts" -v c="$cli" -v d="$differs" -v l="$ls_f" 'BEGIN{
  printf "folder_facts of the root   %8.4f s  %6.2f %% of quillaton --cli (%.3f s)\n", f, 100*f/c, c;
  printf "listing_differs, 200,000    %8.4f s  %6.2f x ls -f (%.4f s)\n", d, d/l, l }'
