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
# count of small ones, RUNS (default 1) the runs; the best counts. CIPHER
# (default aes256-gcm@openssh.com) is the forced one.
# Targets: the large file at least as fast as sftp; the small files at
# least as fast as sftp -b.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders sftp "$@"
runs=${RUNS:-1}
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

# best COMMAND...: the smallest wall time of $runs runs, in seconds
best() {
  local b="" t i
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" "$home/in" "$home/in.bin"; mkdir -p "$work/out" "$home/in"
    /usr/bin/time -f "%e" -o "$work/stamp" "$@" >/dev/null 2>&1 || { echo "$me: '$*' failed" >&2; exit 1; }
    t=$(cat "$work/stamp")
    if [ -z "$b" ] || bench_less "$t" "$b"; then b=$t; fi
  done
  echo "$b"
}

row() {  # LABEL CIPHER_OPTS...
  local label=$1; shift
  local ours_env=() sftp_c=() scp_c=()
  if [ "$label" = forced ]; then ours_env=(env QUILL_SSH_CIPHER="$cipher"); sftp_c=(-c "$cipher"); scp_c=(-c "$cipher"); fi
  local q=("${ours_env[@]}" "$build/bench_sftp" 127.0.0.1 "$port" root "$key")
  local job=("${ours_env[@]}" "$build/bench_transfer")
  local s=(sftp "${ssh_opts[@]}" "${sftp_c[@]}" -P "$port" -b)
  printf 'get %s/big.bin %s/out/big.bin\n' "$home" "$work" > "$work/get_big"
  printf 'put %s/big.bin %s/in.bin\n' "$work" "$home" > "$work/put_big"
  printf 'get -r %s/small %s/out/small\n' "$home" "$work" > "$work/get_small"
  printf 'put -r %s/small %s/in/small\n' "$work" "$home" > "$work/put_small"
  local r
  r=$(printf '%s %s %s' "$(best "${q[@]}" down "$home/big.bin" "$work/out/big.bin")" \
      "$(best "${s[@]}" "$work/get_big" root@127.0.0.1)" \
      "$(best scp "${ssh_opts[@]}" "${scp_c[@]}" -P "$port" "root@127.0.0.1:$home/big.bin" "$work/out/big.bin")")
  echo "$label  large down  ours/sftp/scp s: $r"
  r=$(printf '%s %s %s' "$(best "${q[@]}" up "$work/big.bin" "$home/in.bin")" \
      "$(best "${s[@]}" "$work/put_big" root@127.0.0.1)" \
      "$(best scp "${ssh_opts[@]}" "${scp_c[@]}" -P "$port" "$work/big.bin" "root@127.0.0.1:$home/in.bin")")
  echo "$label  large up    ours/sftp/scp s: $r"
  r=$(printf '%s %s %s' "$(best "${job[@]}" down "sftp://root@127.0.0.1:$port$home/small" "$work/out")" \
      "$(best "${s[@]}" "$work/get_small" root@127.0.0.1)" \
      "$(best scp -r "${ssh_opts[@]}" "${scp_c[@]}" -P "$port" "root@127.0.0.1:$home/small" "$work/out/small")")
  echo "$label  small down  copy job/sftp/scp s: $r"
  r=$(printf '%s %s %s' "$(best "${job[@]}" up "$work/small" "sftp://root@127.0.0.1:$port$home/in")" \
      "$(best "${s[@]}" "$work/put_small" root@127.0.0.1)" \
      "$(best scp -r "${ssh_opts[@]}" "${scp_c[@]}" -P "$port" "$work/small" "root@127.0.0.1:$home/in/small")")
  echo "$label  small up    copy job/sftp/scp s: $r"
}

echo "$size_mb MiB file, $files small files, best of $runs; load: $(uptime | sed 's/.*load average: //')"
row default
row forced
