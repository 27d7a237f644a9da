#!/usr/bin/env bash
# Saves PNGs of the image-sequence player playing generated sequences into
# OUTPUT_FOLDER, drawn by OpenGL under a virtual X display.
set -euo pipefail
program=${1:?the player_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
export HOME=$APPDATA
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in player-png player-dpx-gap player-dpx player-wipe player-wipe-light player-wipe-700x450 player-wipe-light-700x450; do
  test -s "$out/$f.png" || { echo "$f.png is missing" >&2; exit 1; }
done
