#!/usr/bin/env bash
# The marks of 100,000 items: one save against `cp` + `sync` of the same
# file (target: within 2 times), and headless Files frames with those marks
# and 200 tags against none (target: within 1.2 times).
#
#   bench/places/run.sh [BUILD_DIR [WORK_DIR]]
#
# MARKS and FRAMES (defaults 100000, 300) change the run.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders places "$@"
bench_programs bench_places
mkdir -p "$work"
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
"$build/bench_places" "$work" "${MARKS:-100000}" "${FRAMES:-300}"
