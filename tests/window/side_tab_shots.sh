#!/usr/bin/env bash
# Saves PNGs of the side panel's five tabs on a small project on disk
# into OUTPUT_FOLDER, drawn by OpenGL under a virtual X
# display.
set -euo pipefail
program=${1:?the side_tab_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in side-file-types side-kinds side-find-all side-sizes side-changes side-duplicates side-duplicates-map side-sequences side-sequences-equal-names; do
  test -s "$out/$f.png" || { echo "$f.png is missing" >&2; exit 1; }
done
