#!/usr/bin/env bash
# Times the duplicate search on a generated tree with a known set of copies
# and decoys, warm cache, against jdupes, rdfind and fdupes in the same run,
# and checks that every tool finds the same groups. Each is a whole process
# on the same tree (ours scans the tree first, the others walk it), run in
# alternating rounds; wall and processor time (user + system) are medians
# with their spread. jdupes, like ours, confirms its groups byte by byte.
#
#   bench/scan/dupes_run.sh [BUILD_DIR [WORK_DIR]]
#
# BUILD_DIR defaults to $QUILL_BUILD or build/; the tree is made once under
# WORK_DIR (default ${TMPDIR:-/tmp}/quill-dupes-bench) and kept for later
# runs. UNIQUE (default 20000) sets the number of distinct files when the tree
# is made; RUNS (default 5) how many rounds.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
me=run.sh
bench_folders dupes "$@"
runs=${RUNS:-5}
bench_need_tools /usr/bin/time jdupes rdfind fdupes
bench_programs bench_dupes_make_tree bench_dupes_find bench_analysis_side_tabs
bench_tree bench_dupes_make_tree "${UNIQUE:-20000}"

out=$work/out
mkdir -p "$out"
add "quillaton" "$build/bench_dupes_find" "$tree"
add "jdupes -r" jdupes -r -q "$tree"
add "rdfind" rdfind -dryrun true -outputname "$out/rdfind.txt" "$tree"
add "fdupes -r -n" fdupes -r -n -q "$tree"

# Warm the cache: every file read once.
cat -- $(find "$tree" -type f) >/dev/null 2>&1 || find "$tree" -type f -exec cat {} + >/dev/null

bench_stamp
bench_alternate "$out/run"
secs=() cpu=()
for i in "${!names[@]}"; do
  cp "$out/run.$i.txt" "$out/$i.txt"
  read -r m spread <<<"$(bench_median ${walls[$i]})"; secs+=("$m"); wall_spread[$i]=$spread
  read -r m spread <<<"$(bench_median ${cpus[$i]})"; cpu+=("$m"); cpu_spread[$i]=$spread
done

# Each tool's groups as sorted lines of sorted paths.
blank_groups() {
  awk 'NF == 0 { if (g != "") print g; g = ""; next }
       { g = (g == "" ? $0 : g "\t" $0) }
       END { if (g != "") print g }' "$1" |
    while IFS= read -r line; do printf '%s\n' "$line" | tr '\t' '\n' | sort | paste -sd '\t'; done | sort
}
rdfind_groups() {
  awk '/^#/ { next }
       { id = $2 < 0 ? -$2 : $2; name = $8; for (k = 9; k <= NF; k++) name = name " " $k;
         if (n[id]++) g[id] = g[id] "\t" name; else g[id] = name }
       END { for (id in g) print g[id] }' "$1" |
    while IFS= read -r line; do printf '%s\n' "$line" | tr '\t' '\n' | sort | paste -sd '\t'; done | sort
}
blank_groups "$out/0.txt" > "$out/quillaton.groups"
blank_groups "$out/1.txt" > "$out/jdupes.groups"
rdfind_groups "$out/rdfind.txt" > "$out/rdfind.groups"
blank_groups "$out/3.txt" > "$out/fdupes.groups"

echo "Tree: $tree ($(find "$tree" -type f | wc -l) files, $(du -sh --apparent-size "$tree" | cut -f1); $(nproc) cores, median of $runs alternating runs, warm cache; load $(cut -d' ' -f1-3 /proc/loadavg))"
fastest_other="" thriftiest_other=""
for i in 1 2 3; do
  if [ -z "$fastest_other" ] || bench_less "${secs[$i]}" "$fastest_other"; then fastest_other=${secs[$i]}; fi
  if [ -z "$thriftiest_other" ] || bench_less "${cpu[$i]}" "$thriftiest_other"; then thriftiest_other=${cpu[$i]}; fi
done
printf '%-16s %9s %13s %9s %13s %8s %10s %10s\n' "command" "wall s" "spread" "cpu s" "spread" "groups" "it/fastest" "cpu/least"
status=0
for i in "${!names[@]}"; do
  file=$out/$(case $i in 0) echo quillaton;; 1) echo jdupes;; 2) echo rdfind;; 3) echo fdupes;; esac).groups
  same=$(cmp -s "$file" "$out/quillaton.groups" && echo "" || echo "  (groups differ)")
  [ -n "$same" ] && status=1
  awk -v n="${names[$i]}" -v s="${secs[$i]}" -v ws="${wall_spread[$i]}" -v c="${cpu[$i]}" -v cs="${cpu_spread[$i]}" \
      -v f="$fastest_other" -v t="$thriftiest_other" -v g="$(wc -l < "$file")" -v d="$same" \
    'BEGIN{ printf "%-16s %9.2f %13s %9.2f %13s %8d %9.2fx %9.2fx%s\n", n, s, ws, c, cs, g, (f>0?s/f:0), (t>0?c/t:0), d }'
done
# The Duplicates tab through headless frames of the application at 60 Hz:
# "🔍 Find duplicates" clicked on the scanned tree, frames until the rows
# come. Its time is the scan plus the search from the click (the program's
# start-up, fonts included, left out); the same groups, and no frame of the
# click or the search over 16 ms.
"$build/bench_analysis_side_tabs" dupes "$tree" >"$out/tab.txt" 2>"$out/tab.err" || {
  echo "$me: the Duplicates tab run failed" >&2; exit 1; }
blank_groups "$out/tab.txt" > "$out/tab.groups"
tab() { awk -v k="$1" '$1==k {print $2}' "$out/tab.err"; }
tab_secs=$(awk -v a="$(tab scan_secs)" -v b="$(tab search_secs)" 'BEGIN{print a+b}')
same=$(cmp -s "$out/tab.groups" "$out/quillaton.groups" && echo "" || echo "  (groups differ)")
[ -n "$same" ] && status=1
awk -v s="$tab_secs" -v f="$fastest_other" -v g="$(wc -l < "$out/tab.groups")" -v d="$same" \
  'BEGIN{ printf "%-16s %9.2f %13s %9s %13s %8d %9.2fx%s\n", "Duplicates tab", s, "", "", "", g, (f>0?s/f:0), d }'
for k in click_frame_ms longest_frame_ms; do
  v=$(tab "$k")
  echo "tab $k $v"
  if awk -v v="$v" 'BEGIN{exit !(v > 16)}'; then echo "  over 16 ms"; status=1; fi
done
exit $status
