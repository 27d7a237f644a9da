#!/usr/bin/env bash
# Saves PNGs of the help window on the fixture book's showcase page and of
# the About window into OUTPUT_FOLDER; checks that a clicked https link
# reaches the desktop's handler of web addresses (a recorder set up here for
# xdg-open) while a file:// link does not, and that "Copy details" put the
# details line on the X clipboard.
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"
program=${1:?the help_shots program}
out=${2:-shots}
mkdir -p "$out"
command -v xclip >/dev/null || skip "xclip is not installed"
command -v xdg-open >/dev/null || skip "xdg-open is not installed"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A desktop entry that writes down the address it is started with, as the
# default for web addresses and for files.
mkdir -p "$work/data/applications" "$work/config"
cat >"$work/record.sh" <<REC
#!/bin/sh
printf '%s\n' "\$1" >> "$work/opened.txt"
REC
chmod +x "$work/record.sh"
cat >"$work/data/applications/recorder.desktop" <<DESK
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$work/record.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/file;text/plain;
DESK
cat >"$work/config/mimeapps.list" <<MIME
[Default Applications]
x-scheme-handler/http=recorder.desktop
x-scheme-handler/https=recorder.desktop
x-scheme-handler/file=recorder.desktop
text/plain=recorder.desktop
MIME
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_DATA_DIRS="$work/data:/usr/share"
export APPDATA="$work/appdata" BROWSER="$work/record.sh"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
cat >"$work/run.sh" <<RUN
#!/usr/bin/env bash
set -euo pipefail
"$program" "$out" "$work/read" >"$work/log.txt" 2>&1 &
pid=\$!
for i in \$(seq 1 200); do grep -q '^copied:' "$work/log.txt" 2>/dev/null && break; sleep 0.1; done
xclip -o -selection clipboard >"$work/clipboard.txt" 2>/dev/null || true
touch "$work/read"
wait \$pid
RUN
chmod +x "$work/run.sh"
status=0
xvfb-run -a -s "-screen 0 1280x820x24" "$work/run.sh" || status=$?
cat "$work/log.txt"
[ "$status" -eq 0 ] || { echo "help_shots failed ($status)" >&2; exit 1; }
for f in help-page help-page-lower about; do
  test -s "$out/$f.png" || { echo "$f.png is missing" >&2; exit 1; }
done
# xdg-open runs the handler in the background: give it a moment.
for i in $(seq 1 50); do [ -s "$work/opened.txt" ] && break; sleep 0.1; done
echo "opened: $(cat "$work/opened.txt" 2>/dev/null || true)"
grep -qx 'https://example.org/quillaton-help' "$work/opened.txt" || { echo "the web link did not reach the desktop" >&2; exit 1; }
if grep -q 'file:' "$work/opened.txt"; then echo "the file link left the program" >&2; exit 1; fi
echo "clipboard: $(cat "$work/clipboard.txt")"
grep -q ' · administrator: yes$' "$work/clipboard.txt" || grep -q ' · administrator: no$' "$work/clipboard.txt" ||
  { echo "the details line is not on the clipboard" >&2; exit 1; }
if [ "$(id -u)" = 0 ]; then
  grep -q ' · administrator: yes$' "$work/clipboard.txt" || { echo "running as root, but not administrator" >&2; exit 1; }
fi
