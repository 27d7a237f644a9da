#!/usr/bin/env bash
# Archives built to exhaust the program, through the engine's reader:
#  - a zip whose one file is 64,000 bytes deep (a/a/…/f.txt): the peak
#    memory of reading and listing it (target: tens of MB, linear in the
#    archive's bytes);
#  - a tar.bz2 of under a megabyte holding 1 TB of zeros (BOMB_GB, default
#    1024, in concatenated bzip2 streams): how long a listing takes to end
#    after its stop (set STOP_MS in, default 2000), and how an extraction of
#    it to WORK_DIR ends (at the room check when the disk has less free).
#    Target: a stop ends the pass within a second.
# The load of the machine is printed first; times on a loaded machine vary.
#
#   bench/fsys/hostile_archives.sh [BUILD_DIR [WORK_DIR]]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders hostile-archives "$@"
bench_need_tools /usr/bin/time python3 uptime
bench_programs bench_hostile_archive
stop_ms=${STOP_MS:-2000}
limit_s=${LIMIT_S:-120}
if [ ! -f "$work/tree.done" ]; then
  mkdir -p "$work"
  python3 - "$work" "${BOMB_GB:-1024}" <<'PY'
import bz2, sys, tarfile, zipfile
work, gigabytes = sys.argv[1], int(sys.argv[2])
name = "a/" * 31997 + "f.txt"
with zipfile.ZipFile(f"{work}/deep.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(name[:64000], b"x")
# The tar stream is a header, the zeros, and the closing blocks; each GiB of
# zeros is one bzip2 stream made once and written again and again.
size = gigabytes << 30
info = tarfile.TarInfo("zeros.bin")
info.size = size
header = info.tobuf(format=tarfile.GNU_FORMAT)
gib = bz2.BZ2Compressor(9)
chunk = bytes(1 << 24)
one = b"".join(gib.compress(chunk) for _ in range(64)) + gib.flush()
with open(f"{work}/bomb.tar.bz2", "wb") as out:
    out.write(bz2.compress(header))
    for _ in range(gigabytes):
        out.write(one)
    out.write(bz2.compress(bytes(1024)))
PY
  touch "$work/tree.done"
fi
echo "load: $(uptime)"
printf 'deep.zip %s bytes, bomb.tar.bz2 %s bytes\n' "$(stat -c %s "$work/deep.zip")" "$(stat -c %s "$work/bomb.tar.bz2")"
bench_stamp
/usr/bin/time -f "%M" -o "$stamp" "$build/bench_hostile_archive" list "$work/deep.zip"
printf 'deep.zip: peak memory %s MB\n' "$(( $(cat "$stamp") / 1024 ))"
printf 'bomb listing, stop at %s ms: ' "$stop_ms"
"$build/bench_hostile_archive" stop list "$work/bomb.tar.bz2" "$stop_ms" "$limit_s"
rm -rf "$work/out"
printf 'bomb extraction, stop at %s ms: ' "$stop_ms"
"$build/bench_hostile_archive" stop extract "$work/bomb.tar.bz2" "$stop_ms" "$limit_s" "$work/out"
rm -rf "$work/out"
