#!/usr/bin/env bash
# Times the folder reader on one folder of 100,000 files and the subfolder
# search on bench/scan's tree of 1,000,000 files, warm cache, beside the
# commands users know and a one-thread getdents64 + statx lower bound.
# Every line is a whole process under /usr/bin/time (our program's start and
# exit included, as the others'), in alternating rounds, median and spread:
# reading with facts against `ls -l` (which also stats and sorts every
# entry) and `find -maxdepth 1 -printf` of size, time and type; the search
# against `find -iname` printing the same facts.
#
#   bench/listing/run.sh [BUILD_DIR [WORK_DIR]]
#
# The folder is made once under WORK_DIR (default
# ${TMPDIR:-/tmp}/quill-listing-bench); the scan tree is bench/scan's own,
# made there when missing. RUNS (default 5) sets the rounds.
# The folder's names are letters only, in no numbered run, so our sorted
# read arranges the same 100,000 rows that `ls -l` sorts and prints (the
# "sorted" line gives its row count, checked below).
# Targets: Done no slower than find -maxdepth 1, sorted no slower than
# ls -l and within 1.5x the bound; the "*.exr" search within 1.2x of
# find -iname.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders listing "$@"
runs=${RUNS:-5}
scan_work=$(realpath -m "${TMPDIR:-/tmp}/quill-scan-bench")
bench_need_tools /usr/bin/time find ls
bench_programs bench_listing bench_scan_make_tree
folder=$work/names
if [ ! -f "$work/names.done" ]; then
  rm -rf "$folder"
  mkdir -p "$work"
  "$build/bench_listing" make "$folder" 100000
  touch "$work/names.done"
fi
if [ ! -f "$scan_work/tree.done" ]; then
  rm -rf "$scan_work/tree"
  mkdir -p "$scan_work"
  "$build/bench_scan_make_tree" "$scan_work/tree"
  touch "$scan_work/tree.done"
fi
scan_tree=$scan_work/tree

# Warm the caches.
find "$folder" -maxdepth 1 -printf '%s %T@ %y\n' >/dev/null
find "$scan_tree" -iname '*.exr' -printf '%s %T@\n' >/dev/null

add "ls -l" ls -l "$folder"
add "find -maxdepth 1 -printf (size time type)" find "$folder" -maxdepth 1 -printf '%s,%T@,%y\n'
add "getdents64 + statx, one thread (bound)" "$build/bench_listing" bound "$folder"
add "read to Done" "$build/bench_listing" read "$folder"
add "read to sorted" "$build/bench_listing" sorted "$folder"
add "find TREE -iname '*.exr' -printf" find "$scan_tree" -iname '*.exr' -printf '%s,%T@\n'
add "search \"*.exr\" to Done" "$build/bench_listing" search "$scan_tree" '*.exr'
bench_alternate "$work/run"

echo "Folder: $folder (100,000 files); tree: $scan_tree; whole processes, median (spread) of $runs alternating runs, warm cache; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %9s %15s\n' "command" "seconds" "spread"
med=()
for i in "${!names[@]}"; do
  read -r m spread <<<"$(bench_median ${walls[$i]})"
  med[$i]=$m
  printf '%-44s %9.3f %15s\n' "${names[$i]}" "$m" "$spread"
done
rows=$(sed -n 's/.*(\([0-9]*\) rows).*/\1/p' "$work/run.4.txt")
fail=0
if [ "$rows" != 100000 ]; then echo "MISS: the sorted read arranged ${rows:-no} rows, not the 100000 that ls -l prints"; fail=1; fi
check() {  # LABEL VALUE LIMIT
  if awk -v v="$2" -v l="$3" 'BEGIN{exit !(v<=l)}'; then echo "ok:   $1 ($2 s <= $3 s)"; else echo "MISS: $1 ($2 s > $3 s)"; fail=1; fi
}
check "Done no slower than find" "${med[3]}" "${med[1]}"
check "sorted no slower than ls -l" "${med[4]}" "${med[0]}"
check "sorted within 1.5x the bound" "${med[4]}" "$(awk -v b="${med[2]}" 'BEGIN{print b*1.5}')"
check "search within 1.2x of find -iname" "${med[6]}" "$(awk -v f="${med[5]}" 'BEGIN{print f*1.2}')"
exit $fail
