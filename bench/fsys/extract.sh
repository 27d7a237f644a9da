#!/usr/bin/env bash
# Times copying a whole archive out through the engine beside the tools
# users know, warm cache, every command a whole process in alternating
# rounds (RUNS, default 3), each into an emptied folder after a sync,
# medians with their spread: a 1 GB tar.gz of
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
runs=${RUNS:-3}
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

bench_before_each() {
  rm -rf "$work/out" && mkdir -p "$work/out"
  sync
}
add "tar.gz: bsdtar -xf" bsdtar -xf "$work/big.tar.gz" -C "$work/out"
add "tar.gz: ours" "$build/bench_extract" "$work/big.tar.gz" "$work/out/x"
add "zip: bsdtar -xf" bsdtar -xf "$work/small.zip" -C "$work/out"
add "zip: unzip -q" unzip -q "$work/small.zip" -d "$work/out"
add "zip: ours" "$build/bench_extract" "$work/small.zip" "$work/out/x"
bench_alternate "$work/run"
rm -rf "$work/out"
echo "median (spread) of $runs alternating rounds; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
bench_table
med() { bench_median ${walls[$1]} | cut -d' ' -f1; }
awk -v a="$(med 1)" -v b="$(med 0)" -v c="$(med 4)" -v d="$(med 2)" 'BEGIN{
  printf "tar.gz: %.2fx bsdtar (target at most 1.2x): %s\n", a/b, (a/b <= 1.2 ? "met" : "MISSED")
  printf "zip: %.2fx bsdtar (target at most 1.2x): %s\n", c/d, (c/d <= 1.2 ? "met" : "MISSED") }'
