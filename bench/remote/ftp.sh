#!/usr/bin/env bash
# Times downloads over FTPS from a vsftpd on loopback (TLS for sign-in and
# data, as tests/servers/vsftpd.sh starts it): one 1 GB file, and 5,000
# files of 1-16 KiB in 50 folders, each on one connection, by the FTP
# client (bench_remote_ftp), one curl run and lftp's get and mirror; and
# the 5,000 files up as the window's copy job sends them (bench_transfer:
# one job on lane 1, part files and all) beside lftp's mirror -R.
#
#   bench/remote/ftp.sh [BUILD_DIR [WORK_DIR]]
#
# The files are made once under WORK_DIR (default
# ${TMPDIR:-/tmp}/quill-remote-bench). RUNS (default 3) sets the runs; the
# best counts. Targets: the 1 GB file within 1.15x of curl's time; the
# 5,000 files within 1.5x of the faster peer's, up within 1.5x of lftp.
# Needs root (vsftpd).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders remote "$@"
bench_need_tools /usr/bin/time curl lftp python3 openssl
bench_programs bench_remote_ftp bench_transfer

# The files lie where the server serves them, kept between runs.
server=$work/server
files=$server/root/pub
if [ ! -f "$work/files.done" ]; then
  rm -rf "$server"
  mkdir -p "$files"
  "$build/bench_remote_ftp" make "$files"
  touch "$work/files.done"
fi
"$top/tests/servers/vsftpd.sh" "$server" ca "$build/vsftpd-package"
trap 'kill "$(cat "$server/pid")" 2>/dev/null || true; rm -rf "$work/out"' EXIT
port=$(cat "$server/port")
ca=$server/tls/ca.pem
url=ftp://127.0.0.1:$port

# One curl run over the 5,000 files: a config of url/output pairs.
curl_list=$work/curl.list
(cd "$files" && find small -type f | sort | while read -r f; do
  printf 'url = "%s/pub/%s"\noutput = "%s/out/curl/%s"\n' "$url" "$f" "$work" "$f"
done) > "$curl_list"

lftp_setup="set ssl:ca-file $ca; set ftp:ssl-force true; set ftp:ssl-allow-anonymous true; set ftp:ssl-protect-data true; set net:max-retries 1; set cmd:parallel 1; open $url"

# best COMMAND...: the smallest wall time of $runs runs, in seconds
best_of() {
  local best="" t i
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" "$files/in"
    mkdir -p "$work/out/curl" "$files/in"
    chown daemon "$files/in"
    /usr/bin/time -f "%e" -o "$work/stamp" "$@" >/dev/null 2>"$work/err" || {
      echo "$me: '$*' failed: $(cat "$work/err")" >&2
      exit 1
    }
    t=$(cat "$work/stamp")
    if [ -z "$best" ] || bench_less "$t" "$best"; then best=$t; fi
  done
  echo "$best"
}

big_ours=$(best_of "$build/bench_remote_ftp" get "$port" "$ca" /pub/big.bin "$work/out/big.bin")
big_curl=$(best_of curl -sS --ssl-reqd --cacert "$ca" -o "$work/out/big.bin" "$url/pub/big.bin")
big_lftp=$(best_of lftp -c "$lftp_setup; get /pub/big.bin -o $work/out/big.bin")
small_ours=$(best_of "$build/bench_remote_ftp" mirror "$port" "$ca" /pub/small "$work/out/small")
small_curl=""
[ "${SMALL_CURL:-0}" = 1 ] && small_curl=$(best_of curl -sS --ssl-reqd --cacert "$ca" --create-dirs -K "$curl_list")
small_lftp=$(best_of lftp -c "$lftp_setup; mirror --parallel=1 /pub/small $work/out/small")
up_ours=$(best_of env QUILL_BENCH_CA="$ca" "$build/bench_transfer" up "$files/small" "ftps://127.0.0.1:$port/pub/in")
up_lftp=$(best_of lftp -c "$lftp_setup; mirror -R --parallel=1 $files/small /pub/in/small")

echo "vsftpd over FTPS on loopback; best of $runs runs; one connection each"
printf '%-40s %9s\n' "command" "seconds"
printf '%-40s %9.3f\n' "1 GB: bench_remote_ftp get" "$big_ours" "1 GB: curl" "$big_curl" "1 GB: lftp get" "$big_lftp" \
  "5,000 files: bench_remote_ftp mirror" "$small_ours" "5,000 files: lftp mirror" "$small_lftp" \
  "5,000 files up: copy job" "$up_ours" "5,000 files up: lftp mirror -R" "$up_lftp"
faster=$small_lftp
if [ -n "$small_curl" ]; then
  printf '%-40s %9.3f\n' "5,000 files: curl -K (one run)" "$small_curl"
  bench_less "$small_curl" "$faster" && faster=$small_curl
fi
fail=0
check() {  # LABEL VALUE LIMIT
  if awk -v v="$2" -v l="$3" 'BEGIN{exit !(v<=l)}'; then echo "ok:   $1 ($2 s <= $3 s)"; else echo "MISS: $1 ($2 s > $3 s)"; fail=1; fi
}
check "1 GB within 1.15x of curl" "$big_ours" "$(awk -v c="$big_curl" 'BEGIN{print c*1.15}')"
check "5,000 files within 1.5x of the faster peer" "$small_ours" "$(awk -v f="$faster" 'BEGIN{print f*1.5}')"
check "5,000 files up within 1.5x of lftp mirror -R" "$up_ours" "$(awk -v f="$up_lftp" 'BEGIN{print f*1.5}')"
exit $fail
