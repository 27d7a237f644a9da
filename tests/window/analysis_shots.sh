#!/usr/bin/env bash
# Saves PNGs of the Storage Analysis page (the start page with this
# machine's drives, a scan of FOLDER in progress, the finished analysis in
# windows from 1280 x 820 down to 700 x 450, the drive window, the settings
# window in a small window) into OUTPUT_FOLDER, drawn by OpenGL under a
# virtual X display. Without FOLDER a small generated tree is scanned.
set -euo pipefail
program=${1:?the analysis_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" shots "$out" ${3:+"$3"}
for f in start-page start-page-light scanning finished 1280x820 1000x700 999x700 700x450 light-1000x700 light-700x450 drive-picker-1280x820 \
         drive-picker-700x450 settings-1280x820 settings-700x450 \
         status-undo-dark-1280x820 status-undo-dark-700x450 status-undo-light-1280x820 status-undo-light-700x450 \
         unreadable-list-1280x820 unreadable-list-light-1280x820 unreadable-tree-1280x820 zoomed-1280x820; do
  test -s "$out/analysis-$f.png" || { echo "analysis-$f.png is missing" >&2; exit 1; }
done
