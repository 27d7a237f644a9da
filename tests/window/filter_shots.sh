#!/usr/bin/env bash
# Saves PNGs of the filter bar on a generated tree (Highlight, Show matches
# only, Color by Age) into OUTPUT_FOLDER, drawn by OpenGL under a virtual X
# display.
set -euo pipefail
program=${1:?the filter_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in filter-highlight filter-only colour-age colour-age-light; do
  test -s "$out/$f.png" || { echo "$f.png is missing" >&2; exit 1; }
done
