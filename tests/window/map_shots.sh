#!/usr/bin/env bash
# Screenshots of the real program on a generated tree under Xvfb: the
# Modern look, then the Classic look (the settings record is changed
# between the two runs), each with the statistics line of VORNIK_PROFILE,
# and the Classic look once more on the CPU renderer (VORNIK_CPU_TREEMAP set
# and empty), then the sunburst (chosen with a click on "Sunburst" above the
# map, where a fresh window of the default size puts it). The OpenGL runs
# must not have fallen back to the CPU.
#
#   tests/window/map_shots.sh PROGRAM OUTPUT_FOLDER [FILES] [extra VAR=VALUE ...]
#
# Without Xvfb it skips (exit 77), under CI=true it fails (tests/support/skip.sh).
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"
program=${1:?program}
out=${2:?output folder}
files=${3:-200000}
shift 3 || shift $#
if [ "${MAPSHOTS_INNER:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || skip "xvfb-run is missing"
  [ -x "$program" ] || skip "$program is not built"
  mkdir -p "$out"
  MAPSHOTS_INNER=1 exec xvfb-run -a -n $((99 + RANDOM % 400)) -s "-screen 0 1400x900x24 -nolisten tcp" \
    "$0" "$program" "$out" "$files" "$@"
fi
data=$(mktemp -d /tmp/quill-mapshots-XXXXXX)
trap 'rm -rf "$data"' EXIT
export APPDATA="$data"

# A click at window point X Y once the window is up, before the picture.
click_at=
shot() {
  local name=$1
  shift
  env VORNIK_SYNTHETIC="$files" VORNIK_PROFILE=1 "$@" "$program" >"$out/$name.out" 2>"$out/$name.err" &
  local pid=$!
  for _ in $(seq 1 100); do
    xwininfo -name Quillaton >/dev/null 2>&1 && break
    kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended early: $(cat "$out/$name.err")"; exit 1; }
    sleep 0.1
  done
  if [ -n "$click_at" ]; then
    sleep 2
    local w
    w=$(xdotool search --name Quillaton | head -1)
    xdotool mousemove --window "$w" $click_at click 1 mousemove --window "$w" 1100 300
  fi
  sleep 4
  import -window root "$out/$name.png"
  kill -TERM "$pid"
  wait "$pid" || { echo "FAIL: $name exit status $?"; exit 1; }
}

shot modern "$@"
store="$data/Quillaton/data/store"
[ -f "$store" ] || { echo "FAIL: no store was written"; exit 1; }
sed -i 's/tile_style:Modern/tile_style:Classic/' "$store"
grep -q 'tile_style:Classic' "$store" || { echo "FAIL: no tile style in the stored settings"; exit 1; }
shot classic "$@"
shot classic-cpu VORNIK_CPU_TREEMAP= "$@"
click_at="185 396" shot sunburst "$@"
for name in modern classic; do
  if grep -q "drawing on the CPU" "$out/$name.err"; then
    echo "FAIL: the $name run fell back to the CPU: $(cat "$out/$name.err")"
    exit 1
  fi
done
for name in modern classic classic-cpu sunburst; do
  [ -s "$out/$name.png" ] || { echo "FAIL: no screenshot $name.png"; exit 1; }
done
echo "screenshots in $out: modern.png classic.png classic-cpu.png sunburst.png"
