#!/usr/bin/env bash
# Times the WebDAV client against curl and lftp on a loopback Apache with
# mod_dav (tests/servers/apache_dav.sh), one run each, one connection each:
# a 1 GB download and upload, and a folder of 5,000 files of 1 to 16 KiB
# copied down (one curl run with every address; lftp's mirror).
#
#   bench/remote/dav_run.sh [BUILD_DIR [WORK_DIR]]
#
# Targets: 1 GB within 1.15x of curl's time; the 5,000 files within 1.5x of
# the faster peer.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders dav "$@"
runs=${RUNS:-1}
bench_need_tools /usr/bin/time curl lftp apache2 htpasswd openssl python3
bench_programs bench_dav_transfer
server=$work/server
mkdir -p "$work"
if [ ! -f "$work/tree.done" ]; then
  rm -rf "$server"
  mkdir -p "$server/www/small"
  head -c 1073741824 /dev/urandom > "$server/www/big.bin"
  python3 - "$server/www/small" <<'PY'
import os, random, sys
random.seed(7)
root = sys.argv[1]
for i in range(5000):
    sub = os.path.join(root, f"d{i // 500:02d}")
    os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, f"f{i:05d}.bin"), "wb") as f:
        f.write(os.urandom(random.randint(1024, 16384)))
PY
  touch "$work/tree.done"
fi
rm -f "$server/pid"
"$top/tests/servers/apache_dav.sh" "$server"
trap 'kill "$(cat "$server/pid")" 2>/dev/null || true' EXIT
port=$(cat "$server/port")
base=http://127.0.0.1:$port
export QUILL_DAV_PASSWORD=tester-pw
netrc=$work/netrc
printf 'machine 127.0.0.1 login tester password tester-pw\n' > "$netrc"
chmod 600 "$netrc"
out=$work/out
rm -rf "$out"
mkdir -p "$out"

declare -A took
time_run() {
  local label=$1 best="" t i; shift
  for ((i = 0; i < runs; i++)); do
    rm -rf "$out" && mkdir -p "$out"
    /usr/bin/time -f "%e" -o "$work/stamp" "$@" >"$work/log" 2>&1 || { echo "$me: $label failed: $(cat "$work/log")" >&2; exit 1; }
    t=$(cat "$work/stamp")
    if [ -z "$best" ] || bench_less "$t" "$best"; then best=$t; fi
  done
  took[$label]=$best
  printf '%-34s %8.2f s\n' "$label" "$best"
}
ratio() { awk -v a="$2" -v b="$3" -v t="$4" -v l="$1" 'BEGIN { printf "%s: %.2fx (target %sx)\n", l, (b > 0 ? a / b : 0), t }'; }

time_run "curl get 1 GB" curl -sf --netrc-file "$netrc" -o "$out/big.bin" "$base/big.bin"
time_run "ours get 1 GB" "$build/bench_dav_transfer" get 127.0.0.1 "$port" tester /big.bin "$out/big.bin"
cmp -s "$out/big.bin" "$server/www/big.bin" || { echo "$me: the download differs" >&2; exit 1; }
time_run "curl put 1 GB" curl -sf --netrc-file "$netrc" -T "$server/www/big.bin" "$base/up-curl.bin"
time_run "ours put 1 GB" "$build/bench_dav_transfer" put 127.0.0.1 "$port" tester "$server/www/big.bin" /up-ours.bin

# One curl run with every address and its output file.
config=$work/curl-small.cfg
: > "$config"
( cd "$server/www" && find small -type f | sort ) | while read -r f; do
  printf 'url = "%s/%s"\noutput = "%s/%s"\n' "$base" "$f" "$out" "$f" >> "$config"
done
time_run "curl 5,000 files" curl -sf --netrc-file "$netrc" --create-dirs -K "$config"
time_run "lftp mirror 5,000 files" lftp -c "set net:max-retries 1; open -u tester,tester-pw $base; mirror small $out/small"
time_run "ours 5,000 files" "$build/bench_dav_transfer" tree 127.0.0.1 "$port" tester /small "$out/small"
cmp -s <(cd "$out/small" && find . -type f | sort | xargs sha256sum) \
       <(cd "$server/www/small" && find . -type f | sort | xargs sha256sum) ||
  { echo "$me: the copied folder differs" >&2; exit 1; }

ratio "get 1 GB ours / curl" "${took[ours get 1 GB]}" "${took[curl get 1 GB]}" 1.15
ratio "put 1 GB ours / curl" "${took[ours put 1 GB]}" "${took[curl put 1 GB]}" 1.15
best=${took[curl 5,000 files]}
if bench_less "${took[lftp mirror 5,000 files]}" "$best"; then best=${took[lftp mirror 5,000 files]}; fi
ratio "5,000 files ours / faster peer" "${took[ours 5,000 files]}" "$best" 1.5
