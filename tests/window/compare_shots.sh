#!/usr/bin/env bash
# Saves PNGs of the Compare Folders window into OUTPUT_FOLDER: the results
# of two small folders and the Review Deletions page, drawn by OpenGL
# under a virtual X display, then prints frame times over 100,000 rows.
set -euo pipefail
program=${1:?the compare_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
export XDG_DATA_HOME="$APPDATA/data"
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in results review; do
  test -s "$out/compare-$f.png" || { echo "compare-$f.png is missing" >&2; exit 1; }
done
