#!/usr/bin/env bash
# The side panel on the 1,000,000-file tree of bench/scan, through headless
# frames of the application at a 60 Hz pace:
#
#   bench/analysis/side_tabs.sh [BUILD_DIR [WORK_DIR]]
#
# Prints each figure; the targets are the File types rows and the root's
# Sizes histogram drawn by the second frame after the install, no frame over
# 16 ms while the folder in view changes, and frames drawn all through the
# saving of a snapshot with none over 16 ms.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders scan "$@"
bench_programs bench_scan_make_tree bench_analysis_side_tabs
bench_tree bench_scan_make_tree

out=$("$build/bench_analysis_side_tabs" tree "$tree")
echo "$out"
value() { awk -v k="$1" '$1==k {print $2}' <<<"$out"; }
status=0
for k in file_type_rows_by_frame2 histogram_by_frame2; do
  if [ "$(value "$k")" != 1 ]; then echo "missed: $k"; status=1; fi
done
for k in focus_longest_frame_ms save_longest_frame_ms; do
  if awk -v v="$(value "$k")" 'BEGIN{exit !(v > 16)}'; then echo "over 16 ms: $k"; status=1; fi
done
exit $status
