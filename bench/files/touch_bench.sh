#!/usr/bin/env bash
# The whole window on a shown folder of 100,000 entries while 20,000 of
# them are touched over 12 seconds, under Xvfb (Mesa's software OpenGL). Targets: the tab
# re-reads no more often than its re-read delay, and no frame takes longer
# than 33 ms throughout.
#
#   bench/files/touch_bench.sh [BUILD_DIR [WORK_DIR]]
#
# The folder is made once under WORK_DIR (default
# ${TMPDIR:-/tmp}/quill-touch-bench) and kept. ENTRIES, TOUCHES, SPREAD and
# SECONDS_AFTER (defaults 100000, 20000, 12, 8) change the run.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders touch "$@"
bench_need_tools xvfb-run
bench_programs bench_touch
mkdir -p "$work"
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$build/bench_touch" "$work" "${ENTRIES:-100000}" "${TOUCHES:-20000}" \
  "${SPREAD:-12}" "${SECONDS_AFTER:-8}"
