#!/usr/bin/env bash
# Headless frames of the Transfers panel with 8 jobs running and 100
# finished, against an empty queue (target: at most 16 ms a frame).
#
#   bench/remote/transfers_panel.sh [BUILD_DIR]
#
# FRAMES (default 300) changes the run.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders transfers-panel "$@"
bench_programs bench_transfers_panel
"$build/bench_transfers_panel" "${FRAMES:-300}"
