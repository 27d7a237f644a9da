#!/usr/bin/env bash
# Start-up seen from outside: the real `quillaton` started on the
# benchmark's Xvfb (Mesa's software OpenGL) with a fresh data folder, so the
# Files start page shows, timed by bench_first_frame from just before its
# exec until the X server shows its window mapped and then its first
# complete frame (read back from the server; see bench/app/first_frame.cpp).
# Each round starts the window three ways, one after the other:
#   cold   the whole cache folder removed first: no kept font atlas and no
#          Mesa shader cache ($XDG_CACHE_HOME/mesa_shader_cache), as on a
#          first start after installing;
#   fresh  only the kept font atlas removed: the atlas is built with
#          FreeType and kept, while Mesa's shader cache (filled by the cold
#          run) is warm, so this compares our own fresh-atlas path alone;
#   kept   both kept: the atlas is read back and Mesa's shaders come from
#          its cache, as on every later start.
# fontconfig's cache is the system's and warm in all three. Beside them, in the same
# rounds: `quillaton --help` and `quillaton --cli` on an empty folder, whole
# processes timed by bench_time (to the microsecond). Each figure is the median and the spread
# (lowest to highest) of RUNS rounds.
#
# With BEFORE=OTHER_BUILD_DIR the program of that build runs in the same
# rounds, alternating with this one, so both sets of figures come from the
# same machine and load.
#
#   bench/app/startup.sh [BUILD_DIR]
#
# BUILD_DIR defaults to $QUILL_BUILD or build/; RUNS defaults to 7.
# Targets: first complete frame at most 300 ms with the kept atlas and at
# most 500 ms with a fresh one (the fresh row; the cold row is shown beside
# it, with no target of its own).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders startup "$@"
runs=${RUNS:-7}
bench_need_tools xvfb-run
if [ "${STARTUP_INNER:-}" != 1 ]; then
  bench_programs quillaton bench_first_frame bench_time
  # One X server for every run, so its start is in none of them.
  STARTUP_INNER=1 exec xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" "$0" "$build"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
empty=$scratch/empty-folder
mkdir -p "$empty"

labels=(after)
programs=("$build/quillaton")
if [ -n "${BEFORE:-}" ]; then
  labels+=(before)
  programs+=("$(realpath -m "$BEFORE")/quillaton")
  [ -x "${programs[1]}" ] || { echo "$me: ${programs[1]} is not built" >&2; exit 1; }
fi

# window LABEL PROGRAM KIND: one start; appends "mapped first" in ms to
# $scratch/LABEL.KIND.
window() {
  local data line cache=$scratch/$1-cache
  data=$(mktemp -d -p "$scratch")
  mkdir -p "$cache"
  case $3 in
    cold) rm -rf "$cache" && mkdir -p "$cache" ;;  # our atlas and Mesa's shader cache
    fresh) rm -rf "$cache/quillaton" ;;              # our atlas alone
  esac
  line=$(APPDATA=$data XDG_CACHE_HOME=$cache "$build/bench_first_frame" --settle 1200 "$2") || {
    echo "$me: $2 didn't show its window" >&2; exit 1; }
  sed -n 's/^mapped \([0-9.]*\) ms, first complete frame \([0-9.]*\) ms.*/\1 \2/p' <<<"$line" >>"$scratch/$1.$3"
  rm -rf "$data"
}

# whole LABEL KIND COMMAND...: one whole process; appends its wall and CPU
# time in ms to $scratch/LABEL.KIND.
whole() {
  local label=$1 kind=$2 data
  shift 2
  data=$(mktemp -d -p "$scratch")
  APPDATA=$data XDG_CACHE_HOME=$scratch/$label-cache "$build/bench_time" -o "$scratch/time" "$@" >/dev/null 2>&1 || true
  awk '{printf "%.1f %.1f\n", $1*1000, ($2+$3)*1000}' "$scratch/time" >>"$scratch/$label.$kind"
  rm -rf "$data"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for i in "${!labels[@]}"; do window "${labels[$i]}" "${programs[$i]}" kept; done  # fills each kept cache
for i in "${!labels[@]}"; do : >"$scratch/${labels[$i]}.kept"; done
for ((r = 0; r < runs; r++)); do
  for i in "${!labels[@]}"; do
    window "${labels[$i]}" "${programs[$i]}" cold
    window "${labels[$i]}" "${programs[$i]}" fresh
    window "${labels[$i]}" "${programs[$i]}" kept
    whole "${labels[$i]}" help "${programs[$i]}" --help
    whole "${labels[$i]}" cli "${programs[$i]}" --cli "$empty"
  done
done

# stats FILE COLUMN: "median (lowest-highest)" of a column.
stats() {
  sort -n -k"$2","$2" "$1" | awk -v c="$2" '{v[NR]=$c} END{
    m = NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
    printf "%6.0f (%4.0f-%4.0f)", m, v[1], v[NR] }'
}
echo "Start-up seen from outside, $runs alternating rounds ($(nproc) cores, load $load_before at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end); ms, median (spread)"
printf '%-8s %-30s %18s %18s\n' "build" "start" "window mapped" "first complete"
for label in "${labels[@]}"; do
  printf '%-8s %-30s %s %s\n' "$label" "window, cold (no caches)" "$(stats "$scratch/$label.cold" 1)" "$(stats "$scratch/$label.cold" 2)"
  printf '%-8s %-30s %s %s\n' "$label" "window, fresh atlas (built)" "$(stats "$scratch/$label.fresh" 1)" "$(stats "$scratch/$label.fresh" 2)"
  printf '%-8s %-30s %s %s\n' "$label" "window, kept atlas" "$(stats "$scratch/$label.kept" 1)" "$(stats "$scratch/$label.kept" 2)"
done
printf '%-8s %-30s %18s %18s\n' "build" "whole process" "wall" "CPU"
for label in "${labels[@]}"; do
  printf '%-8s %-30s %s %s\n' "$label" "--help" "$(stats "$scratch/$label.help" 1)" "$(stats "$scratch/$label.help" 2)"
  printf '%-8s %-30s %s %s\n' "$label" "--cli on an empty folder" "$(stats "$scratch/$label.cli" 1)" "$(stats "$scratch/$label.cli" 2)"
done
for kind in kept fresh; do
  target=$([ $kind = kept ] && echo 300 || echo 500)
  sort -n -k2,2 "$scratch/after.$kind" | awk -v k="$kind" -v t="$target" '{v[NR]=$2} END{
    m = NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
    printf "%s atlas: median first complete frame %.0f ms (target at most %d ms): %s\n", k, m, t, (m <= t ? "met" : "MISSED") }'
done
# quillaton runs the console report and the help line itself and hands any
# other command line to the window's program beside it, where there is one.
window_libraries() {
  local beside
  beside=$(dirname "$1")/quillaton-window
  if [ -x "$beside" ]; then ldd "$beside" | wc -l; else ldd "$1" | wc -l; fi
}
libraries() { echo "$(ldd "$1" | wc -l) for the console report, $(window_libraries "$1") for the window"; }
echo "libraries loaded before main: $(libraries "$build/quillaton")$([ -n "${BEFORE:-}" ] && echo " (before: $(libraries "${programs[1]}"))")"
