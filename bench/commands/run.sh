#!/usr/bin/env bash
# Times the SHA-256 window's job against sha256sum on one random file
# (BIG_MB, default 2048) with a warm cache, one run each, and checks that
# both give the same digest.
#
#   bench/commands/run.sh [BUILD_DIR [WORK_DIR]]
#
# Target: the job within 1.1x of sha256sum.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders commands "$@"
bench_need_tools /usr/bin/time sha256sum
bench_programs bench_sha256
mkdir -p "$work"
big=$work/big.bin
mb=${BIG_MB:-2048}
if [ ! -f "$big" ] || [ "$(stat -c %s "$big")" -ne $((mb * 1048576)) ]; then
  head -c $((mb * 1048576)) /dev/urandom > "$big"
fi
cat "$big" >/dev/null
read -r ours ours_s < <("$build/bench_sha256" "$big")
/usr/bin/time -f "%e" -o "$work/stamp" sha256sum "$big" > "$work/sum"
theirs=$(cut -d' ' -f1 "$work/sum")
theirs_s=$(cat "$work/stamp")
[ "$ours" = "$theirs" ] || { echo "$me: digests differ: $ours vs $theirs" >&2; exit 1; }
printf '%-12s %8.2f s\n' "sha256 job" "$ours_s" "sha256sum" "$theirs_s"
awk -v a="$ours_s" -v b="$theirs_s" 'BEGIN { printf "ratio %.2fx (target within 1.1x)\n", (b > 0 ? a / b : 0) }'
