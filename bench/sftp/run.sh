#!/usr/bin/env bash
# Times SFTP transfers against a loopback sshd: one large file through our
# client alone, and a folder of many small files (1-64 KiB) as the window
# copies it (one copy job on lane 1, through the transfer engine), down and
# up, beside `sftp -b` and `scp`, with the ciphers negotiated as usual and
# with one cipher forced for all three.
#
#   bench/sftp/run.sh [BUILD_DIR [WORK_DIR]]
#
# SIZE_MB (default 1024) sets the large file, FILES (default 10000) the
# count of small ones, RUNS (default 3) the rounds: every command is a whole
# process, run in alternating rounds, each into an emptied destination, and
# the medians are given with their spread. CIPHER (default
# aes256-gcm@openssh.com) is the forced one.
# Targets: the large file at least as fast as sftp; the small files at
# least as fast as sftp -b.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders sftp "$@"
runs=${RUNS:-3}
size_mb=${SIZE_MB:-1024}
files=${FILES:-10000}
cipher=${CIPHER:-aes256-gcm@openssh.com}
bench_need_tools /usr/bin/time sftp scp python3
bench_programs bench_sftp bench_transfer

# shellcheck source-path=SCRIPTDIR source=server.sh
. "$(dirname "${BASH_SOURCE[0]}")/server.sh"
sftp_bench_server
sftp_bench_data "$size_mb" "$files"
cp "$work/big.bin" "$home/big.bin"
cp -r "$work/small" "$home/small"
sftp_bench_profile

bench_before_each() {
  rm -rf "$work/out" "$home/in" "$home/in.bin"; mkdir -p "$work/out" "$home/in"
}
printf 'get %s/big.bin %s/out/big.bin\n' "$home" "$work" > "$work/get_big"
printf 'put %s/big.bin %s/in.bin\n' "$work" "$home" > "$work/put_big"
printf 'get -r %s/small %s/out/small\n' "$home" "$work" > "$work/get_small"
printf 'put -r %s/small %s/in/small\n' "$work" "$home" > "$work/put_small"

cases() {  # LABEL: adds the twelve commands of one cipher choice
  local label=$1 ours_env="" sftp_c="" scp_c=""
  if [ "$label" = forced ]; then ours_env="env QUILL_SSH_CIPHER=$cipher"; sftp_c="-c $cipher"; scp_c="-c $cipher"; fi
  local q="$ours_env $build/bench_sftp 127.0.0.1 $port root $key"
  local job="$ours_env $build/bench_transfer"
  local s="sftp ${ssh_opts[*]} $sftp_c -P $port -b"
  local c="scp ${ssh_opts[*]} $scp_c -P $port"
  add "$label large down: ours" $q down "$home/big.bin" "$work/out/big.bin"
  add "$label large down: sftp -b" $s "$work/get_big" root@127.0.0.1
  add "$label large down: scp" $c "root@127.0.0.1:$home/big.bin" "$work/out/big.bin"
  add "$label large up: ours" $q up "$work/big.bin" "$home/in.bin"
  add "$label large up: sftp -b" $s "$work/put_big" root@127.0.0.1
  add "$label large up: scp" $c "$work/big.bin" "root@127.0.0.1:$home/in.bin"
  add "$label small down: copy job" $job down "sftp://root@127.0.0.1:$port$home/small" "$work/out"
  add "$label small down: sftp -b" $s "$work/get_small" root@127.0.0.1
  add "$label small down: scp -r" $c -r "root@127.0.0.1:$home/small" "$work/out/small"
  add "$label small up: copy job" $job up "$work/small" "sftp://root@127.0.0.1:$port$home/in"
  add "$label small up: sftp -b" $s "$work/put_small" root@127.0.0.1
  add "$label small up: scp -r" $c -r "$work/small" "root@127.0.0.1:$home/in/small"
}
cases default
cases forced
bench_alternate "$work/run"

echo "$size_mb MiB file, $files small files; median (spread) of $runs alternating rounds; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
bench_table
# Ours over the faster of sftp and scp, per kind of copy.
for ((i = 0; i < ${#names[@]}; i += 3)); do
  a=$(bench_median ${walls[$i]} | cut -d' ' -f1)
  b=$(bench_median ${walls[$((i + 1))]} | cut -d' ' -f1)
  c=$(bench_median ${walls[$((i + 2))]} | cut -d' ' -f1)
  awk -v n="${names[$i]}" -v a="$a" -v b="$b" -v c="$c" \
    'BEGIN{ p = (b < c ? b : c); r = (p > 0 ? a / p : 0); printf "%s: %.2fx the faster of sftp and scp (target at most 1.00x): %s\n", n, r, (r <= 1 ? "met" : "MISSED") }'
done
