#!/usr/bin/env bash
# Times copy jobs through the transfer engine (part files, size checks,
# renames, undo stamps) against a loopback sshd, beside OpenSSH's own
# clients moving the same bytes: one large file up and down beside
# `sftp -b` and `scp` (the faster of the two is the peer; our SFTP client
# alone, without the job, is shown too), and many small files (1-64 KiB) as
# two jobs side by side, each on a lane of its own, beside one `sftp -b`
# doing the same. Every command is a whole process, run in alternating
# rounds, each into an emptied destination; medians with their spread.
#
#   bench/transfer/run.sh [BUILD_DIR [WORK_DIR]]
#
# SIZE_MB (default 1024) sets the large file, FILES (default 10000) the
# count of small ones, LANES (default 2) the jobs side by side, RUNS
# (default 3) the rounds. KEEP=1 keeps the data in WORK_DIR for the next
# run, otherwise the work folder is removed at the end.
# Targets: the large file within 1.1x of the faster peer; the small files
# at least as fast as sftp -b.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders transfer "$@"
runs=${RUNS:-3}
size_mb=${SIZE_MB:-1024}
files=${FILES:-10000}
lanes=${LANES:-2}
bench_need_tools /usr/bin/time sftp scp python3
bench_programs bench_transfer bench_sftp

# shellcheck source-path=../sftp source=../sftp/server.sh
. "$(dirname "${BASH_SOURCE[0]}")/../sftp/server.sh"
sftp_bench_server
if [ "${KEEP:-0}" != 1 ]; then
  trap '"$top/tests/servers/sshd.sh" stop "$srv"; rm -rf "$work"' EXIT
fi
sftp_bench_data "$size_mb" "$files"
sftp_bench_profile
cp "$work/big.bin" "$home/big.bin"
cp -r "$work/small" "$home/small"
user=$(id -un)
at="sftp://$user@127.0.0.1:$port"

bench_before_each() {
  rm -rf "$work/out" "$home/in" "$home/in.bin"; mkdir -p "$work/out" "$home/in"
  sync
}

client="$build/bench_sftp 127.0.0.1 $port $user $key"
sftp_b="sftp ${ssh_opts[*]} -P $port -b"
scp_c="scp ${ssh_opts[*]} -P $port"
printf 'put %s/big.bin %s/in.bin\n' "$work" "$home" > "$work/put_big"
printf 'get %s/big.bin %s/out/big.bin\n' "$home" "$work" > "$work/get_big"
printf 'put -r %s/small %s/in\n' "$work" "$home" > "$work/put_small"
printf 'get -r %s/small %s/out/small\n' "$home" "$work" > "$work/get_small"

add "large up: copy job" "$build/bench_transfer" up "$work/big.bin" "$at$home/in"
add "large up: sftp -b" $sftp_b "$work/put_big" "$user@127.0.0.1"
add "large up: scp" $scp_c "$work/big.bin" "$user@127.0.0.1:$home/in.bin"
add "large up: our client alone" $client up "$work/big.bin" "$home/in.bin"
add "large down: copy job" "$build/bench_transfer" down "$at$home/big.bin" "$work/out"
add "large down: sftp -b" $sftp_b "$work/get_big" "$user@127.0.0.1"
add "large down: scp" $scp_c "$user@127.0.0.1:$home/big.bin" "$work/out/big.bin"
add "large down: our client alone" $client down "$home/big.bin" "$work/out/big.bin"
add "small up: copy jobs" "$build/bench_transfer" up-many "$work/small" "$at$home/in" "$lanes"
add "small up: sftp -b" $sftp_b "$work/put_small" "$user@127.0.0.1"
add "small down: copy jobs" "$build/bench_transfer" down-many "$at$home/small" "$work/out" "$lanes"
add "small down: sftp -b" $sftp_b "$work/get_small" "$user@127.0.0.1"
bench_alternate "$work/run"

echo "$size_mb MiB file, $files small files on $lanes lanes; median (spread) of $runs alternating rounds; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
bench_table
med() { bench_median ${walls[$1]} | cut -d' ' -f1; }
# verdict LABEL OURS PEER LIMIT
verdict() {
  awk -v n="$1" -v a="$(med "$2")" -v b="$3" -v l="$4" \
    'BEGIN{ r = (b > 0 ? a / b : 0); printf "%s: %.2fx the peer (target at most %.2fx): %s\n", n, r, l, (r <= l ? "met" : "MISSED") }'
}
faster() { awk -v a="$(med "$1")" -v b="$(med "$2")" 'BEGIN{ print (a < b ? a : b) }'; }
verdict "large up" 0 "$(faster 1 2)" 1.10
verdict "large down" 4 "$(faster 5 6)" 1.10
verdict "small up" 8 "$(med 9)" 1.00
verdict "small down" 10 "$(med 11)" 1.00
