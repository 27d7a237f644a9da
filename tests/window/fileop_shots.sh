#!/usr/bin/env bash
# Saves PNGs of the file operations' dialogs over a small analysis into
# OUTPUT_FOLDER: the Delete confirmation of ten items, the name-clash
# question, and a paused copy's progress panel with one copy waiting,
# drawn by OpenGL under a virtual X display.
set -euo pipefail
program=${1:?the fileop_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
export XDG_DATA_HOME="$APPDATA/data"
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in delete delete-tab clash progress progress-files; do
  test -s "$out/fileops-$f.png" || { echo "fileops-$f.png is missing" >&2; exit 1; }
done
