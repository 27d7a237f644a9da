#!/usr/bin/env bash
# Runs job_wake_window under a virtual X display: the window must show a
# finished delete within 0.5 s with the pointer left still. Once it says
# the outcome is shown, the window (its loop asleep on that frame) is saved
# as job-wake.png in OUTPUT_FOLDER.
set -euo pipefail
program=$(realpath "${1:?the job_wake_window program}")
out=$(realpath -m "${2:-shots}")
mkdir -p "$out"
rm -f "$out/shown" "$out/taken" "$out/job-wake.png"
command -v import >/dev/null || { echo "job_wake_window.sh: ImageMagick's import is missing" >&2; exit 1; }
export APPDATA=$(mktemp -d)
export XDG_DATA_HOME="$APPDATA/data"
trap 'rm -rf "$APPDATA"' EXIT
xvfb-run -a -s "-screen 0 1280x820x24" bash -c '
  "$1" "$2" &
  pid=$!
  for _ in $(seq 600); do
    [ -e "$2/shown" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -e "$2/shown" ]; then import -window root "$2/job-wake.png"; touch "$2/taken"; fi
  wait "$pid"
' _ "$program" "$out"
test -s "$out/job-wake.png" || { echo "job-wake.png is missing" >&2; exit 1; }
