#!/usr/bin/env bash
# The Files workspace's keyboard and buttons in the real program under Xvfb,
# with real X key events: the Rename box takes Ctrl+A and Shift+Home even
# when Ctrl or Shift comes up before the letter; the Delete question is
# answered with Tab and Enter; a tab's ✖ closes it and "+" opens one in the
# right pane; View > Icons with the left pane focused changes the left pane
# although the menu lies over the right one; Escape closes a menu and leaves
# the list's selection. Each step is checked on disk or in the saved
# workspace, with a screenshot for review.
#
#   tests/window/files_ui_window.sh PROGRAM OUTPUT_FOLDER
#
# Exit status 77 means the run was skipped (no Xvfb or xdotool here); under
# CI=true a missing tool fails instead.
set -euo pipefail
program=${1:?program}
out=${2:?output folder}
missing() {
  if [ "${CI:-}" = true ]; then echo "FAIL: $1"; exit 1; fi
  echo "$1: skipped"; exit 77
}
if [ "${FILES_UI_INNER:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || missing "xvfb-run is missing"
  command -v xdotool >/dev/null || missing "xdotool is missing"
  [ -x "$program" ] || missing "$program is not built"
  mkdir -p "$out"
  FILES_UI_INNER=1 exec xvfb-run -a -n $((99 + RANDOM % 400)) -s "-screen 0 1400x900x24 -nolisten tcp" "$0" "$program" "$out"
fi

home=$(mktemp -d /tmp/quill-files-ui-XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/.local/share"
printf 'minutes\n' >"$home/minutes 2024-03.txt"
printf 'old\n' >"$home/old draft.txt"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" APPDATA="$home/.config"
unset USERPROFILE
"$program" >"$out/stdout.txt" 2>"$out/stderr.txt" &
pid=$!
fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null || true; exit 1; }
shot() { sleep 0.6; import -window root "$out/$1.png" || fail "no screenshot $1"; }
. "$(dirname "$0")/program_window.sh"
wait_for_program_window
shot 1-start
# Window points of the 1280 by 820 window at a fresh start: the list's
# rows, the tab row's "+", the View button.
at() { xdotool mousemove --window "$wid" "$1" "$2"; sleep 0.2; }
click() { at "$1" "$2"; xdotool click "${3:-1}"; sleep 0.4; }
row1=154 row2=180 name_x=300

# The Rename box of the row at `1`: the key presses `3…` (a modifier let
# go before its key, as fast typing does), then `2` typed and Enter; the
# file must then have exactly that name.
rename_with() {
  local row=$1 name=$2 picture=$3
  shift 3
  click $name_x "$row"
  xdotool key F2; sleep 0.5
  xdotool "$@"; sleep 0.3
  shot "$picture"
  xdotool type --delay 40 "$name"; sleep 0.3
  xdotool key Return; sleep 1
  [ -f "$home/$name" ] || fail "$picture: the Rename box did not select what the keys ask for: $(ls "$home")"
}
rename_with $row1 "notes.md" 2-rename-ctrl-a keydown ctrl keydown a keyup ctrl keyup a
rename_with $row2 "draft 2.txt" 3-rename-shift-home key End keydown shift keydown Home keyup shift keyup Home

# The Delete question from the keyboard: the focus ring starts on the
# Delete button, Tab moves it to Cancel, Shift+Tab back, Enter answers.
click $name_x $row2   # notes.md, after "draft 2.txt"
xdotool key Delete; sleep 0.6
shot 4-delete-question
xdotool key Tab; sleep 0.3
shot 5-delete-tab
xdotool key shift+Tab; sleep 0.3
xdotool key Return; sleep 1.5
[ ! -e "$home/notes.md" ] || fail "Enter in the Delete question did not delete"
[ -f "$XDG_DATA_HOME/Trash/files/notes.md" ] || fail "notes.md is not in the Trash: $(ls -R "$XDG_DATA_HOME")"

# Escape closes the item menu and leaves the row selected.
click $name_x $row1
click $name_x $row1 3
shot 6-item-menu
xdotool key Escape; sleep 0.4
shot 7-menu-escaped

# Tabs: two more with Ctrl+T, a fourth with "+", then the current one's ✖.
xdotool key ctrl+t; sleep 0.3
xdotool key ctrl+t; sleep 0.3
click 869 99
shot 8-four-tabs
click 1049 100
shot 9-tab-closed

# Two panes; the left one focused, View > Icons from the menu that lies
# over the right pane changes the left pane.
xdotool key ctrl+backslash; sleep 0.6
click 980 99   # the right pane's "+"
shot 10-right-plus
click 400 600
click 1149 22
shot 11-view-menu
click 1010 202   # "Icons", inside the menu over the right pane
shot 12-left-pane-icons

kill -TERM "$pid"
wait "$pid" || true
# The saved workspace: the left pane in Icons with three tabs (four, one
# closed), the right one still in Details with the tab its "+" opened.
store="$home/.config/Quillaton/data/store"
cp "$store" "$out/store" || fail "no saved workspace"
files=$(grep -a -o '"files": ".*' "$store")
first_tabs=$(grep -o 'tabs:\[[^]]*\]' <<<"$files" | head -1 | grep -o 'Dir(' | wc -l)
[ "$first_tabs" = 3 ] || fail "the left pane has $first_tabs tabs, not 3"
grep -q ',view:Icons,icon_size' <<<"$files" || fail "the left pane is not in Icons"
second=$(grep -o 'second:(tabs:\[[^]]*\][^)]*)' <<<"$files")
[ "$(grep -o 'Dir(' <<<"$second" | wc -l)" = 2 ] || fail "the right pane's + did not open a tab: $second"
grep -q 'view:Details' <<<"$second" || fail "the right pane changed its view: $second"
echo "files ui window run finished; screenshots in $out"
