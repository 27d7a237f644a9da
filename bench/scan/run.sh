#!/usr/bin/env bash
# A whole scan of a generated tree of 1,000,000 sparse files in about 40,000
# folders, warm cache, against the usual disk-usage tools and the kernel's
# floor: a minimal parallel getdents + statx walk of the same tree that
# keeps nothing (bench_scan_lower_bound), and the same walk keeping as many
# bytes for every entry as the scan's tree does, cut from large mappings of
# its own so that no allocator's work is in it, which shows what holding the
# tree's bytes costs apart from the bookkeeping. Every command is a whole process,
# run in alternating rounds so a busy moment reaches each alike; wall and
# processor time (user + system) are medians with their spread, memory the
# largest peak of any round. Bytes per entry are the console report's peak
# less its own peak on an empty folder (the libraries and threads), over the
# entries of the tree.
#
#   bench/scan/run.sh [BUILD_DIR [WORK_DIR]]
#
# BUILD_DIR defaults to $QUILL_BUILD or build/; the tree is made once under
# WORK_DIR (default ${TMPDIR:-/tmp}/quill-scan-bench) and kept for later runs.
# RUNS (default 5) sets the number of rounds. BEFORE names another build of
# quillaton (an earlier commit's) to run in the same rounds, on the tree and
# on the empty folder, so that a change is measured against what it
# replaces under the same load.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders scan "$@"
runs=${RUNS:-5}
bench_need_tools /usr/bin/time gdu du ncdu
bench_programs bench_scan_make_tree bench_scan_lower_bound bench_scan_report quillaton
bench_tree bench_scan_make_tree
empty=$work/empty
mkdir -p "$empty"
node_bytes=$("$build/bench_scan_report" --node-bytes)

add "lower bound" "$build/bench_scan_lower_bound" "$tree"
add "quillaton --cli" "$build/quillaton" --cli "$tree"
add "scan + extension totals" "$build/bench_scan_report" "$tree"
add "gdu -n" gdu -n "$tree"
add "du -s --apparent-size" du -s --apparent-size "$tree"
add "ncdu -0 -o /dev/null" ncdu -0 -o /dev/null "$tree"
add "quillaton --cli (empty)" "$build/quillaton" --cli "$empty"
# The floor again, holding as many bytes an entry as the scan's tree keeps
# (a node a file or folder): what holding the tree costs by itself.
add "lower bound + tree bytes" "$build/bench_scan_lower_bound" --keep "$node_bytes" "$tree"
before=${BEFORE:-}
if [ -n "$before" ]; then
  [ -x "$before" ] || { echo "$me: BEFORE=$before is not a program" >&2; exit 1; }
  add "before: --cli" "$before" --cli "$tree"
  add "before: --cli (empty)" "$before" --cli "$empty"
fi

# Warm the caches: every inode and folder block read once.
"$build/bench_scan_lower_bound" "$tree" >/dev/null
du -s --apparent-size "$tree" >/dev/null

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
bench_stamp
out=$(mktemp -d)
trap 'rm -rf "$stamp" "$out"' EXIT
bench_alternate "$out/run"
read -r files folders _ < <(tr -d ',' <"$out/run.0.txt" | awk '{print $1, $3}')
entries=$((files + folders))

wall=() wall_spread=() cpu=() cpu_spread=()
for i in "${!names[@]}"; do
  read -r m s <<<"$(bench_median ${walls[$i]})"; wall+=("$m"); wall_spread+=("$s")
  read -r m s <<<"$(bench_median ${cpus[$i]})"; cpu+=("$m"); cpu_spread+=("$s")
done

echo "Load at the start: $load_start"
echo "Tree: $tree ($files files, $folders folders; $(nproc) cores, median of $runs alternating rounds, warm cache; load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-26s %8s %13s %8s %13s %9s %9s %9s\n' "command" "wall s" "spread" "cpu s" "spread" "wall/lb" "cpu/lb" "peak MB"
for i in "${!names[@]}"; do
  awk -v n="${names[$i]}" -v w="${wall[$i]}" -v ws="${wall_spread[$i]}" -v c="${cpu[$i]}" -v cs="${cpu_spread[$i]}" \
      -v lw="${wall[0]}" -v lc="${cpu[0]}" -v m="${peaks[$i]}" \
    'BEGIN{ printf "%-26s %8.3f %13s %8.2f %13s %8.2fx %8.2fx %9.1f\n", n, w, ws, c, cs, (lw>0?w/lw:0), (lc>0?c/lc:0), m/1024 }'
done

awk -v w="${wall[1]}" -v c="${cpu[1]}" -v lw="${wall[0]}" -v lc="${cpu[0]}" -v g="${wall[3]}" \
    -v m="${peaks[1]}" -v f="${peaks[6]}" -v e="$entries" -v kc="${cpu[7]}" -v nb="$node_bytes" 'BEGIN{
  b = (m - f) * 1024 / e
  printf "quillaton --cli: %.2fx faster than gdu -n (target at least 2x): %s\n", g/w, (g/w >= 2 ? "met" : "MISSED")
  printf "quillaton --cli: %.2fx the floor'"'"'s wall time (target at most 1.2x): %s\n", w/lw, (w/lw <= 1.2 ? "met" : "MISSED")
  printf "quillaton --cli: %.2fx the floor'"'"'s processor time (target at most 1.1x): %s\n", c/lc, (c/lc <= 1.1 ? "met" : "MISSED")
  printf "quillaton --cli: %.0f B per entry above its empty-folder peak of %.1f MB (target at most 100 B): %s\n", b, f/1024, (b <= 100 ? "met" : "MISSED")
  printf "quillaton --cli: peak %.1f MB (target at most 160 MB): %s\n", m/1024, (m/1024 <= 160 ? "met" : "MISSED")
  printf "holding the tree alone (%d B an entry) takes %.2fx the floor'"'"'s processor time; the scan takes %.2fx that\n", nb, kc/lc, c/kc
}'
if [ -n "$before" ]; then
  awk -v w="${wall[8]}" -v c="${cpu[8]}" -v lw="${wall[0]}" -v lc="${cpu[0]}" -v nw="${wall[1]}" -v nc="${cpu[1]}" \
      -v m="${peaks[8]}" -v f="${peaks[9]}" -v e="$entries" 'BEGIN{
    printf "before: %.2fx the floor'"'"'s wall time, %.2fx its processor time, %.0f B per entry; this build takes %.2fx its wall and %.2fx its processor time\n", w/lw, c/lc, (m - f) * 1024 / e, nw/w, nc/c
  }'
fi
