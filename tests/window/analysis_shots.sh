#!/usr/bin/env bash
# Saves PNGs of the Storage Analysis page (the start page with this
# machine's drives, a scan of FOLDER in progress, the finished analysis)
# into OUTPUT_FOLDER, drawn by OpenGL under a virtual X display. Without
# FOLDER a small generated tree is scanned.
set -euo pipefail
program=${1:?the analysis_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" shots "$out" ${3:+"$3"}
for f in start-page scanning finished; do
  test -s "$out/analysis-$f.png" || { echo "analysis-$f.png is missing" >&2; exit 1; }
done
