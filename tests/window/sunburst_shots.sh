#!/usr/bin/env bash
# Saves PNGs of the sunburst into OUTPUT_FOLDER (default: ./shots), drawn
# by OpenGL under a virtual X display.
set -euo pipefail
program=${1:?the sunburst_shots program}
out=${2:-shots}
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in type focus-age light; do
  test -s "$out/sunburst-$f.png" || { echo "sunburst-$f.png is missing" >&2; exit 1; }
done
