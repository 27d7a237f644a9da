#!/usr/bin/env bash
# The display order by Name of 1,000,000 generated names beside GNU
# `sort -V` of the same names in one run, and the frame time of the Details
# rows at 500,000 entries beside 50 (the rows in view only).
#
#   bench/files/order_bench.sh [BUILD_DIR [WORK_DIR]]
#
# RUNS (default 3) sets the runs; the best counts. Targets: sort_order no
# slower than sort -V; the 500,000-entry frame within 1.2x of the 50-entry one.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders order "$@"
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
sortv() {
  local b="" t i
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e" -o "$work/stamp" env LC_ALL=C sort -V "$names" -o "$work/sorted.txt"
    t=$(cat "$work/stamp")
    if [ -z "$b" ] || awk -v a="$t" -v c="$b" 'BEGIN{exit !(a<c)}'; then b=$t; fi
  done
  echo "$b"
}

cat "$names" >/dev/null
sortv_s=$(sortv)
order_s=$(best sort_order sort "$names")
small_s=$(best frame rows 50)
large_s=$(best frame rows 500000)
echo "1,000,000 names; best of $runs runs"
printf '%-44s %12s\n' "what" "seconds"
printf '%-44s %12.6f\n' "sort -V (GNU sort, C locale)" "$sortv_s" "sort_order by Name" "$order_s" \
  "Details rows frame, 50 entries" "$small_s" "Details rows frame, 500,000 entries" "$large_s"
fail=0
check() {  # LABEL VALUE LIMIT
  if awk -v v="$2" -v l="$3" 'BEGIN{exit !(v<=l)}'; then echo "ok:   $1 ($2 <= $3)"; else echo "MISS: $1 ($2 > $3)"; fail=1; fi
}
check "sort_order no slower than sort -V" "$order_s" "$sortv_s"
check "500,000 entries within 1.2x of 50" "$large_s" "$(awk -v s="$small_s" 'BEGIN{print s*1.2}')"
exit $fail
