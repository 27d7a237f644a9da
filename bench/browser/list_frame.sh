#!/usr/bin/env bash
# Headless Storage Analysis frames with the scan browser's List on a folder
# of 1,000,000 items against one of 50 (target: within 1.2 times).
#
#   bench/browser/list_frame.sh [BUILD_DIR [WORK_DIR]]
#
# ITEMS and FRAMES (defaults 1000000, 200) change the run.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders browser-list-frame "$@"
bench_programs bench_browser_list_frame
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
"$build/bench_browser_list_frame" "${ITEMS:-1000000}" "${FRAMES:-200}"
