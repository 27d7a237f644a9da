#!/usr/bin/env bash
# Frame times of a Files pane scrolled with the wheel under Xvfb (Mesa's
# software OpenGL): a folder of 100,000 entries against one of 100, in
# Details and in Icons. Targets: the 95th percentile at most 16.7 ms and
# within 1.2 times the small folder's. The small folder has little to
# scroll, so each layout is also set against a fixed frame budget of
# 16.7 ms (60 Hz): mean and 95th percentile as shares of it.
#
#   bench/files/list_scroll.sh [BUILD_DIR [WORK_DIR]]
#
# The folders are made once under WORK_DIR (default
# ${TMPDIR:-/tmp}/quill-list-scroll-bench) and kept. LARGE, SMALL and FRAMES
# (defaults 100000, 100, 600) change the run.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders list-scroll "$@"
bench_need_tools xvfb-run
bench_programs bench_list_scroll
mkdir -p "$work"
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$build/bench_list_scroll" "$work" "${LARGE:-100000}" "${SMALL:-100}" \
  "${FRAMES:-600}"
