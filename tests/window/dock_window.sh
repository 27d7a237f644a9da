#!/usr/bin/env bash
# The analysis dock in the real program under Xvfb: the program started on
# a generated folder scans it, Ctrl+1 shows it in Files, Ctrl+J opens the
# dock with the treemap, its legend and its information line; a click on a
# tile selects the list item holding it; a double click opens a folder in
# the list and Back returns; under Pinned the map stays while the list moves.
# Screenshots for review.
#
#   tests/window/dock_window.sh PROGRAM OUTPUT_FOLDER
#
# Without Xvfb or xdotool it skips (exit 77), under CI=true it fails (tests/support/skip.sh).
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"
program=${1:?program}
out=${2:?output folder}
if [ "${DOCK_INNER:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || skip "xvfb-run is missing"
  command -v xdotool >/dev/null || skip "xdotool is missing"
  [ -x "$program" ] || skip "$program is not built"
  mkdir -p "$out"
  DOCK_INNER=1 exec xvfb-run -a -n $((99 + RANDOM % 400)) -s "-screen 0 1280x860x24 -nolisten tcp" "$0" "$program" "$out"
fi

home=$(mktemp -d /tmp/quill-dock-XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config"
tree="$home/projects"
# A folder of a few kinds of file in subfolders of different sizes.
mkdir -p "$tree/renders/shot_010" "$tree/renders/shot_020" "$tree/audio" "$tree/docs/old" "$tree/src"
for i in $(seq 1 12); do head -c $((400000 + i * 30000)) /dev/zero >"$tree/renders/shot_010/frame_$i.exr"; done
for i in $(seq 1 6); do head -c $((300000 + i * 20000)) /dev/zero >"$tree/renders/shot_020/frame_$i.exr"; done
for i in $(seq 1 5); do head -c $((500000 + i * 10000)) /dev/zero >"$tree/audio/take_$i.wav"; done
for i in $(seq 1 8); do head -c $((60000 + i * 5000)) /dev/zero >"$tree/docs/report_$i.pdf"; done
for i in $(seq 1 4); do head -c 90000 /dev/zero >"$tree/docs/old/scan_$i.png"; done
for i in $(seq 1 20); do head -c $((3000 + i * 200)) /dev/zero >"$tree/src/module_$i.cpp"; done
head -c 2500000 /dev/zero >"$tree/backup.zip"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" APPDATA="$home/.config"
unset USERPROFILE
"$program" "$tree" >"$out/stdout.txt" 2>"$out/stderr.txt" &
pid=$!
fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null || true; exit 1; }

. "$(dirname "$0")/program_window.sh"
wait_for_program_window 3
# Files, at the scanned folder, with the dock.
xdotool mousemove --window "$wid" 640 300
xdotool key --clearmodifiers ctrl+1
sleep 1
xdotool key --clearmodifiers ctrl+j
sleep 2
import -window root "$out/1-dock.png" || fail "no screenshot"
# A click on the map's largest tile area (lower left of the dock).
xdotool mousemove --window "$wid" 420 700 click 1
sleep 1
import -window root "$out/2-tile-clicked.png" || true
# A double click opens the folder under the pointer in the list.
xdotool mousemove --window "$wid" 420 700 click --repeat 2 --delay 80 1
sleep 2
import -window root "$out/3-folder-opened.png" || true
# Back in the list returns.
xdotool mousemove --window "$wid" 640 250 click 1
xdotool key --clearmodifiers alt+Left
sleep 2
import -window root "$out/4-back.png" || true
kill -TERM "$pid"
wait "$pid" || true
echo "dock window run finished; screenshots in $out"
