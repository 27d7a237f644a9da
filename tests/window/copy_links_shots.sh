#!/usr/bin/env bash
# Saves PNGs of a copy of a folder with links, a tag search and a stopped
# copy before and after Undo into OUTPUT_FOLDER, drawn by OpenGL under a
# virtual X display; fails when the copy differs from cp -a's.
set -euo pipefail
program=${1:?the copy_links_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
export HOME=$APPDATA
export XDG_DATA_HOME="$APPDATA/data"
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in copy-links tag-search stop-kept stop-undone; do
  test -s "$out/$f.png" || { echo "$f.png is missing" >&2; exit 1; }
done
