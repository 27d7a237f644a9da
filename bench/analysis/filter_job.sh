#!/usr/bin/env bash
# The filter job on the 1,000,000-file tree of bench/scan, warm, beside
# find(1) listing the same files' sizes, summed:
#
#   bench/analysis/filter_job.sh [BUILD_DIR [WORK_DIR]]
#
# Prints each figure and the ratio of find's time to the filter's; the
# targets are a ratio of at least 5, no frame over 16 ms while typing or
# while a job runs, and at most two filter threads alive.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders scan "$@"
bench_need_tools find awk
bench_programs bench_scan_make_tree bench_analysis_filter_job
bench_tree bench_scan_make_tree

# Warm the caches, then time find with its sum.
find "$tree" -name '*.exr' ! -name '*_tmp*' -printf '%s\n' | awk '{s+=$1} END {print s}' > /dev/null
start=$(date +%s.%N)
find_sum=$(find "$tree" -name '*.exr' ! -name '*_tmp*' -printf '%s\n' | awk '{s+=$1; n++} END {print n, s}')
end=$(date +%s.%N)
find_secs=$(awk -v a="$start" -v b="$end" 'BEGIN{print b-a}')
echo "find $find_secs s ($find_sum: files bytes)"

out=$("$build/bench_analysis_filter_job" "$tree")
echo "$out"
value() { awk -v k="$1" '$1==k {print $2}' <<<"$out"; }
for k in only_installed highlight_counted; do
  awk -v k="$k" -v f="$find_secs" -v v="$(value "$k")" 'BEGIN{printf "%s: %.1fx faster than find\n", k, f/v}'
done
status=0
for k in only_installed highlight_counted; do
  bench_less "$(awk -v f="$find_secs" 'BEGIN{print f/5}')" "$(value "$k")" && { echo "$k misses 5x" >&2; status=1; }
done
for k in longest_frame_typing longest_frame_job; do
  bench_less 0.016 "$(value "$k")" && { echo "$k over 16 ms" >&2; status=1; }
done
[ "$(value most_filter_threads)" -le 2 ] || { echo "more than two filter threads" >&2; status=1; }
exit $status
