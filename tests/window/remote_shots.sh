#!/usr/bin/env bash
# Saves PNGs of the Remote windows into OUTPUT_FOLDER: the Site Manager,
# Connect to Server for a server and for a share, and the question before
# an unencrypted connection, drawn by OpenGL under a virtual X display.
set -euo pipefail
program=${1:?the remote_shots program}
out=${2:-shots}
mkdir -p "$out"
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out"
for f in site-manager connect-server connect-share question-unencrypted; do
  test -s "$out/remote-$f.png" || { echo "remote-$f.png is missing" >&2; exit 1; }
done
