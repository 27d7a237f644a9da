#!/usr/bin/env bash
# The window's memory after a scan against the console report's peak on the
# same tree, in one run: the bench tree (FILES files in FILES / 25 folders,
# warm cache) scanned by `quillaton --cli` under /usr/bin/time, then by the
# real application in a window under Xvfb (bench_window_memory), which
# reports its resident memory once the map is complete and the live tree has
# been let go, after one scan and after a second scan of the same folder (as
# Rescan does). An empty folder in the window gives the window's own floor.
#
#   bench/app/memory.sh [BUILD_DIR [WORK_DIR]]
#
# BUILD_DIR defaults to $QUILL_BUILD or build/; the trees are made once under
# WORK_DIR (default ${TMPDIR:-/tmp}/quill-memory-bench) and kept for later
# runs. SIZES (default "1000000 3000000") lists the tree sizes; RUNS
# (default 3) how often each command runs; the largest figures are reported.
# The window draws the map on the GPU renderer (Mesa's software OpenGL under
# Xvfb); VORNIK_CPU_TREEMAP=1 measures it on the CPU raster. The last column
# is the window's figure less the empty folder's, over the console's peak.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders memory "$@"
bench_need_tools /usr/bin/time xvfb-run
bench_programs bench_scan_make_tree bench_window_memory quillaton
sizes=${SIZES:-1000000 3000000}
base=$work

bench_stamp
data=$(mktemp -d)
empty=$(mktemp -d)
trap 'rm -rf "$stamp" "$data" "$empty"' EXIT
export APPDATA=$data

# kb_after TEXT LABEL: the figure in MB after LABEL in the window's line, in kB.
kb_after() { sed -n "s/.*$2 \([0-9.]*\) MB.*/\1/p" <<<"$1" | awk '{print int($1 * 1024)}'; }

# window FOLDER SCANS: the largest "rss after scan" and "peak" of RUNS window
# runs, in kB, and the map's renderer, as "RSS PEAK RENDERER".
window() {
  local r line v rss=0 peak=0 renderer=""
  for ((r = 0; r < runs; r++)); do
    line=$(xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" "$build/bench_window_memory" "$1" "$2") || {
      echo "$me: the window run on $1 failed" >&2; exit 1; }
    renderer=$(sed -n 's/^window (\([A-Za-z]*\) map).*/\1/p' <<<"$line")
    v=$(kb_after "$line" "rss after scan"); ((v > rss)) && rss=$v
    v=$(kb_after "$line" ", peak"); ((v > peak)) && peak=$v
  done
  echo "$rss $peak $renderer"
}

window "$empty" 1 >/dev/null  # fonts and drivers read once
read -r floor _ renderer < <(window "$empty" 1)

rows=()
for files in $sizes; do
  work=$base/$files
  tree=$work/tree
  bench_tree bench_scan_make_tree "$files" $((files / 25))
  # Warm the caches: every inode and folder block read once.
  "$build/quillaton" --cli "$tree" >/dev/null
  console=0
  for ((r = 0; r < runs; r++)); do
    /usr/bin/time -f "%M" -o "$stamp" "$build/quillaton" --cli "$tree" >/dev/null 2>&1 || {
      echo "$me: quillaton --cli $tree failed" >&2; exit 1; }
    m=$(tail -1 "$stamp")
    [ "$m" -gt "$console" ] && console=$m
  done
  read -r rss peak _ < <(window "$tree" 1)
  read -r rescan _ < <(window "$tree" 2)
  rows+=("$files $console $rss $peak $rescan")
done

echo "Trees under $base ($(nproc) cores, largest of $runs runs, warm cache, $renderer map); an empty folder's window: $(awk -v f="$floor" 'BEGIN{printf "%.1f", f/1024}') MB"
printf '%-9s %13s %13s %13s %15s %15s %16s\n' "files" "console peak" "window after" "window peak" "after rescan" "window/console" "above the floor"
for row in "${rows[@]}"; do
  read -r files console rss peak rescan <<<"$row"
  awk -v n="$files" -v c="$console" -v w="$rss" -v p="$peak" -v s="$rescan" -v f="$floor" 'BEGIN{
    printf "%-9s %10.1f MB %10.1f MB %10.1f MB %12.1f MB %14.2fx %15.2fx\n", n, c/1024, w/1024, p/1024, s/1024, w/c, (w-f)/c }'
done
for row in "${rows[@]}"; do
  read -r files console rss _ rescan <<<"$row"
  awk -v n="$files" -v c="$console" -v w="$rss" -v s="$rescan" 'BEGIN{
    printf "%s files: window after the scan %.2fx the console peak (target at most 1.5x): %s\n", n, w/c, (w/c <= 1.5 ? "met" : "MISSED")
    printf "%s files: window after a rescan %.2fx the console peak (target at most 1.5x): %s\n", n, s/c, (s/c <= 1.5 ? "met" : "MISSED") }'
done
