#!/usr/bin/env bash
# Takes the manual's pictures again from the real program: runs the window
# shot programs under a virtual display with fixed locale, time zone and
# generated sample trees, picks the shots the manual shows, names them as
# the pages refer to them and shrinks them with optipng.
#   manual_pictures.sh OUTPUT_FOLDER [BUILD_FOLDER [COMMITTED_FOLDER]]
# With a COMMITTED_FOLDER (or CHECK_AGAINST=FOLDER set), the new pictures
# must have the same names and pixel sizes as the ones in FOLDER (the
# committed docs/src/images), and the text read off each whole-window
# picture by OCR must hold the title of the window or workspace it shows.
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"
out=$(realpath -m "${1:?the folder for the pictures}")
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${2:-$here/../../build}")
CHECK_AGAINST=${3:-${CHECK_AGAINST:-}}
[[ -z $CHECK_AGAINST ]] || CHECK_AGAINST=$(realpath "$CHECK_AGAINST")
export LC_ALL=C.UTF-8 TZ=UTC
command -v optipng >/dev/null || skip "optipng is not installed"
if [[ -n $CHECK_AGAINST ]]; then
  command -v tesseract >/dev/null || skip "tesseract is not installed"
  command -v convert >/dev/null || skip "ImageMagick is not installed"
fi
# The pictures show the folders of a user, Alex: each program makes its
# samples in /home/alex, and starts there. That folder is made in a mount
# namespace of this script's own, where a folder of the script's own stands
# over /home, so nothing of the machine's /home is touched or shown; the
# machine's own folders under /home stay reachable through links, in case
# the build is there.
if [[ -z ${QUILL_PICTURES_NAMESPACE:-} ]]; then
  if [[ $(id -u) == 0 ]]; then ns=(unshare --mount --propagation private)
  else ns=(unshare --user --map-root-user --mount --propagation private); fi
  "${ns[@]}" true 2>/dev/null || skip "a mount namespace can't be made here (${ns[*]})"
  QUILL_PICTURES_NAMESPACE=1 exec "${ns[@]}" bash "$0" "$out" "$build" ${CHECK_AGAINST:+"$CHECK_AGAINST"}
fi
work=$(mktemp -d)
# The machine's /home, seen read-only here; only ever unmounted and
# removed when empty, never emptied.
machine_home=$(mktemp -d)
trap 'umount "$machine_home" 2>/dev/null; rmdir "$machine_home"; rm -rf "$work"' EXIT
mkdir -p "$out" "$work/home"
mount --bind /home "$machine_home"
mount -o remount,bind,ro "$machine_home"
mount --bind "$work/home" /home
for kept in "$machine_home"/*; do
  if [[ -e $kept && $(basename "$kept") != alex ]]; then ln -s "$kept" "/home/$(basename "$kept")"; fi
done
# Alex's home is also the home the programs start with; what they keep
# there for themselves (caches) goes elsewhere, so the folder is empty.
export HOME=/home/alex QUILL_SHOTS_HOME=/home/alex XDG_CACHE_HOME=$work/cache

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
  "file-manager manual files-details"
  "file-manager-icons manual files-icons"
  "file-manager-columns manual files-columns"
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
  "start-page-drives analysis analysis-start-page"
  "map-zoomed analysis analysis-zoomed-1280x820"
  "file-browser-tree browser browser-tree"
  "file-types-highlight side_tab side-file-types"
  "show-kinds side_tab side-kinds"
  "sizes-range side_tab side-sizes"
  "duplicates-on-map side_tab side-duplicates-map"
  "sequence-filtered side_tab side-sequences-equal-names"
  "settings-advanced settings_window settings-advanced"
)

declare -A ran=()
for entry in "${pictures[@]}"; do
  read -r name program shot <<<"$entry"
  if [[ -z ${ran[$program]:-} ]]; then
    bin=$(find "$build/tests/window" -maxdepth 1 -type f -name "${program}_shots" | head -1)
    [[ -n $bin ]] || { echo "${program}_shots is not built in $build" >&2; exit 1; }
    # An empty /home/alex for each program, its first folder.
    rm -rf /home/alex && mkdir /home/alex && cd /home/alex
    "$here/${program}_shots.sh" "$bin" "$work/$program" >/dev/null
    ran[$program]=1
  fi
  src=$(find "$work/$program" -name "$shot.png" | head -1)
  [[ -s $src ]] || { echo "$program did not save $shot.png" >&2; exit 1; }
  cp "$src" "$out/$name.png"
done
# One optipng per picture, side by side.
printf '%s\0' "$out"/*.png | xargs -0 -n1 -P "$(nproc)" optipng -quiet -o2 -strip all

# The width and height of a PNG, from its header.
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$1"; }
if [[ -n $CHECK_AGAINST ]]; then
  diff <(cd "$CHECK_AGAINST" && ls *.png) <(cd "$out" && ls *.png) || { echo "the pictures' names differ" >&2; exit 1; }
  for f in "$out"/*.png; do
    want=$(png_size "$CHECK_AGAINST/$(basename "$f")")
    got=$(png_size "$f")
    [[ $want == "$got" ]] || { echo "$(basename "$f") is $got, not $want" >&2; exit 1; }
  done
  # What each whole-window picture must show, as OCR reads it: the title of
  # its window or workspace, and for the pictures of one view (the player,
  # the sunburst), which have none, that view's own labels. Phrases
  # are separated by "|"; each must be there.
  declare -A titles=(
    [main-window]="Storage Analysis" [scanning]="Storage Analysis|Scanning"
    [drive-picker]="Storage Analysis|Drives" [treemap]="Storage Analysis"
    [filter-highlight]="Storage Analysis" [filter-only]="Storage Analysis|Matching files only"
    [duplicates]="Storage Analysis|Duplicates" [sequences]="Storage Analysis|Sequences"
    [file-browser]="Storage Analysis" [file-browser-icons]="Storage Analysis"
    [file-browser-columns]="Storage Analysis"
    [sunburst]="Sunburst" [file-manager]="Files|My Project|Date modified"
    [file-manager-icons]="Files|My Project" [file-manager-columns]="Files|My Project"
    [file-manager-player]="Exposure"
    [file-manager-compare]="Compare Folders" [file-manager-computer]="This PC"
    [file-manager-connect]="Connect to Server" [file-manager-batch-rename]="Rename 6 Items"
    [file-manager-dock]="Files|Follow folder" [remote-workspace]="Remote|Sites"
    [remote-compare]="Compare Folders|Only right" [remote-transfers]="Transfers"
    [start-page-drives]="Storage Analysis|Drive" [map-zoomed]="Storage Analysis|project-7"
    [file-browser-tree]="Storage Analysis" [file-types-highlight]="Storage Analysis|File types"
    [show-kinds]="Storage Analysis|Video" [sizes-range]="Storage Analysis|Sizes"
    [duplicates-on-map]="Storage Analysis|Show only duplicates on the map"
    [sequence-filtered]="Storage Analysis|Sequences"
  )
  ocr=$work/ocr
  mkdir -p "$ocr"
  whole=()
  for f in "$out"/*.png; do
    name=$(basename "$f" .png)
    [[ $(png_size "$f") == "1280 820" ]] || continue
    [[ -n ${titles[$name]:-} ]] || { echo "$name.png: no title to look for" >&2; exit 1; }
    whole+=("$name")
  done
  # Light text on a dark window reads best as dark on light, twice as large.
  # Each picture is read by a tesseract of one thread, as many side by side
  # as there are cores.
  export out ocr OMP_THREAD_LIMIT=1
  printf '%s\0' "${whole[@]}" | xargs -0 -n1 -P "$(nproc)" sh -c \
    'convert "$out/$1.png" -colorspace Gray -negate -resize 200% "$ocr/$1.png" &&
     tesseract "$ocr/$1.png" "$ocr/$1" --psm 11 >/dev/null 2>&1' sh
  for name in "${whole[@]}"; do
    # Compared without white space, which OCR puts in and leaves out
    # around small punctuation ("budget. pdf").
    text=$(tr -d ' \n' <"$ocr/$name.txt")
    IFS='|' read -ra phrases <<<"${titles[$name]}"
    for phrase in "${phrases[@]}"; do
      grep -qiF -- "${phrase// /}" <<<"$text" ||
        { echo "$name.png: OCR does not read \"$phrase\": $(tr -s ' \n' ' ' <"$ocr/$name.txt")" >&2; exit 1; }
    done
    echo "$name.png reads ${titles[$name]}"
  done
fi
for f in "$out"/*.png; do echo "$(basename "$f") $(png_size "$f")"; done
