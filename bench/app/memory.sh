#!/usr/bin/env bash
# The window's memory against the console report's on the same tree, and
# the window's floors, in one run of alternating rounds:
#   - the driver's floor: a bare SDL2 + OpenGL 3.3 window on the same driver
#     (bench_gl_floor), what any OpenGL window costs here;
#   - the start page: the real application opened as a first run opens it
#     (Files on the home folder, a fresh data folder), settled after 3 s;
#   - an empty folder scanned in the window: the window's own floor;
#   - for each tree (FILES files in FILES / 25 folders, warm cache): the
#     console report (`quillaton --cli`) under /usr/bin/time, then the window
#     (bench_window_memory) after one scan and after a second scan of the same
#     folder (as Rescan does), each measured once the map is complete and
#     the live tree has been let go and the heap trimmed.
# Peak is compared with peak, and settled with settled: the window's
# resident memory after the scan and its peak, each over the console's peak,
# and the same with the driver's floor taken off the window's figures.
# Every figure is the median of RUNS (default 3) rounds with its spread.
#
#   bench/app/memory.sh [BUILD_DIR [WORK_DIR]]
#
# BUILD_DIR defaults to $QUILL_BUILD or build/; the trees are made once under
# WORK_DIR (default ${TMPDIR:-/tmp}/quill-memory-bench) and kept for later
# runs. SIZES (default "1000000 3000000") lists the tree sizes.
# The window draws the map on the GPU renderer (Mesa's software OpenGL under
# Xvfb); VORNIK_CPU_TREEMAP=1 measures it on the CPU raster.
# Targets: the start page at most 5 MB above the empty folder's window; the
# window after a scan at most 1.5x the console's peak.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders memory "$@"
if [ "${MEMORY_INNER:-}" != 1 ]; then
  bench_need_tools /usr/bin/time xvfb-run
  bench_programs bench_scan_make_tree bench_window_memory bench_gl_floor quillaton
  # One X server for every run, so its start is in none of them.
  MEMORY_INNER=1 exec xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" "$0" "$@"
fi
sizes=${SIZES:-1000000 3000000}
base=$work

bench_stamp
scratch=$(mktemp -d)
empty=$(mktemp -d)
trap 'rm -rf "$stamp" "$scratch" "$empty"' EXIT

# kb_after TEXT LABEL: the figure in MB after LABEL in a line, in kB.
kb_after() { sed -n "s/.*$2 \([0-9.]*\) MB.*/\1/p" <<<"$1" | awk '{print int($1 * 1024)}'; }
# keep NAME VALUE: appends a figure in kB to the list NAME.
keep() { echo "$2" >>"$scratch/$1"; }
# fresh: a new data folder, as a first run has.
fresh() { APPDATA=$(mktemp -d -p "$scratch") "$@"; }

# window NAME ARGS...: one window run; keeps NAME.rss and NAME.peak.
window() {
  local name=$1 line; shift
  line=$(fresh "$build/bench_window_memory" "$@") || { echo "$me: the window run $* failed" >&2; exit 1; }
  sed -n 's/^window (\([A-Za-z]*\) map).*/\1/p' <<<"$line" >"$scratch/renderer"
  local label="rss after scan"
  [ "$1" = --start-page ] && label="rss settled"
  keep "$name.rss" "$(kb_after "$line" "$label")"
  keep "$name.peak" "$(kb_after "$line" ", peak")"
}

fresh "$build/bench_window_memory" "$empty" 1 >/dev/null  # fonts and drivers read once
for files in $sizes; do
  work=$base/$files
  tree=$work/tree
  bench_tree bench_scan_make_tree "$files" $((files / 25))
  # Warm the caches: every inode and folder block read once.
  "$build/quillaton" --cli "$tree" >/dev/null
done

for ((r = 0; r < runs; r++)); do
  line=$(fresh "$build/bench_gl_floor") || { echo "$me: the bare OpenGL window failed" >&2; exit 1; }
  keep floor.rss "$(kb_after "$line" "rss")"
  keep floor.peak "$(kb_after "$line" ", peak")"
  window start --start-page
  window empty "$empty" 1
  for files in $sizes; do
    tree=$base/$files/tree
    /usr/bin/time -f "%M" -o "$stamp" "$build/quillaton" --cli "$tree" >/dev/null 2>&1 || {
      echo "$me: quillaton --cli $tree failed" >&2; exit 1; }
    keep "console$files.peak" "$(tail -1 "$stamp")"
    window "scan$files" "$tree" 1
    window "rescan$files" "$tree" 2
  done
done

# med NAME: the median of a list in kB; spread NAME: "lowest–highest" in MB.
med() { sort -n "$scratch/$1" | awk '{v[NR]=$1} END{print (NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2)}'; }
shown() { sort -n "$scratch/$1" | awk -v m="$(med "$1")" '{v[NR]=$1} END{printf "%7.1f MB (%.1f–%.1f)", m/1024, v[1]/1024, v[NR]/1024}'; }

echo "Trees under $base ($(nproc) cores, median (spread) of $runs alternating rounds, warm cache, $(cat "$scratch/renderer") map; load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-34s %30s %30s\n' "" "settled" "peak"
printf '%-34s %30s %30s\n' "bare OpenGL window (driver floor)" "$(shown floor.rss)" "$(shown floor.peak)"
printf '%-34s %30s %30s\n' "window, start page" "$(shown start.rss)" "$(shown start.peak)"
printf '%-34s %30s %30s\n' "window, empty folder" "$(shown empty.rss)" "$(shown empty.peak)"
for files in $sizes; do
  printf '%-34s %30s %30s\n' "console, $files files" "" "$(shown "console$files.peak")"
  printf '%-34s %30s %30s\n' "window, $files files" "$(shown "scan$files.rss")" "$(shown "scan$files.peak")"
  printf '%-34s %30s %30s\n' "window, $files files, rescanned" "$(shown "rescan$files.rss")" "$(shown "rescan$files.peak")"
done
floor=$(med floor.rss)
awk -v s="$(med start.rss)" -v e="$(med empty.rss)" 'BEGIN{
  printf "start page: %.1f MB above the empty folder'"'"'s window (target at most 5 MB): %s\n", (s-e)/1024, (s-e <= 5*1024 ? "met" : "MISSED") }'
for files in $sizes; do
  awk -v n="$files" -v c="$(med "console$files.peak")" -v w="$(med "scan$files.rss")" -v p="$(med "scan$files.peak")" \
      -v s="$(med "rescan$files.rss")" -v f="$floor" 'BEGIN{
    printf "%s files: window after the scan %.2fx the console peak (target at most 1.5x): %s\n", n, w/c, (w/c <= 1.5 ? "met" : "MISSED")
    printf "%s files: window after a rescan %.2fx the console peak (target at most 1.5x): %s\n", n, s/c, (s/c <= 1.5 ? "met" : "MISSED")
    printf "%s files: window peak %.2fx the console peak\n", n, p/c
    printf "%s files: less the driver floor, window after the scan %.2fx and window peak %.2fx the console peak\n", n, (w-f)/c, (p-f)/c }'
done
