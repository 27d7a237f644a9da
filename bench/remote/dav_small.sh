#!/usr/bin/env bash
# Times the window's copy jobs over WebDAV against curl, on a loopback
# Apache with mod_dav (tests/servers/apache_dav.sh, the tests' server):
# FILES (default 5000) files of 4 KB down and up, and one file of SIZE_MB
# (default 1024; 0 leaves it out) down and up.
#
# Ours is bench_transfer: the files picked (or the one file) and copied as
# a paste or F5 does, one job of the transfer queue on its lane, with its
# part files, name-clash checks, listing cache and Undo stamps, the
# password and Connect Anyway answered as a user would. The peers: one curl
# process with a config of every file (curl -K, one file after another on
# one connection), and for the small files up also curl -K -Z (its
# parallel transfers, up to 50 at once), the strongest client at hand, and
# curl -K -Z --parallel-max 3, as many at once as the job sends side by
# side. Those send each file under its own name, where a break leaves a
# half file; the job sends it under a hidden part name and moves it to its
# name once whole, two requests a file. So the last peers do the same work
# as the job: curl -Z sends every file to its part name, then a second
# curl -Z moves each to its name (MOVE, Overwrite: F), both timed as one,
# at curl's 50 at once and at 3.
# The runs alternate, peer then ours, RUNS (default 5) rounds; each line
# gives the median and the spread (lowest to highest), then the ratios of
# the medians, with the load before and after.
#
#   bench/remote/dav_small.sh [BUILD_DIR [WORK_DIR]]
#
# Targets: the small files up within 1.0x of curl -K, down within 1.5x;
# the large file within 1.1x both ways.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders dav-small "$@"
runs=${RUNS:-5}
files=${FILES:-5000}
size_mb=${SIZE_MB:-1024}
bench_need_tools /usr/bin/time curl apache2 htpasswd openssl python3
bench_programs bench_transfer
server=$work/server
mkdir -p "$work"
if [ "$(cat "$work/data.done" 2>/dev/null)" != "$files $size_mb" ]; then
  rm -rf "$work/small" "$work/big.bin"
  mkdir -p "$work/small"
  python3 - "$work/small" "$files" <<'PY'
import os, sys
for i in range(int(sys.argv[2])):
    with open(os.path.join(sys.argv[1], f"f{i:05d}.bin"), "wb") as f:
        f.write(os.urandom(4096))
PY
  head -c "$((size_mb * 1048576))" /dev/urandom > "$work/big.bin"
  echo "$files $size_mb" > "$work/data.done"
fi
rm -rf "$server"
mkdir -p "$server/www"
cp -r "$work/small" "$server/www/small"
cp "$work/big.bin" "$server/www/big.bin"
"$top/tests/servers/apache_dav.sh" "$server"
trap 'kill "$(cat "$server/pid")" 2>/dev/null || true' EXIT
port=$(cat "$server/port")
base=http://127.0.0.1:$port
at=dav://tester@127.0.0.1:$port
export QUILL_DAV_PASSWORD=tester-pw QUILL_BENCH_PASSWORD=tester-pw
netrc=$work/netrc
printf 'machine 127.0.0.1 login tester password tester-pw\n' > "$netrc"
chmod 600 "$netrc"
out=$work/out

# The curl configs: every file's address and its output (down) or upload
# file (up), for one process.
down_cfg=$work/down.cfg up_cfg=$work/up.cfg part_cfg=$work/part.cfg move_cfg=$work/move.cfg
: > "$down_cfg"
: > "$up_cfg"
: > "$part_cfg"
: > "$move_cfg"
for f in $(cd "$work/small" && ls); do
  printf 'url = "%s/small/%s"\noutput = "%s/small/%s"\n' "$base" "$f" "$out" "$f" >> "$down_cfg"
  printf 'upload-file = "%s/small/%s"\nurl = "%s/in/%s"\n' "$work" "$f" "$base" "$f" >> "$up_cfg"
  printf 'upload-file = "%s/small/%s"\nurl = "%s/in/.%s.vornik-part"\n' "$work" "$f" "$base" "$f" >> "$part_cfg"
  # Each move its own request with its own Destination: "next" starts the
  # next one's options afresh.
  [ -s "$move_cfg" ] && printf 'next\n' >> "$move_cfg"
  printf 'url = "%s/in/.%s.vornik-part"\nrequest = "MOVE"\nheader = "Destination: %s/in/%s"\nheader = "Overwrite: F"\nnetrc-file = "%s"\nfail\noutput = "/dev/null"\n' \
    "$base" "$f" "$base" "$f" "$netrc" >> "$move_cfg"
done
# parts_then_moves [ARGS...]: the part files up, then every move, as one
# command to time; ARGS (such as --parallel-max 3) go to both.
parts_then_moves=$work/parts_then_moves
cat > "$parts_then_moves" <<SCRIPT
#!/usr/bin/env bash
set -e
curl -sf --netrc-file "$netrc" -Z "\$@" -K "$part_cfg"
curl -s -Z "\$@" -K "$move_cfg"
SCRIPT
chmod +x "$parts_then_moves"

# fresh: an empty local $out/small and server folder /in before each run.
fresh() {
  rm -rf "$out" "$server/www/in"
  mkdir -p "$out/small" "$server/www/in"
  chmod a+rwX "$server/www/in"
  sync
}
declare -A times
# one LABEL COMMAND...: one run, its wall time appended to times[LABEL].
one() {
  local label=$1; shift
  fresh
  /usr/bin/time -f "%e" -o "$work/stamp" "$@" >"$work/said" 2>&1 || { echo "$me: $label failed: $(cat "$work/said")" >&2; exit 1; }
  times[$label]="${times[$label]:-} $(cat "$work/stamp")"
}
check_small_down() { diff -rq "$work/small" "$out/small" >/dev/null || { echo "$me: the downloaded files differ" >&2; exit 1; }; }
check_small_up() { diff -rq "$work/small" "$server/www/in" >/dev/null || { echo "$me: the uploaded files differ" >&2; exit 1; }; }

load_before=$(uptime)
for ((i = 0; i < runs; i++)); do
  one "curl -K down" curl -sf --netrc-file "$netrc" -K "$down_cfg"; check_small_down
  one "ours down" "$build/bench_transfer" down-many "$at/small" "$out/small" 1; check_small_down
  one "curl -K up" curl -sf --netrc-file "$netrc" -K "$up_cfg"; check_small_up
  one "ours up" "$build/bench_transfer" up-many "$work/small" "$at/in" 1; check_small_up
  one "curl -K -Z up" curl -sf --netrc-file "$netrc" -Z -K "$up_cfg"; check_small_up
  one "curl -Z 3 up" curl -sf --netrc-file "$netrc" -Z --parallel-max 3 -K "$up_cfg"; check_small_up
  one "curl -Z part+MOVE" "$parts_then_moves"; check_small_up
  one "curl -Z 3 part+MOVE" "$parts_then_moves" --parallel-max 3; check_small_up
  [ "$size_mb" -gt 0 ] || continue
  one "curl 1 GB down" curl -sf --netrc-file "$netrc" -o "$out/big.bin" "$base/big.bin"
  one "ours 1 GB down" "$build/bench_transfer" down "$at/big.bin" "$out"
  one "curl 1 GB up" curl -sf --netrc-file "$netrc" -T "$work/big.bin" "$base/in/big.bin"
  one "ours 1 GB up" "$build/bench_transfer" up "$work/big.bin" "$at/in"
done

# stats LABEL: "median lowest highest" of its runs.
stats() { tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'; }
echo "load before: $load_before"
echo "load after:  $(uptime)"
labels=("curl -K down" "ours down" "curl -K up" "ours up" "curl -K -Z up" "curl -Z 3 up" "curl -Z part+MOVE"
  "curl -Z 3 part+MOVE")
[ "$size_mb" -gt 0 ] && labels+=("curl 1 GB down" "ours 1 GB down" "curl 1 GB up" "ours 1 GB up")
for label in "${labels[@]}"; do
  read -r m lo hi <<<"$(stats "$label")"
  printf '%-20s median %7.2f s  (%.2f to %.2f, %d runs)\n' "$label" "$m" "$lo" "$hi" "$runs"
done
ratio() {
  read -r a _ _ <<<"$(stats "$2")"
  read -r b _ _ <<<"$(stats "$3")"
  awk -v a="$a" -v b="$b" -v t="$4" -v l="$1" 'BEGIN { printf "%-22s %.2fx (target %sx)\n", l, (b > 0 ? a / b : 0), t }'
}
ratio "$files files down:" "ours down" "curl -K down" 1.5
ratio "$files files up:" "ours up" "curl -K up" 1.0
ratio "$files files up, -Z:" "ours up" "curl -K -Z up" 1.0
ratio "$files files up, -Z 3:" "ours up" "curl -Z 3 up" 1.0
ratio "$files up, part+MOVE:" "ours up" "curl -Z part+MOVE" 1.0
ratio "$files up, 3 part+MOVE:" "ours up" "curl -Z 3 part+MOVE" 1.0
[ "$size_mb" -gt 0 ] || exit 0
ratio "$size_mb MB down:" "ours 1 GB down" "curl 1 GB down" 1.1
ratio "$size_mb MB up:" "ours 1 GB up" "curl 1 GB up" 1.1
