#!/usr/bin/env bash
# The memory a large WebDAV listing costs: the scripted fake server
# (tests/servers/dav_fake.py --many N) answers a PROPFIND of one folder of
# N files, sent in chunks as it makes them; bench_dav_listing lists it
# through the WebDAV client and reports its peak resident memory, beside
# the answer's size and curl's own peak fetching the same answer to
# /dev/null.
#
#   bench/remote/dav_listing.sh [BUILD_DIR [WORK_DIR]]
#
# ENTRIES (default "350000 700000": answers of about 100 and 200 MB) lists
# the folder sizes; RUNS (default 1) how often each listing runs, the
# largest peak reported. "above start" is the peak less the resident memory
# just before the listing; the target is a small multiple of the listing's
# result, never of the answer.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders dav-listing "$@"
runs=${RUNS:-1}
bench_need_tools /usr/bin/time curl python3
bench_programs bench_dav_listing
entries=${ENTRIES:-350000 700000}
mkdir -p "$work/root"

server_pid=""
stop_server() { [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true; server_pid=""; }
trap stop_server EXIT

echo "load: $(uptime)"
printf '%9s %10s %9s %12s %12s %9s %11s\n' entries "answer MB" seconds "peak MB" "above start" "x answer" "curl peak"
for n in $entries; do
  rm -f "$work/port"
  python3 "$top/tests/servers/dav_fake.py" --root "$work/root" --log /dev/null --port-file "$work/port" \
    --many "$n" &
  server_pid=$!
  for ((i = 0; i < 500; i++)); do
    [ -s "$work/port" ] && break
    sleep 0.02
  done
  [ -s "$work/port" ] || { echo "$me: the fake server didn't start" >&2; exit 1; }
  port=$(cat "$work/port")
  url=http://127.0.0.1:$port/many/
  bytes=$(curl -sf -X PROPFIND -H "Depth: 1" "$url" | wc -c)
  /usr/bin/time -f "%M" -o "$work/stamp" curl -sf -X PROPFIND -H "Depth: 1" -o /dev/null "$url"
  curl_kb=$(cat "$work/stamp")
  peak=0 before=0 took="" got=0
  for ((r = 0; r < runs; r++)); do
    read -r got t b p < <("$build/bench_dav_listing" 127.0.0.1 "$port" /many/) ||
      { echo "$me: the listing of $n failed" >&2; exit 1; }
    [ "$got" -eq "$n" ] || { echo "$me: $got entries listed, $n served" >&2; exit 1; }
    if ((p > peak)); then peak=$p before=$b took=$t; fi
  done
  stop_server
  awk -v n="$n" -v bytes="$bytes" -v t="$took" -v peak="$peak" -v before="$before" -v curl="$curl_kb" 'BEGIN {
    mb = bytes / 1048576; above = (peak - before) / 1024
    printf "%9d %10.1f %9.2f %12.1f %12.1f %9.2f %11.1f\n", n, mb, t, peak / 1024, above, above / mb, curl / 1024 }'
done
