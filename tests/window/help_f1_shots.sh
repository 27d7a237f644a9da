#!/usr/bin/env bash
# Saves PNGs of the manual opened by F1 over six parts of the program, of
# its search for "sunburst" and of a page with pictures into OUTPUT_FOLDER,
# after a walk over every page that finds every picture drawn; drawn by
# OpenGL under a virtual X display.
set -euo pipefail
program=${1:?the help_f1_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d) LC_ALL=C.UTF-8 TZ=UTC
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in f1-start-page f1-scanning f1-map f1-side-tab f1-files-pane f1-transfers help-search-sunburst help-walk-remote; do
  test -s "$out/$f.png" || { echo "$f.png is missing" >&2; exit 1; }
done
