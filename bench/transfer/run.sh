#!/usr/bin/env bash
# Times copy jobs through the transfer engine (part files, size checks,
# renames, undo stamps) against a loopback sshd: one large file up and
# down beside the SFTP client alone moving the same file (bench_sftp), and
# many small files (1-64 KiB) as two jobs side by side, each on a lane of
# its own, beside one `sftp -b` doing the same.
#
#   bench/transfer/run.sh [BUILD_DIR [WORK_DIR]]
#
# SIZE_MB (default 1024) sets the large file, FILES (default 10000) the
# count of small ones, LANES (default 2) the jobs side by side, RUNS
# (default 1) the runs; the best counts. KEEP=1 keeps the data in WORK_DIR
# for the next run, otherwise the work folder is removed at the end.
# Targets: the large file within 1.1x of the client alone; the small files
# at least as fast as sftp -b.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders transfer "$@"
runs=${RUNS:-1}
size_mb=${SIZE_MB:-1024}
files=${FILES:-10000}
lanes=${LANES:-2}
bench_need_tools /usr/bin/time sftp python3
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

# best COMMAND...: the smallest wall time of $runs runs, in seconds, each
# into an empty $work/out and $home/in.
best() {
  local b="" t i
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" "$home/in" "$home/in.bin"; mkdir -p "$work/out" "$home/in"
    sync
    /usr/bin/time -f "%e" -o "$work/stamp" "$@" >"$work/said" 2>&1 || { echo "$me: '$*' failed: $(cat "$work/said")" >&2; exit 1; }
    t=$(cat "$work/stamp")
    if [ -z "$b" ] || bench_less "$t" "$b"; then b=$t; fi
  done
  echo "$b"
}
# ratio A B: A / B to two places
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

client=("$build/bench_sftp" 127.0.0.1 "$port" "$user" "$key")
s=(sftp "${ssh_opts[@]}" -P "$port" -b)
printf 'put -r %s/small %s/in\n' "$work" "$home" > "$work/put_small"
printf 'get -r %s/small %s/out/small\n' "$home" "$work" > "$work/get_small"

echo "$size_mb MiB file, $files small files on $lanes lanes, best of $runs"
ours=$(best "$build/bench_transfer" up "$work/big.bin" "$at$home/in")
alone=$(best "${client[@]}" up "$work/big.bin" "$home/in.bin")
echo "large up     copy job / client alone s: $ours $alone  ($(ratio "$ours" "$alone")x, target at most 1.10x)"
ours=$(best "$build/bench_transfer" down "$at$home/big.bin" "$work/out")
alone=$(best "${client[@]}" down "$home/big.bin" "$work/out/big.bin")
echo "large down   copy job / client alone s: $ours $alone  ($(ratio "$ours" "$alone")x, target at most 1.10x)"
ours=$(best "$build/bench_transfer" up-many "$work/small" "$at$home/in" "$lanes")
theirs=$(best "${s[@]}" "$work/put_small" "$user@127.0.0.1")
echo "small up     copy jobs / sftp -b s:     $ours $theirs  ($(ratio "$ours" "$theirs")x, target at most 1.00x)"
ours=$(best "$build/bench_transfer" down-many "$at$home/small" "$work/out" "$lanes")
theirs=$(best "${s[@]}" "$work/get_small" "$user@127.0.0.1")
echo "small down   copy jobs / sftp -b s:     $ours $theirs  ($(ratio "$ours" "$theirs")x, target at most 1.00x)"
