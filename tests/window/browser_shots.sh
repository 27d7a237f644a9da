#!/usr/bin/env bash
# Saves PNGs of the file manager above the map of Storage Analysis, in its
# List, Icons, Columns and folder-tree layouts, into OUTPUT_FOLDER, drawn by
# OpenGL under a virtual X display.
set -euo pipefail
program=${1:?the browser_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in browser-list browser-icons browser-columns browser-tree; do
  test -s "$out/$f.png" || { echo "$f.png is missing" >&2; exit 1; }
done
