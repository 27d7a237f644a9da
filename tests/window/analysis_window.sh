#!/usr/bin/env bash
# Runs the real program on a folder under a virtual X display and saves two
# pictures of its window: soon after the start (the scan in progress) and
# once the scan has long finished (the analysis).
#   analysis_window.sh QUILLATON [OUTPUT_FOLDER [FOLDER [EARLY_SECONDS [LATE_SECONDS]]]]
set -euo pipefail
program=$(realpath "${1:?the quillaton program}")
out=$(realpath -m "${2:-shots}")
folder=${3:-/usr}
early=${4:-0.6}
late=${5:-20}
mkdir -p "$out"
command -v import >/dev/null || { echo "analysis_window.sh: ImageMagick's import is missing" >&2; exit 1; }
export APPDATA=$(mktemp -d)
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" bash -c '
  "$1" "$3" &
  pid=$!
  sleep "$4"; import -window root "$2/window-scanning.png"
  sleep "$5"; import -window root "$2/window-finished.png"
  kill "$pid"; wait "$pid" || true
' _ "$program" "$out" "$folder" "$early" "$late"
for f in scanning finished; do
  test -s "$out/window-$f.png" || { echo "window-$f.png is missing" >&2; exit 1; }
done
