#!/usr/bin/env bash
# Saves the PNGs of manual_shots into OUTPUT_FOLDER (the question about
# running as administrator, the item menu, the Custom filter's menu, the
# Files workspace in its three views, Rename
# 6 Items, the analysis dock, the Remote workspace, Compare Folders with a
# server, Recent Servers), drawn by OpenGL under a virtual X display.
set -euo pipefail
program=${1:?the manual_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
# The program makes its sample folders under one fixed path, so that the
# paths shown are the same in every run: runs from other build folders wait.
exec 9>/tmp/quillaton-manual.lock
flock 9
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in admin-question item-menu custom-menu files-details files-icons files-columns batch-rename files-dock remote-workspace remote-compare remote-recent; do
  test -s "$out/$f.png" || { echo "$f.png is missing" >&2; exit 1; }
done
