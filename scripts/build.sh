#!/usr/bin/env bash
# Configures (once) and builds into ${QUILL_BUILD:-build}; only changed code is rebuilt.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILL_BUILD:-$top/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${QUILL_BUILD_TYPE:-RelWithDebInfo} >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" "$@"
