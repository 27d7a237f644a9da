# shellcheck shell=bash
# Set-up shared by the benchmark scripts under bench/. Each script sets
# `set -euo pipefail` and sources this file first:
#
#   . "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
#
# Error messages start with $me, the script's file name unless the script
# sets another after sourcing this file.

# The checkout's top folder.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
me=$(basename "$0")

# bench_folders NAME [BUILD_DIR [WORK_DIR]]
# Sets build (BUILD_DIR, else $QUILL_BUILD, else build/), work (WORK_DIR,
# else ${TMPDIR:-/tmp}/quill-NAME-bench), tree ($work/tree) and runs ($RUNS,
# else 3).
# shellcheck disable=SC2034  # the variables are for the sourcing script
bench_folders() {
  build=$(realpath -m "${2:-${QUILL_BUILD:-$top/build}}")
  work=$(realpath -m "${3:-${TMPDIR:-/tmp}/quill-$1-bench}")
  tree=$work/tree
  runs=${RUNS:-3}
}

# bench_need_tools TOOL...
# Stops the script when one of the commands is not installed.
bench_need_tools() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "$me: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
  done
}

# bench_programs PROGRAM...
# Builds into $build those of the programs that are not there yet.
bench_programs() {
  local prog need=()
  for prog; do
    [ -x "$build/$prog" ] || need+=("$prog")
  done
  if [ ${#need[@]} -gt 0 ]; then
    QUILL_BUILD=$build "$top/scripts/build.sh" --target "${need[@]}"
  fi
}

# bench_tree MAKER [ARGUMENT...]
# Makes $tree with $build/MAKER $tree ARGUMENT... unless an earlier run
# already finished it; the tree is kept for later runs.
bench_tree() {
  if [ ! -f "$work/tree.done" ]; then
    rm -rf "$tree"
    mkdir -p "$work"
    "$build/$1" "$tree" "${@:2}"
    touch "$work/tree.done"
  fi
}

# The commands to time: add LABEL COMMAND... appends LABEL to names and the
# command line, as one string split again on spaces when run, to commands.
names=() commands=()
add() { names+=("$1"); shift; commands+=("$*"); }

# bench_stamp
# Sets stamp to a scratch file for the timer's -o, removed on exit.
bench_stamp() {
  stamp=$(mktemp)
  trap 'rm -f "$stamp"' EXIT
}

# bench_less A B
# Succeeds when the number A is less than the number B (times in seconds).
bench_less() {
  awk -v a="$1" -v b="$2" 'BEGIN{exit !(a<b)}'
}

# bench_alternate OUT
# Runs every command added with `add` in $runs rounds, the commands one
# after another within a round so that load changes reach each alike, each
# a whole process under bench_time (/usr/bin/time's figures, to the
# microsecond rather than the hundredth). Keeps per command (by index) the wall
# seconds in walls[i] and the processor seconds (user + system, children
# included) in cpus[i], as lists separated by spaces; the standard output of
# the last round goes to OUT.i.txt, and the largest resident set of any of
# its rounds, in kB, to peaks[i]. A failing run stops the script. Each
# command is split again on spaces, without expanding file name patterns.
# A script that defines bench_before_each has it called before every run,
# with the command's index (to empty the folders a copy writes into).
# shellcheck disable=SC2034  # the arrays are for the sourcing script
walls=() cpus=() peaks=()
bench_alternate() {
  local out=$1 r i t
  local -
  set -f
  [ -n "${stamp:-}" ] || bench_stamp
  bench_programs bench_time
  for ((r = 0; r < runs; r++)); do
    for i in "${!names[@]}"; do
      if declare -F bench_before_each >/dev/null; then bench_before_each "$i"; fi
      # shellcheck disable=SC2086
      "$build/bench_time" -o "$stamp" ${commands[$i]} >"$out.$i.txt" 2>/dev/null || {
        echo "$me: '${commands[$i]}' failed" >&2; exit 1; }
      read -r -a t < "$stamp"
      walls[$i]="${walls[$i]:-} ${t[0]}"
      if ((t[3] > ${peaks[$i]:-0})); then peaks[$i]=${t[3]}; fi
      cpus[$i]="${cpus[$i]:-} $(awk -v u="${t[1]}" -v s="${t[2]}" 'BEGIN{print u+s}')"
    done
  done
}

# bench_table: a line per command added with `add` after bench_alternate:
# its name, the median wall seconds with their spread, the median processor
# seconds with their spread; then the ratio of its median wall time to that
# of the command at index $1 (default 0), when one is given.
bench_table() {
  local against=${1:-} i wm ws cm cs base=""
  if [ -n "$against" ]; then read -r base _ <<<"$(bench_median ${walls[$against]})"; fi
  printf '%-40s %9s %15s %9s %15s %8s\n' "command" "wall s" "spread" "cpu s" "spread" "ratio"
  for i in "${!names[@]}"; do
    read -r wm ws <<<"$(bench_median ${walls[$i]})"
    read -r cm cs <<<"$(bench_median ${cpus[$i]})"
    awk -v n="${names[$i]}" -v wm="$wm" -v ws="$ws" -v cm="$cm" -v cs="$cs" -v b="$base" \
      'BEGIN{ printf "%-40s %9.3f %15s %9.2f %15s %8s\n", n, wm, ws, cm, cs, (b > 0 ? sprintf("%.2fx", wm / b) : "") }'
  done
}

# bench_median LIST...
# The median of the numbers, then their spread as "min–max".
bench_median() {
  printf '%s\n' $* | sort -g | awk '{v[NR]=$1} END{m = NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2;
    printf "%.3f %.3f–%.3f\n", m, v[1], v[NR]}'
}
