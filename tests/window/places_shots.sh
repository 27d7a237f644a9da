#!/usr/bin/env bash
# Saves PNGs of the places windows into OUTPUT_FOLDER: the Tags and Note
# dialog for one and for several items, the Open With apps window with
# programs and without, and the Tags section, drawn by OpenGL under a
# virtual X display.
set -euo pipefail
program=${1:?the places_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in mark-edit-one mark-edit-several apps apps-empty tags; do
  test -s "$out/places-$f.png" || { echo "places-$f.png is missing" >&2; exit 1; }
done
