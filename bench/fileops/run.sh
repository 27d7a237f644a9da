#!/usr/bin/env bash
# Times our copy job against cp -a and rsync -a on 10,000 small files in
# 100 folders and one large random file (BIG_MB, default 2048), warm cache,
# one run each (RUNS to change): the copy job with the control block read
# every 16 ms as the progress panel reads it, and unread. Then one delete
# applied to the analysis of a 1,000,000-file tree, shared and not.
#
#   bench/fileops/run.sh [BUILD_DIR [WORK_DIR]]
#
# Targets: the copy job within 1.2x of cp -a; read and unread within noise.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders fileops "$@"
runs=${RUNS:-1}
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

declare -A took
bench_best_time "cp -a" "$work/out" cp -a "$tree" "$work/out/"
bench_best_time "rsync -a" "$work/out" rsync -a "$tree" "$work/out/"
bench_best_time "copy job, read" "$work/out" "$build/bench_fileops" copy "$tree" "$work/out" read
bench_best_time "copy job, unread" "$work/out" "$build/bench_fileops" copy "$tree" "$work/out" unread
rm -rf "$work/out"
awk -v ours="${took[copy job, read]}" -v cp="${took[cp -a]}" -v un="${took[copy job, unread]}" 'BEGIN {
  printf "copy job / cp -a: %.2fx (target 1.2x)\nread / unread:    %.2fx\n", ours / cp, ours / un }'
"$build/bench_fileops" tree_change
