#!/usr/bin/env bash
# Start-up to the first frame: the whole `bench_startup` process (the real
# application in a window under Xvfb, Mesa's software OpenGL, an empty saved
# state so the start page shows) from exec to its exit right after the
# first frame, against the 350 ms target. Runs alternate between a fresh
# cache folder (the font atlas is built with FreeType and kept) and the
# kept one (the atlas is read back); each kind gives the median and the
# spread (lowest to highest) of RUNS runs of wall time, CPU time (user +
# system) and the program's own figures (main to first frame, of which the
# fonts). Both kinds share one cache folder, so fontconfig's own cache is
# warm in each; a fresh run only has the kept atlas removed first.
#
#   bench/app/startup.sh [BUILD_DIR]
#
# BUILD_DIR defaults to $QUILL_BUILD or build/; RUNS defaults to 7.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders startup "$@"
runs=${RUNS:-7}
bench_need_tools /usr/bin/time xvfb-run
if [ "${STARTUP_INNER:-}" != 1 ]; then
  bench_programs bench_startup
  # One X server for every run, so its start is in none of them.
  STARTUP_INNER=1 exec xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" "$0" "$build"
fi
bench_stamp
scratch=$(mktemp -d)
trap 'rm -rf "$stamp" "$scratch"' EXIT
kept=$scratch/kept-cache
mkdir -p "$kept"

# once KIND CACHE: one run; appends "wall cpu first fonts" in ms to $scratch/KIND.
once() {
  local data line
  data=$(mktemp -d -p "$scratch")
  line=$(APPDATA=$data XDG_CACHE_HOME=$2 /usr/bin/time -f "%e %U %S" -o "$stamp" "$build/bench_startup") || {
    echo "$me: bench_startup failed" >&2; exit 1; }
  read -r wall user sys <"$stamp"
  first=$(sed -n 's/^first frame \([0-9.]*\) ms.*/\1/p' <<<"$line")
  fonts=$(sed -n 's/.*fonts \([0-9.]*\) ms.*/\1/p' <<<"$line")
  echo "$wall $user $sys $first $fonts" | awk '{printf "%.0f %.0f %.1f %.1f\n", $1*1000, ($2+$3)*1000, $4, $5}' >>"$scratch/$1"
  rm -rf "$data"
}

once warm "$kept"  # fills the kept cache; fonts and drivers read once
: >"$scratch/cold" && : >"$scratch/warm"
for ((r = 0; r < runs; r++)); do
  rm -rf "$kept/quillaton"
  once cold "$kept"
  once warm "$kept"
done

# stats FILE COLUMN: "median (lowest–highest)" of a column.
stats() {
  sort -n -k"$2","$2" "$1" | awk -v c="$2" '{v[NR]=$c} END{
    m = NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
    printf "%7.0f (%4.0f-%4.0f)", m, v[1], v[NR] }'
}
echo "Start-up to the first frame, $runs alternating runs each ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)); ms, median (spread)"
printf '%-22s %19s %19s %19s %19s\n' "cache" "process wall" "process CPU" "main to 1st frame" "fonts"
for kind in cold warm; do
  label=$([ $kind = cold ] && echo "fresh (atlas built)" || echo "kept (atlas read)")
  printf '%-22s %s %s %s %s\n' "$label" "$(stats "$scratch/$kind" 1)" "$(stats "$scratch/$kind" 2)" \
    "$(stats "$scratch/$kind" 3)" "$(stats "$scratch/$kind" 4)"
done
for kind in cold warm; do
  sort -n "$scratch/$kind" | awk -v k="$kind" '{v[NR]=$1} END{
    m = NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
    printf "%s cache: median process wall %.0f ms (target at most 350 ms): %s\n", k, m, (m <= 350 ? "met" : "MISSED") }'
done
