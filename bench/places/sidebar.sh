#!/usr/bin/env bash
# Idle headless frames with the sidebar's saved lists long against short:
# 500,000 favourites against 10, 100,000 saved sites against 10 (target:
# within 1.2 times each).
#
#   bench/places/sidebar.sh [BUILD_DIR [WORK_DIR]]
#
# FAVOURITES, SITES and FRAMES (defaults 500000, 100000, 100) change the run.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders sidebar "$@"
bench_programs bench_sidebar
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
uptime
mkdir -p "$work"
"$build/bench_sidebar" "$work" "${FAVOURITES:-500000}" "${SITES:-100000}" "${FRAMES:-100}"
