#!/usr/bin/env bash
# Times our copy job against cp -a and rsync -a on 10,000 small files in
# 100 folders and one large random file (BIG_MB, default 2048), warm cache:
# the copy job with the control block read every 16 ms as the progress
# panel reads it, and unread. Each is a whole process copying the same tree
# into an emptied folder after a sync, in alternating rounds (RUNS, default
# 5) so that a 1.2x target stands out from the noise: median and spread.
# Then one delete applied to the analysis of a 1,000,000-file tree, shared
# and not.
#
#   bench/fileops/run.sh [BUILD_DIR [WORK_DIR]]
#
# Targets: the copy job within 1.2x of cp -a; read and unread within noise.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders fileops "$@"
runs=${RUNS:-5}
bench_need_tools /usr/bin/time cp rsync
bench_programs bench_fileops
if [ ! -f "$work/tree.done" ]; then
  rm -rf "$tree"
  mkdir -p "$work"
  "$build/bench_fileops" make "$tree" "${BIG_MB:-2048}"
  touch "$work/tree.done"
fi
# Warm the cache.
cat "$tree/big.bin" >/dev/null
find "$tree" -type f -exec cat {} + >/dev/null

add "cp -a" cp -a "$tree" "$work/out/"
add "rsync -a" rsync -a "$tree" "$work/out/"
add "copy job, read" "$build/bench_fileops" copy "$tree" "$work/out" read
add "copy job, unread" "$build/bench_fileops" copy "$tree" "$work/out" unread
bench_stamp
walls=()
for ((r = 0; r < runs; r++)); do
  for i in "${!names[@]}"; do
    rm -rf "$work/out" && mkdir -p "$work/out"
    sync
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e" -o "$stamp" ${commands[$i]} >/dev/null || { echo "$me: ${names[$i]} failed" >&2; exit 1; }
    walls[$i]="${walls[$i]:-} $(cat "$stamp")"
  done
done
rm -rf "$work/out"
echo "median (spread) of $runs alternating runs; load $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A took
for i in "${!names[@]}"; do
  read -r m spread <<<"$(bench_median ${walls[$i]})"
  took[${names[$i]}]=$m
  printf '%-26s %8.2f s (%s)\n' "${names[$i]}" "$m" "$spread"
done
awk -v ours="${took[copy job, read]}" -v cp="${took[cp -a]}" -v un="${took[copy job, unread]}" 'BEGIN {
  printf "copy job / cp -a: %.2fx (target 1.2x)\nread / unread:    %.2fx\n", ours / cp, ours / un }'
"$build/bench_fileops" tree_change
