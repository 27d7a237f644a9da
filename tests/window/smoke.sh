#!/usr/bin/env bash
# Window smoke run: opens the real program under Xvfb (Mesa's software
# OpenGL), checks the window's title, size and minimum size, measures the
# CPU time of the idle window, saves a screenshot, closes the window and
# checks that the store holds the three records. With xdotool it also
# presses Ctrl+3 and checks that the window went to Storage Analysis.
#
#   tests/window/smoke.sh PROGRAM OUTPUT_FOLDER [extra environment VAR=VALUE ...]
#
# Without Xvfb it skips (exit 77), under CI=true it fails (tests/support/skip.sh).
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"
program=${1:?program}
out=${2:?output folder}
shift 2
if [ "${SMOKE_INNER:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || skip "xvfb-run is missing"
  [ -x "$program" ] || skip "$program is not built"
  mkdir -p "$out"
  # A random first display number keeps parallel runs apart.
  SMOKE_INNER=1 exec xvfb-run -a -n $((99 + RANDOM % 400)) -s "-screen 0 1400x900x24 -nolisten tcp" "$0" "$program" "$out" "$@"
fi

data=$(mktemp -d /tmp/quill-smoke-XXXXXX)
trap 'rm -rf "$data"' EXIT
export APPDATA="$data"
env "$@" "$program" >"$out/stdout.txt" 2>"$out/stderr.txt" &
pid=$!

fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null || true; exit 1; }

# Wait for the window.
for _ in $(seq 1 100); do
  if xwininfo -name Quillaton >/dev/null 2>&1; then break; fi
  kill -0 "$pid" 2>/dev/null || fail "the program ended early: $(cat "$out/stderr.txt")"
  sleep 0.1
done
info=$(xwininfo -name Quillaton) || fail "no window titled Quillaton"
width=$(awk '/Width:/ {print $2}' <<<"$info")
height=$(awk '/Height:/ {print $2}' <<<"$info")
[ "$width" = 1280 ] && [ "$height" = 820 ] || fail "window is ${width}x${height}, not 1280x820"
hints=$(xprop -name Quillaton WM_NORMAL_HINTS)
grep -q "minimum size: 640 by 420" <<<"$hints" || fail "minimum size hint missing: $hints"

# Let the first frames settle, then measure the idle window's CPU time.
sleep 2
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep 5
after=$(ticks)
idle_ticks=$((after - before))
echo "idle CPU: $idle_ticks ticks of 1/$hz s in 5 s" | tee "$out/idle.txt"
# Near zero: at most 5 % of one core.
[ "$idle_ticks" -le $((hz * 5 / 20)) ] || fail "the idle window used $idle_ticks ticks in 5 s"

import -window root "$out/screenshot.png" || fail "no screenshot"

# A key press through the real input path: Ctrl+3 opens Storage Analysis,
# which the store then remembers.
expect_workspace=""
if command -v xdotool >/dev/null; then
  wid=$(xdotool search --name '^Quillaton$' | head -1)
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool mousemove --window "$wid" 640 400
  xdotool key --clearmodifiers ctrl+3
  sleep 1
  import -window root "$out/after-ctrl3.png" || true
  expect_workspace=Analysis
fi

# Close the window as the window system would; the program saves and ends.
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "exit status $status: $(cat "$out/stderr.txt")"
store="$data/Quillaton/data/store"
[ -f "$store" ] || fail "no store was written"
for key in settings files custom_filter; do
  grep -q "\"$key\"" "$store" || fail "the store has no \"$key\" record"
done
if [ -n "$expect_workspace" ]; then
  grep -q "workspace:$expect_workspace" "$store" || fail "Ctrl+3 did not reach the window: $(grep '"files"' "$store")"
fi
echo "window smoke run passed; screenshot in $out/screenshot.png"
