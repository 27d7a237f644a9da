#!/usr/bin/env bash
# Times the window's copy job over SFTP (bench_transfer: the transfer
# engine, one job on one lane) against `sftp -b` on a loopback sshd: a
# folder of FILES (default 5000) files of SIZE bytes (default 4096; "mixed"
# for 1-64 KiB as bench/sftp/run.sh makes them) up and down. The runs
# alternate, RUNS (default 5) of each; prints the median and the spread
# (lowest to highest) and the ratios of the medians. OLD_BUILD names a
# second build whose bench_transfer runs in the same rounds (before and
# after a change).
#
#   bench/sftp/small.sh [BUILD_DIR [WORK_DIR]]
#
# Target: the small files at least as fast as sftp -b both ways.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders sftp-small "$@"
runs=${RUNS:-5}
files=${FILES:-5000}
size=${SIZE:-4096}
old=${OLD_BUILD:+$(realpath -m "$OLD_BUILD")}
bench_need_tools /usr/bin/time sftp python3
bench_programs bench_transfer
[ -z "$old" ] || [ -x "$old/bench_transfer" ] || { echo "$me: $old/bench_transfer is missing" >&2; exit 1; }

# shellcheck source-path=SCRIPTDIR source=server.sh
. "$(dirname "${BASH_SOURCE[0]}")/server.sh"
sftp_bench_server
if [ ! -f "$work/data.done" ] || [ "$(cat "$work/data.done")" != "$files $size" ]; then
  rm -rf "$work/small"
  python3 - "$work/small" "$files" "$size" <<'PY'
import os, random, sys
folder, count, size = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.makedirs(folder, exist_ok=True)
random.seed(7)
for i in range(count):
    with open(os.path.join(folder, f"f{i:05d}"), "wb") as f:
        f.write(os.urandom(random.randint(1024, 65536) if size == "mixed" else int(size)))
PY
  echo "$files $size" > "$work/data.done"
fi
rm -rf "$home/small" && cp -r "$work/small" "$home/small"
sftp_bench_profile
at=sftp://root@127.0.0.1:$port
s=(sftp "${ssh_opts[@]}" -P "$port" -b)
printf 'put -r %s/small %s/in/small\n' "$work" "$home" > "$work/put_small"
printf 'get -r %s/small %s/out/small\n' "$home" "$work" > "$work/get_small"

declare -A times
# one LABEL COMMAND...: one run into an empty $home/in and $work/out, its
# wall time appended to times[LABEL].
one() {
  local label=$1; shift
  rm -rf "$home/in" "$work/out" && mkdir -p "$home/in" "$work/out"
  sync
  /usr/bin/time -f "%e" -o "$work/stamp" "$@" >"$work/said" 2>&1 || { echo "$me: $label failed: $(cat "$work/said")" >&2; exit 1; }
  times[$label]="${times[$label]:-} $(cat "$work/stamp")"
}
check() { diff -rq "$work/small" "$1" >/dev/null || { echo "$me: the files in $1 differ" >&2; exit 1; }; }

labels=("sftp -b up" "ours up" "sftp -b down" "ours down")
[ -z "$old" ] || labels+=("before up" "before down")
load_before=$(uptime)
for ((i = 0; i < runs; i++)); do
  one "sftp -b up" "${s[@]}" "$work/put_small" root@127.0.0.1; check "$home/in/small"
  one "ours up" "$build/bench_transfer" up "$work/small" "$at$home/in"; check "$home/in/small"
  [ -z "$old" ] || { one "before up" "$old/bench_transfer" up "$work/small" "$at$home/in"; check "$home/in/small"; }
  one "sftp -b down" "${s[@]}" "$work/get_small" root@127.0.0.1; check "$work/out/small"
  one "ours down" "$build/bench_transfer" down "$at$home/small" "$work/out"; check "$work/out/small"
  [ -z "$old" ] || { one "before down" "$old/bench_transfer" down "$at$home/small" "$work/out"; check "$work/out/small"; }
done

echo "$files files of $size bytes"
echo "load before: $load_before"
echo "load after:  $(uptime)"
declare -A median
for label in "${labels[@]}"; do
  read -r m spread <<<"$(bench_median "${times[$label]}")"
  median[$label]=$m
  printf '%-14s median %7.2f s  (%s, %d runs)\n' "$label" "$m" "$spread" "$runs"
done
# ratio TEXT LABEL PEER: the ratio of the medians.
ratio() { awk -v a="${median[$2]}" -v b="${median[$3]}" -v l="$1" 'BEGIN { printf "%-14s %.2fx (target 1.0x)\n", l, (b > 0 ? a / b : 0) }'; }
ratio "up:" "ours up" "sftp -b up"
ratio "down:" "ours down" "sftp -b down"
[ -z "$old" ] || { ratio "up before:" "before up" "sftp -b up"; ratio "down before:" "before down" "sftp -b down"; }
