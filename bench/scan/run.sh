#!/usr/bin/env bash
# Times a whole scan of a generated tree of 1,000,000 sparse files in about
# 40,000 folders, warm cache, against the usual disk-usage tools and a lower
# bound that only lists and stats the tree on all cores.
#
#   bench/scan/run.sh [BUILD_DIR [WORK_DIR]]
#
# BUILD_DIR defaults to $QUILL_BUILD or build/; the tree is made once under
# WORK_DIR (default ${TMPDIR:-/tmp}/quill-scan-bench) and kept for later runs.
# RUNS (default 3) sets how many times each command runs; the best time and
# the largest peak memory are reported.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders scan "$@"
bench_need_tools /usr/bin/time gdu du ncdu
bench_programs bench_scan_make_tree bench_scan_lower_bound bench_scan_report
bench_tree bench_scan_make_tree

add "lower bound" "$build/bench_scan_lower_bound" "$tree"
if [ -x "$build/quillaton" ]; then
  add "quillaton --cli" "$build/quillaton" --cli "$tree"
fi
add "scan + extension totals" "$build/bench_scan_report" "$tree"
add "gdu -n" gdu -n "$tree"
add "du -s --apparent-size" du -s --apparent-size "$tree"
add "ncdu -0 -o /dev/null" ncdu -0 -o /dev/null "$tree"

# Warm the caches: every inode and folder block read once.
"$build/bench_scan_lower_bound" "$tree" >/dev/null
du -s --apparent-size "$tree" >/dev/null

bench_stamp
secs=() peak=()
for i in "${!names[@]}"; do secs+=(""); peak+=(0); done
# Round by round, every command once, so a busy moment hits them alike.
for ((r = 0; r < runs; r++)); do
  for i in "${!names[@]}"; do
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e %M" -o "$stamp" ${commands[$i]} >/dev/null 2>&1 || {
      echo "$me: '${commands[$i]}' failed" >&2; exit 1; }
    read -r t m < "$stamp"
    if [ -z "${secs[$i]}" ] || bench_less "$t" "${secs[$i]}"; then secs[$i]=$t; fi
    [ "$m" -gt "${peak[$i]}" ] && peak[$i]=$m
  done
done

lower=${secs[0]}
gdu_s=""
for i in "${!names[@]}"; do [ "${names[$i]}" = "gdu -n" ] && gdu_s=${secs[$i]}; done

echo "Tree: $tree ($(nproc) cores, best of $runs runs, warm cache)"
printf '%-26s %9s %14s %12s %12s\n' "command" "seconds" "/ lower bound" "gdu / this" "peak MB"
for i in "${!names[@]}"; do
  awk -v n="${names[$i]}" -v s="${secs[$i]}" -v l="$lower" -v g="$gdu_s" -v m="${peak[$i]}" \
    'BEGIN{ printf "%-26s %9.2f %13.2fx %11.2fx %12.1f\n", n, s, (l>0?s/l:0), (s>0?g/s:0), m/1024 }'
done

# The targets, for the program itself when it is built, else the stand-in
# (either stands second in the list).
i=1
awk -v n="${names[$i]}" -v s="${secs[$i]}" -v l="$lower" -v g="$gdu_s" -v m="${peak[$i]}" 'BEGIN{
  printf "%s: %.2fx faster than gdu -n (target at least 2x): %s\n", n, g/s, (g/s >= 2 ? "met" : "MISSED")
  printf "%s: %.2fx the lower bound (target at most 1.6x): %s\n", n, s/l, (s/l <= 1.6 ? "met" : "MISSED")
  printf "%s: peak %.1f MB (target at most 160 MB): %s\n", n, m/1024, (m/1024 <= 160 ? "met" : "MISSED")
}'
