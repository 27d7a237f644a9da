#!/usr/bin/env bash
# Saves PNGs of one Files pane over a generated folder into OUTPUT_FOLDER:
# Details, Icons, Columns and Gallery after clicking each layout button,
# Details in a narrow window and an empty folder, drawn by OpenGL under a
# virtual X display.
set -euo pipefail
program=${1:?the file_list_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
export XDG_DATA_HOME="$APPDATA/data"
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in details icons columns gallery narrow empty; do
  test -s "$out/files-list-$f.png" || { echo "files-list-$f.png is missing" >&2; exit 1; }
done
