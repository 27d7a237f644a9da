#!/usr/bin/env bash
# The SHA-256 window's job against `openssl dgst -sha256`, which hashes with
# the same library (OpenSSL), on one random file (BIG_MB, default 2048) with
# a warm cache; both are whole processes under /usr/bin/time, in alternating
# rounds (RUNS, default 5), median and spread of the wall time; both must
# give the same digest.
#
#   bench/commands/run.sh [BUILD_DIR [WORK_DIR]]
#
# Target: the job within 1.1x of openssl's.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders commands "$@"
runs=${RUNS:-5}
bench_need_tools /usr/bin/time openssl
bench_programs bench_sha256
mkdir -p "$work"
big=$work/big.bin
mb=${BIG_MB:-2048}
if [ ! -f "$big" ] || [ "$(stat -c %s "$big")" -ne $((mb * 1048576)) ]; then
  head -c $((mb * 1048576)) /dev/urandom > "$big"
fi
cat "$big" >/dev/null
add "sha256 job" "$build/bench_sha256" "$big"
add "openssl dgst" openssl dgst -sha256 -r "$big"
bench_alternate "$work/run"
ours=$(cut -d' ' -f1 "$work/run.0.txt")
theirs=$(cut -d' ' -f1 "$work/run.1.txt")
[ "$ours" = "$theirs" ] || { echo "$me: digests differ: $ours vs $theirs" >&2; exit 1; }
echo "$((mb)) MiB, warm cache, median (spread) of $runs alternating runs; load $(cut -d' ' -f1-3 /proc/loadavg)"
for i in 0 1; do
  read -r m spread <<<"$(bench_median ${walls[$i]})"
  printf '%-14s %8.2f s (%s)\n' "${names[$i]}" "$m" "$spread"
  med[$i]=$m
done
awk -v a="${med[0]}" -v b="${med[1]}" 'BEGIN { printf "ratio %.2fx (target within 1.1x)\n", (b > 0 ? a / b : 0) }'
