#!/usr/bin/env bash
# Saves PNGs of the Files workspace in a 700 by 450 main window with two
# panes into OUTPUT_FOLDER, in the dark and the light theme: the panes,
# the typed path after Ctrl+L, the panes beside the preview, and Compare
# Folders with its Review Deletions page, drawn by OpenGL under a virtual
# X display.
set -euo pipefail
program=${1:?the files_narrow_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
export XDG_DATA_HOME="$APPDATA/data"
export XDG_CONFIG_HOME="$APPDATA/config"
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for theme in dark light; do
  for f in narrow narrow-typed narrow-preview narrow-compare narrow-review; do
    test -s "$out/files-$f-$theme.png" || { echo "files-$f-$theme.png is missing" >&2; exit 1; }
  done
done
test -s "$out/files-wide-compare-dark.png" || { echo "files-wide-compare-dark.png is missing" >&2; exit 1; }
