#!/usr/bin/env bash
# Times copying a whole archive out through the engine beside the tools
# users know, warm cache, one run each (RUNS to change): a 1 GB tar.gz of
# random and repeated data (BIG_MB, default 1024) against bsdtar -xf, and a
# zip of 20,000 small files in 200 folders against unzip -q and bsdtar.
#
#   bench/fsys/extract.sh [BUILD_DIR [WORK_DIR]]
#
# Target: within 1.2x of bsdtar on both.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders extract "$@"
runs=${RUNS:-1}
bench_need_tools /usr/bin/time bsdtar unzip zip tar head
bench_programs bench_extract
if [ ! -f "$work/tree.done" ]; then
  rm -rf "$tree" && mkdir -p "$tree/big" "$tree/small"
  half=$(( ${BIG_MB:-1024} / 2 ))
  head -c "${half}M" /dev/urandom >"$tree/big/random.bin"
  (yes "a line of text that repeats in a log file, as logs do" || true) | head -c "${half}M" >"$tree/big/log.txt"
  tar -C "$tree" -czf "$work/big.tar.gz" big
  for d in $(seq 1 200); do
    mkdir -p "$tree/small/d$d"
    for f in $(seq 1 100); do printf 'file %s in folder %s\n' "$f" "$d" >"$tree/small/d$d/f$f.txt"; done
  done
  (cd "$tree" && zip -qr "$work/small.zip" small)
  rm -rf "$tree"
  touch "$work/tree.done"
fi
cat "$work/big.tar.gz" "$work/small.zip" >/dev/null

declare -A took
bench_best_time "tar.gz: bsdtar -xf" "$work/out" bsdtar -xf "$work/big.tar.gz" -C "$work/out"
bench_best_time "tar.gz: ours" "$work/out" "$build/bench_extract" "$work/big.tar.gz" "$work/out/x"
bench_best_time "zip: bsdtar -xf" "$work/out" bsdtar -xf "$work/small.zip" -C "$work/out"
bench_best_time "zip: unzip -q" "$work/out" unzip -q "$work/small.zip" -d "$work/out"
bench_best_time "zip: ours" "$work/out" "$build/bench_extract" "$work/small.zip" "$work/out/x"
rm -rf "$work/out"
awk -v a="${took[tar.gz: ours]}" -v b="${took[tar.gz: bsdtar -xf]}" -v c="${took[zip: ours]}" \
    -v d="${took[zip: bsdtar -xf]}" -v e="${took[zip: unzip -q]}" 'BEGIN {
  printf "tar.gz ours / bsdtar: %.2fx (target 1.2x)\nzip ours / bsdtar:    %.2fx (target 1.2x)\nzip ours / unzip:     %.2fx\n",
    a / b, c / d, c / e }'
