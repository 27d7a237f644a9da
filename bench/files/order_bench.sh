#!/usr/bin/env bash
# The display order by Name of 1,000,000 generated names beside GNU
# `sort -V` of the same names, both as whole processes that read the names
# from a file and write them sorted to another (runs alternate; median and
# spread); the Type, Modified and Size groupings of the same names beside
# the plain Name order, both timed inside one process; and the frame time
# of the Details rows at 500,000 entries beside 50 (the rows in view only).
#
#   bench/files/order_bench.sh [BUILD_DIR [WORK_DIR]]
#
# RUNS (default 5) sets the runs. Targets: the program's sort no slower than
# sort -V (medians); each grouping within 1.5x of the Name order (medians);
# the 500,000-entry frame within 1.2x of the 50-entry one (best of RUNS).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders order "$@"
runs=${RUNS:-5}
bench_need_tools /usr/bin/time sort
bench_programs bench_order
mkdir -p "$work"
names=$work/names.txt
[ -s "$names" ] || "$build/bench_order" names "$names" 1000000

# best LABEL ARG...: the smallest of the program's own timings
best() {
  local label=$1 b="" t i; shift
  for ((i = 0; i < runs; i++)); do
    t=$("$build/bench_order" "$@" | sed -n "s/.*$label \([0-9.]*\) s.*/\1/p")
    if [ -z "$b" ] || awk -v a="$t" -v c="$b" 'BEGIN{exit !(a<c)}'; then b=$t; fi
  done
  echo "$b"
}
# median LIST...: "median (lowest-highest)"
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{printf "%.3f (%.3f-%.3f)", v[int((NR+1)/2)], v[1], v[NR]}'; }
# whole PROGRAM...: one whole process's wall seconds
whole() { /usr/bin/time -f "%e" -o "$work/stamp" "$@" >/dev/null; cat "$work/stamp"; }

cat "$names" >/dev/null
uptime
sv=() ours=() name=() gtype=() gmod=() gsize=()
for ((i = 0; i < runs; i++)); do
  sv+=("$(whole env LC_ALL=C sort -V "$names" -o "$work/sorted.txt")")
  ours+=("$(whole "$build/bench_order" sortout "$names" "$work/ours.txt")")
  out=$("$build/bench_order" group "$names")
  name+=("$(sed -n 's/^name_sort \([0-9.]*\) s.*/\1/p' <<<"$out")")
  gtype+=("$(sed -n 's/^group_type \([0-9.]*\) s.*/\1/p' <<<"$out")")
  gmod+=("$(sed -n 's/^group_modified \([0-9.]*\) s.*/\1/p' <<<"$out")")
  gsize+=("$(sed -n 's/^group_size \([0-9.]*\) s.*/\1/p' <<<"$out")")
done
small_s=$(best frame rows 50)
large_s=$(best frame rows 500000)
uptime
echo "1,000,000 names; $runs alternating runs; median (lowest-highest) seconds"
printf '%-52s %s\n' "sort -V, whole process (GNU sort, C locale)" "$(median "${sv[@]}")" \
  "display order by Name, whole process" "$(median "${ours[@]}")" \
  "display order by Name, in process" "$(median "${name[@]}")" \
  "Group By Type (its sort included), in process" "$(median "${gtype[@]}")" \
  "Group By Modified (its sort included), in process" "$(median "${gmod[@]}")" \
  "Group By Size (its sort included), in process" "$(median "${gsize[@]}")"
printf '%-52s %.6f\n' "Details rows frame, 50 entries (best)" "$small_s" "Details rows frame, 500,000 entries (best)" "$large_s"
med() { median "$@" | cut -d' ' -f1; }
sortv_s=$(med "${sv[@]}") order_s=$(med "${ours[@]}") name_s=$(med "${name[@]}")
fail=0
check() {  # LABEL VALUE LIMIT
  if awk -v v="$2" -v l="$3" 'BEGIN{exit !(v<=l)}'; then echo "ok:   $1 ($2 <= $3)"; else echo "MISS: $1 ($2 > $3)"; fail=1; fi
}
check "the program's sort no slower than sort -V" "$order_s" "$sortv_s"
for g in gtype gmod gsize; do
  declare -n list=$g
  check "$g within 1.5x of the Name order" "$(med "${list[@]}")" "$(awk -v s="$name_s" 'BEGIN{print s*1.5}')"
done
check "500,000 entries within 1.2x of 50" "$large_s" "$(awk -v s="$small_s" 'BEGIN{print s*1.2}')"
exit $fail
