#!/usr/bin/env bash
# Runs gl_buffers_window under a virtual X display: the window's framebuffer
# has colour only, on both renderers.
set -euo pipefail
program=$(realpath "${1:?the gl_buffers_window program}")
export APPDATA=$(mktemp -d)
export XDG_DATA_HOME="$APPDATA/data"
trap 'rm -rf "$APPDATA"' EXIT
status=0
for renderer in gl compat; do
  xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$renderer" || status=1
done
exit $status
