#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
"$top/scripts/build.sh"
"$top/scripts/check_layout.sh" "${QUILL_BUILD:-$top/build}/engine-alone"
build=${QUILL_BUILD:-$top/build}
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
