#!/usr/bin/env bash
# Saves PNGs of the scanning view with long paths (without and with the
# live tree, and cancelling) and of the status bar describing the entry
# under the pointer into OUTPUT_FOLDER, drawn by OpenGL under a virtual X
# display.
set -euo pipefail
program=${1:?the scanning_view_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in scanning-block-long-path scanning-live-long-path scanning-live-cancelling analysis-status-hover; do
  test -s "$out/$f.png" || { echo "$f.png is missing" >&2; exit 1; }
done
