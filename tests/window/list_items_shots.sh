#!/usr/bin/env bash
# Saves PNGs of a Files list's rows and cells over a real folder into
# OUTPUT_FOLDER: Details, Icons at 48 and 96 points, Columns and the empty
# states, drawn by OpenGL under a virtual X display.
set -euo pipefail
program=${1:?the list_items_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
export XDG_DATA_HOME="$APPDATA/data"
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in details icons-48 icons-96 columns states; do
  test -s "$out/list-items-$f.png" || { echo "list-items-$f.png is missing" >&2; exit 1; }
done
