#!/usr/bin/env bash
# Eight 128 MB files fetched from a loopback sshd through the transfer
# queue with 1, 4 and 8 at once (each running job on a connection of its
# own), beside 1, 4 and 8 `sftp -b` processes run side by side.
#
#   bench/remote/lanes.sh [BUILD_DIR [WORK_DIR]]
#
# SIZE_MB (default 128) sets each file's size.
# Targets: 4 at once at least 2.5x faster than 1 at once, and within 1.5x
# of 4 sftp processes.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders transfer-lanes "$@"
size_mb=${SIZE_MB:-128}
bench_need_tools /usr/bin/time sftp
bench_programs bench_transfer_lanes

# shellcheck source-path=SCRIPTDIR source=../sftp/server.sh
. "$(dirname "${BASH_SOURCE[0]}")/../sftp/server.sh"
sftp_bench_server
for i in 0 1 2 3 4 5 6 7; do head -c $((size_mb * 1048576)) /dev/urandom > "$home/f$i"; done

sftp_bench_profile
address="sftp://$(id -un)@127.0.0.1:$port$home"
ssh_opts+=(-P "$port")

echo "Eight ${size_mb} MB files from a loopback sshd"
declare -A ours theirs
for n in 1 4 8; do
  rm -rf "$work/out"; mkdir -p "$work/out"
  ours[$n]=$("$build/bench_transfer_lanes" "$address" "$work/out" "$n")
  rm -rf "$work/out"; mkdir -p "$work/out"
  # n sftp processes side by side, the eight files shared out among them.
  start=$(date +%s.%N)
  for ((p = 0; p < n; p++)); do
    batch=$work/batch$p
    : > "$batch"
    for ((i = p; i < 8; i += n)); do echo "get $home/f$i $work/out/f$i" >> "$batch"; done
    sftp "${ssh_opts[@]}" -b "$batch" "$(id -un)@127.0.0.1" >/dev/null &
  done
  wait
  theirs[$n]=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { print a - b }')
  printf "  %d at once: %6.2f s   %d sftp processes: %6.2f s\n" "$n" "${ours[$n]}" "$n" "${theirs[$n]}"
done
printf "  4 at once is %.2fx faster than 1 at once (target: 2.5x); %.2fx the time of 4 sftp (target: at most 1.5x)\n" \
  "$(awk -v a="${ours[1]}" -v b="${ours[4]}" 'BEGIN { print a / b }')" \
  "$(awk -v a="${ours[4]}" -v b="${theirs[4]}" 'BEGIN { print a / b }')"
