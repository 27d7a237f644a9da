#!/usr/bin/env bash
# Saves a PNG of each settings tab into OUTPUT_FOLDER (default: ./shots),
# drawn by OpenGL under a virtual X display.
set -euo pipefail
program=${1:?the settings_window_shots program}
out=${2:-shots}
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in general filtering folder-list treemap-modern treemap-classic advanced light-general light-filtering \
         hover; do
  test -s "$out/settings-$f.png" || { echo "settings-$f.png is missing" >&2; exit 1; }
done
