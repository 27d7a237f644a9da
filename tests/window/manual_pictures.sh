#!/usr/bin/env bash
# Takes the manual's pictures again from the real program: runs the window
# shot programs under a virtual display with fixed locale, time zone and
# generated sample trees, picks the shots the manual shows, names them as
# the pages refer to them and shrinks them with optipng.
#   manual_pictures.sh OUTPUT_FOLDER [BUILD_FOLDER]
# With CHECK_AGAINST=FOLDER set, the new pictures must have the same names
# and pixel sizes as the ones in FOLDER (the committed docs/src/images).
set -euo pipefail
out=$(realpath -m "${1:?the folder for the pictures}")
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${2:-$here/../../build}")
[[ -z ${CHECK_AGAINST:-} ]] || CHECK_AGAINST=$(realpath "$CHECK_AGAINST")
export LC_ALL=C.UTF-8 TZ=UTC
command -v optipng >/dev/null || { echo "optipng is not installed" >&2; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
# The programs start in an empty folder of their own, so that no folder of
# the machine that takes the pictures shows in them.
cd "$work"

# picture name <- shot program : the shot it saves
pictures=(
  "main-window analysis analysis-1280x820"
  "scanning analysis analysis-scanning"
  "drive-picker analysis analysis-drive-picker-1280x820"
  "treemap filter colour-age"
  "sunburst sunburst sunburst-type"
  "filter-highlight filter filter-highlight"
  "filter-only filter filter-only"
  "duplicates side_tab side-duplicates"
  "sequences side_tab side-sequences"
  "settings-treemap settings_window settings-treemap-modern"
  "file-browser browser browser-list"
  "file-browser-icons browser browser-icons"
  "file-browser-columns browser browser-columns"
  "file-manager file_list files-list-details"
  "file-manager-icons file_list files-list-icons"
  "file-manager-columns file_list files-list-columns"
  "file-manager-compare compare compare-results"
  "file-manager-computer sidebar sidebar-this-pc"
  "file-manager-connect remote remote-connect-server"
  "file-manager-player player player-wipe"
  "remote-transfers transfers transfers-running"
  "admin-prompt manual admin-question"
  "context-menu manual item-menu"
  "custom-filter manual custom-menu"
  "file-manager-batch-rename manual batch-rename"
  "file-manager-dock manual files-dock"
  "remote-workspace manual remote-workspace"
  "remote-compare manual remote-compare"
  "remote-recent manual remote-recent"
)

declare -A ran=()
for entry in "${pictures[@]}"; do
  read -r name program shot <<<"$entry"
  if [[ -z ${ran[$program]:-} ]]; then
    bin=$(find "$build/tests/window" -maxdepth 1 -type f -name "${program}_shots" | head -1)
    [[ -n $bin ]] || { echo "${program}_shots is not built in $build" >&2; exit 1; }
    "$here/${program}_shots.sh" "$bin" "$work/$program" >/dev/null
    ran[$program]=1
  fi
  src=$(find "$work/$program" -name "$shot.png" | head -1)
  [[ -s $src ]] || { echo "$program did not save $shot.png" >&2; exit 1; }
  cp "$src" "$out/$name.png"
done
optipng -quiet -o2 -strip all "$out"/*.png

# The width and height of a PNG, from its header.
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$1"; }
if [[ -n ${CHECK_AGAINST:-} ]]; then
  diff <(cd "$CHECK_AGAINST" && ls *.png) <(cd "$out" && ls *.png) || { echo "the pictures' names differ" >&2; exit 1; }
  for f in "$out"/*.png; do
    want=$(png_size "$CHECK_AGAINST/$(basename "$f")")
    got=$(png_size "$f")
    [[ $want == "$got" ]] || { echo "$(basename "$f") is $got, not $want" >&2; exit 1; }
  done
fi
for f in "$out"/*.png; do echo "$(basename "$f") $(png_size "$f")"; done
