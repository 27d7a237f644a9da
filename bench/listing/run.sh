#!/usr/bin/env bash
# Times the folder reader on one folder of 100,000 files and the subfolder
# search on bench/scan's tree of 1,000,000 files, warm cache, beside the
# commands users know and a one-thread getdents64 + statx lower bound.
#
#   bench/listing/run.sh [BUILD_DIR [WORK_DIR]]
#
# The folder is made once under WORK_DIR (default
# ${TMPDIR:-/tmp}/quill-listing-bench); the scan tree is bench/scan's own,
# made there when missing. RUNS (default 3) sets the runs; the best counts.
# Targets: Done no slower than find -maxdepth 1; sorted within 1.5x the
# bound; the "*.exr" search within 1.2x of find -iname.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders listing "$@"
scan_work=$(realpath -m "${TMPDIR:-/tmp}/quill-scan-bench")
bench_need_tools /usr/bin/time find ls
bench_programs bench_listing bench_scan_make_tree
folder=$work/flat
if [ ! -f "$work/flat.done" ]; then
  rm -rf "$folder"
  mkdir -p "$work"
  "$build/bench_listing" make "$folder" 100000
  touch "$work/flat.done"
fi
if [ ! -f "$scan_work/tree.done" ]; then
  rm -rf "$scan_work/tree"
  mkdir -p "$scan_work"
  "$build/bench_scan_make_tree" "$scan_work/tree"
  touch "$scan_work/tree.done"
fi
scan_tree=$scan_work/tree

# best SECONDS-OF-EACH-RUN: the smallest
best_of() {
  local best="" t i
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e" -o "$work/stamp" "$@" >/dev/null 2>&1 || { echo "$me: '$*' failed" >&2; exit 1; }
    t=$(cat "$work/stamp")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$t; fi
  done
  echo "$best"
}
# inner MODE ARG...: the best of the program's own timings (field after the label)
inner() {
  local label=$1 best="" t i; shift
  for ((i = 0; i < runs; i++)); do
    t=$("$build/bench_listing" "$@" | sed -n "s/.*$label \([0-9.]*\) s.*/\1/p")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$t; fi
  done
  echo "$best"
}

# Warm the caches.
find "$folder" -maxdepth 1 -printf '%s %T@ %y\n' >/dev/null
find "$scan_tree" -iname '*.exr' -printf '%s %T@\n' >/dev/null

ls_s=$(best_of ls -f "$folder")
find_s=$(best_of find "$folder" -maxdepth 1 -printf '%s %T@ %y\n')
bound_s=$(inner entries, bound "$folder")
done_s=$(inner Done read "$folder")
sorted_s=$(inner sorted sorted "$folder")
find_exr=$(best_of find "$scan_tree" -iname '*.exr' -printf '%s %T@\n')
search_s=$(inner Done search "$scan_tree" '*.exr')

echo "Folder: $folder (100,000 files); tree: $scan_tree; best of $runs runs, warm cache"
printf '%-44s %9s\n' "command" "seconds"
printf '%-44s %9.3f\n' "ls -f" "$ls_s" "find -maxdepth 1 -printf '%s %T@ %y\\n'" "$find_s" \
  "getdents64 + statx, one thread (bound)" "$bound_s" "start_reading to Done" "$done_s" \
  "start_reading to sorted" "$sorted_s" "find TREE -iname '*.exr' -printf" "$find_exr" \
  "search \"*.exr\" to Done" "$search_s"
fail=0
check() {  # LABEL VALUE LIMIT
  if awk -v v="$2" -v l="$3" 'BEGIN{exit !(v<=l)}'; then echo "ok:   $1 ($2 s <= $3 s)"; else echo "MISS: $1 ($2 s > $3 s)"; fail=1; fi
}
check "Done no slower than find" "$done_s" "$find_s"
check "sorted within 1.5x the bound" "$sorted_s" "$(awk -v b="$bound_s" 'BEGIN{print b*1.5}')"
check "search within 1.2x of find -iname" "$search_s" "$(awk -v f="$find_exr" 'BEGIN{print f*1.2}')"
exit $fail
