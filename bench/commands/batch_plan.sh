#!/usr/bin/env bash
# Times the batch rename plan on 10,000 names (a regular expression and
# numbering) against Debian's rename -n on the same names, one run each.
#
#   bench/commands/batch_plan.sh [BUILD_DIR [WORK_DIR]]
#
# Target: under 4 ms a plan (the window computes it every frame).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders batch-plan "$@"
bench_need_tools /usr/bin/time rename
bench_programs bench_batch_plan
names=${NAMES:-10000}
mkdir -p "$work/names"
if [ "$(find "$work/names" -type f | wc -l)" -ne "$names" ]; then
  rm -rf "$work/names" && mkdir -p "$work/names"
  (cd "$work/names" && seq 0 $((names - 1)) | sed 's/.*/holiday_&.jpg/' | xargs touch)
fi
"$build/bench_batch_plan" "$names"
cd "$work/names"
/usr/bin/time -f "%e" -o "$work/stamp" \
  bash -c 'ls | rename -n '\''our $n; s/^holiday_(\d+)\.jpg$/sprintf("trip-%s_%05d.jpg", $1, ++$n)/e'\'' > /dev/null'
printf 'rename -n on %s names: %.3f s\n' "$names" "$(cat "$work/stamp")"
