#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
"$top/scripts/build.sh"
build=${QUILL_BUILD:-$top/build}
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
