#!/usr/bin/env bash
# Long and odd names in the real program under Xvfb: a folder holding a
# file whose name is 255 bytes long, a folder with a long name, and names
# with a line break and a tab, scanned from the command line. Screenshots of
# Storage Analysis (its list, the map's tile labels and folder tag, the
# status line with the pointer on a tile) and of Files (Details with the
# long name selected, Icons, Columns with its details), at 1400×900 and
# 700×450, for review; the run fails when the program ends early or no
# picture is taken.
#
#   tests/window/long_names_window.sh PROGRAM OUTPUT_FOLDER
#
# Without Xvfb or xdotool it skips (exit 77), under CI=true it fails (tests/support/skip.sh).
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"
program=${1:?program}
out=${2:?output folder}
if [ "${NAMES_INNER:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || skip "xvfb-run is missing"
  command -v xdotool >/dev/null || skip "xdotool is missing"
  command -v import >/dev/null || skip "ImageMagick's import is missing"
  [ -x "$program" ] || skip "$program is not built"
  mkdir -p "$out"
  NAMES_INNER=1 exec xvfb-run -a -n $((99 + RANDOM % 400)) -s "-screen 0 1400x900x24 -nolisten tcp" "$0" "$program" "$out"
fi

home=$(mktemp -d /tmp/quill-names-XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/names"
long="long-name-$(printf 'x%.0s' $(seq 1 237))-END.txt"
[ "${#long}" = 255 ] || { echo "FAIL: the long name is ${#long} bytes"; exit 1; }
folder="$(printf 'folder-%.0s' $(seq 1 30))end"
head -c 300000 /dev/zero >"$home/names/$long"
head -c 200000 /dev/zero >"$home/names/$(printf 'two\nlines.txt')"
head -c 100000 /dev/zero >"$home/names/$(printf 'tab\there.txt')"
head -c 50000 /dev/zero >"$home/names/plain.txt"
mkdir -p "$home/names/$folder"
head -c 80000 /dev/zero >"$home/names/$folder/inside.bin"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" APPDATA="$home/.config"
unset USERPROFILE
"$program" "$home/names" >"$out/stdout.txt" 2>"$out/stderr.txt" &
pid=$!
fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null || true; exit 1; }

. "$(dirname "$0")/program_window.sh"
wait_for_program_window 3
shot() {
  kill -0 "$pid" 2>/dev/null || fail "the program ended before $1: $(cat "$out/stderr.txt")"
  import -window root "$out/$1.png" || fail "no screenshot $1"
}
shot names-analysis
# The pointer on the tab's tile: the status line shows its path.
xdotool mousemove --window "$wid" 760 600
sleep 1
shot names-analysis-hover
xdotool key --clearmodifiers ctrl+1
sleep 1.5
shot names-files
# Window points of the 1400 by 900 window: the long name's row (the
# second, after the folder), the Icons and Columns buttons under the list.
click() { xdotool mousemove --window "$wid" "$1" "$2"; sleep 0.3; xdotool mousedown 1; sleep 0.15; xdotool mouseup 1; sleep 0.8; }
click 300 180
shot names-files-selected
click 1205 765
shot names-files-icons
click 1231 765
shot names-files-columns
click 1179 765
xdotool windowsize "$wid" 700 450
sleep 1.5
shot names-files-700
xdotool key --clearmodifiers ctrl+3
sleep 1.5
shot names-analysis-700
kill -TERM "$pid"
wait "$pid" || true
echo "long names window run finished; screenshots in $out"
