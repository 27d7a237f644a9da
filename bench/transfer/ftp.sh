#!/usr/bin/env bash
# Times the window's copy jobs over FTP and FTPS beside lftp, against
# ProFTPD on loopback (tests/servers/proftpd.sh, the tests' server, plain
# sign-ins taken too): a folder of 5,000 files of 4 KiB up (lftp mirror -R)
# and down (lftp mirror), and one 1 GiB file up (lftp put) and down (lftp
# get).
#
# Ours is bench_transfer: the item copied as a paste or F5 does, one job
# of the transfer queue on its lane (part files, size checks, renames,
# the listing cache, Undo stamps), the password and Connect Anyway
# answered as a user would, FTPS certificates checked against the tests'
# authority. lftp runs one transfer at a time; the job carries a folder
# of many small files in three runs side by side on three control
# connections, so the small files up are also timed against lftp's mirror
# -R --parallel=3, its fastest way, on a row of their own.
#
#   bench/transfer/ftp.sh [BUILD_DIR [WORK_DIR]]
#
# RUNS (default 3) sets the rounds; ours and lftp take turns (lftp first
# in the odd rounds), and each row gives the median and the spread
# (fastest-slowest) of its runs and the load before and after. FILES
# (default 5000) and SIZE_MB (default 1024) set the data, KINDS (default
# "ftp ftps") the protocols. KEEP=1 keeps the data in WORK_DIR.
# Targets: the small files up within 1.0x of lftp (on both rows), down
# within 1.5x; the large file within 1.1x both ways. Needs root (ProFTPD's
# port 990 and change of root) and lftp.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders transfer-ftp "$@"
files=${FILES:-5000}
size_mb=${SIZE_MB:-1024}
kinds=${KINDS:-ftp ftps}
bench_need_tools /usr/bin/time lftp python3 openssl /usr/sbin/proftpd
bench_programs bench_transfer

srv=$work/server
served=$srv/root
mkdir -p "$work"
if [ ! -f "$work/data.done" ]; then
  rm -rf "$work/small" "$work/big.bin"
  mkdir -p "$work/small"
  python3 - "$work/small" "$files" <<'PY'
import os, sys
folder, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    with open(os.path.join(folder, f"f{i:05}.dat"), "wb") as f:
        f.write(os.urandom(4096))
PY
  head -c "$((size_mb << 20))" /dev/urandom > "$work/big.bin"
  touch "$work/data.done"
fi
rm -rf "$srv"
PROFTPD_TLS_REQUIRED=off "$top/tests/servers/proftpd.sh" "$srv" ca >/dev/null
trap 'kill "$(cat "$srv/pid")" 2>/dev/null || true; rm -rf "$work/out" "$srv"; [ "${KEEP:-0}" = 1 ] || rm -rf "$work"' EXIT
port=$(cat "$srv/port")
password=$(cat "$srv/password")
ca=$srv/tls/ca.pem
cp -r "$work/small" "$served/small"
cp "$work/big.bin" "$served/big.bin"
export QUILL_BENCH_PASSWORD=$password QUILL_BENCH_CA=$ca

# timed COMMAND...: the wall time of one run in seconds, into an empty
# $work/out and server folder /in.
timed() {
  rm -rf "$work/out" "$served/in"
  mkdir -p "$work/out" "$served/in"
  sync
  /usr/bin/time -f "%e" -o "$work/stamp" "$@" >"$work/said" 2>&1 || {
    echo "$me: '$*' failed: $(cat "$work/said")" >&2
    exit 1
  }
  cat "$work/stamp"
}
# summary TIMES...: "median (fastest-slowest)"
summary() {
  printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END {
    m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "%.2f (%.2f-%.2f)", m, t[1], t[NR] }'
}
median() { summary "$@" | cut -d' ' -f1; }

fail=0
# row KIND LABEL TARGET OURS_COMMAND -- PEER_COMMAND: both in turns, $runs times
row() {
  local kind=$1 label=$2 limit=$3; shift 3
  local ours=() peer=() seen_split=0 a
  for a; do
    if [ "$a" = -- ]; then seen_split=1; continue; fi
    if [ $seen_split = 0 ]; then ours+=("$a"); else peer+=("$a"); fi
  done
  local mine=() theirs=() i
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      mine+=("$(timed "${ours[@]}")"); theirs+=("$(timed "${peer[@]}")")
    else
      theirs+=("$(timed "${peer[@]}")"); mine+=("$(timed "${ours[@]}")")
    fi
  done
  local m t ratio
  m=$(median "${mine[@]}"); t=$(median "${theirs[@]}")
  ratio=$(awk -v a="$m" -v b="$t" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-5s %-22s copy job %-20s lftp %-20s %5sx (target %sx)' "$kind" "$label" "$(summary "${mine[@]}")" \
    "$(summary "${theirs[@]}")" "$ratio" "$limit"
  if awk -v r="$ratio" -v l="$limit" 'BEGIN { exit !(r <= l) }'; then echo "  ok"; else echo "  MISS"; fail=1; fi
}

echo "ProFTPD on loopback, $files files of 4 KiB and $size_mb MiB, $runs runs each in turns; load: $(uptime | sed 's/.*load average: //')"
for kind in $kinds; do
  if [ "$kind" = ftps ]; then
    tls="set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:ca-file $ca"
  else
    tls="set ftp:ssl-allow false"
  fi
  lftp_open="set net:max-retries 1; set cmd:parallel 1; $tls; open -u tester,$password ftp://127.0.0.1:$port"
  at="$kind://tester@127.0.0.1:$port"
  row "$kind" "$files files up" 1.0 "$build/bench_transfer" up "$work/small" "$at/in" -- \
    lftp -c "$lftp_open; mirror -R --parallel=1 $work/small /in/small"
  row "$kind" "$files files up, lftp x3" 1.0 "$build/bench_transfer" up "$work/small" "$at/in" -- \
    lftp -c "$lftp_open; mirror -R --parallel=3 $work/small /in/small"
  row "$kind" "$files files down" 1.5 "$build/bench_transfer" down "$at/small" "$work/out" -- \
    lftp -c "$lftp_open; mirror --parallel=1 /small $work/out/small"
  row "$kind" "$size_mb MiB up" 1.1 "$build/bench_transfer" up "$work/big.bin" "$at/in" -- \
    lftp -c "$lftp_open; put $work/big.bin -o /in/big.bin"
  row "$kind" "$size_mb MiB down" 1.1 "$build/bench_transfer" down "$at/big.bin" "$work/out" -- \
    lftp -c "$lftp_open; get /big.bin -o $work/out/big.bin"
done
echo "load after: $(uptime | sed 's/.*load average: //')"
exit $fail
