#!/usr/bin/env bash
# Saves PNGs of a Files pane's bar, tab strip and New menu into
# OUTPUT_FOLDER, drawn by OpenGL under a virtual X display.
set -euo pipefail
program=${1:?the files_commands_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
export HOME=$APPDATA
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in pane-bar pane-bar-narrow new-menu; do
  test -s "$out/$f.png" || { echo "$f.png is missing" >&2; exit 1; }
done
