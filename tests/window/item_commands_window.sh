#!/usr/bin/env bash
# Runs the real program on a small folder under a virtual X display and
# drives the item commands with xdotool: a click on the big file's tile,
# Ctrl+H (the SHA-256 window, its digest against sha256sum, Copy onto the
# clipboard), F2 and a typed name (the file renamed on disk), Ctrl+Z twice
# (the old name back, then nothing left to undo). Saves a picture of each.
#   item_commands_window.sh QUILLATON [OUTPUT_FOLDER]
set -euo pipefail
program=$(realpath "${1:?the quillaton program}")
out=$(realpath -m "${2:-shots}")
mkdir -p "$out"
for tool in import xdotool python3; do
  command -v "$tool" >/dev/null || { echo "item_commands_window.sh: $tool is missing" >&2; exit 1; }
done
export APPDATA=$(mktemp -d)
export XDG_DATA_HOME="$APPDATA/data"
trap 'rm -rf "$APPDATA"' EXIT
fixture="$APPDATA/fixture"
mkdir -p "$fixture"
# Fixed contents, so the windows lie where this script clicks.
python3 -c "import sys; open(sys.argv[1], 'wb').write(b'quarterly report\\n' * 176471)" "$fixture/report.final.pdf"
python3 -c "import sys; open(sys.argv[1], 'wb').write(b'note\\n' * 400)" "$fixture/notes.txt"
expected=$(sha256sum "$fixture/report.final.pdf" | cut -d' ' -f1)

xvfb-run -a -s "-screen 0 1280x820x24" bash -c '
  set -euo pipefail
  program=$1 out=$2 fixture=$3
  "$program" "$fixture" &
  pid=$!
  trap "kill $pid 2>/dev/null || true" EXIT
  sleep 3
  # The file fills the map: a click in it selects it.
  xdotool mousemove 475 600 click 1; sleep 0.5
  xdotool key ctrl+h; sleep 1.5
  import -window root "$out/items-sha256.png"
  xdotool mousemove 934 417 click 1; sleep 0.8
  python3 -c "import tkinter; r = tkinter.Tk(); r.withdraw(); print(r.clipboard_get())" > "$out/clipboard.txt"
  # Close the SHA-256 window, then rename.
  xdotool mousemove 947 364 click 1; sleep 0.3
  xdotool mousemove 475 600 click 1; sleep 0.3
  xdotool key F2; sleep 0.8
  import -window root "$out/items-rename.png"
  xdotool type --delay 30 "final-report"; sleep 0.3
  xdotool key Return; sleep 1.2
  test -e "$fixture/final-report.pdf" && echo renamed > "$out/renamed.txt"
  import -window root "$out/items-renamed.png"
  xdotool key ctrl+z; sleep 1.2
  test -e "$fixture/report.final.pdf" && echo back > "$out/undone.txt"
  import -window root "$out/items-undone.png"
  xdotool key ctrl+z; sleep 0.8
  import -window root "$out/items-nothing.png"
  kill $pid; wait $pid || true
' _ "$program" "$out" "$fixture"

for f in sha256 rename renamed undone nothing; do
  test -s "$out/items-$f.png" || { echo "items-$f.png is missing" >&2; exit 1; }
done
got=$(cat "$out/clipboard.txt")
[ "$got" = "$expected" ] || { echo "clipboard holds '$got', sha256sum gives '$expected'" >&2; exit 1; }
test -s "$out/renamed.txt" || { echo "F2 and a typed name didn't rename the file" >&2; exit 1; }
test -s "$out/undone.txt" || { echo "Ctrl+Z didn't put the old name back" >&2; exit 1; }
test -e "$fixture/report.final.pdf" && ! test -e "$fixture/final-report.pdf"
echo "item commands: digest $got; renamed and undone"
