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
# Sets stamp to a scratch file for /usr/bin/time -o, removed on exit.
bench_stamp() {
  stamp=$(mktemp)
  trap 'rm -f "$stamp"' EXIT
}

# bench_less A B
# Succeeds when the number A is less than the number B (times in seconds).
bench_less() {
  awk -v a="$1" -v b="$2" 'BEGIN{exit !(a<b)}'
}

# bench_best_time LABEL OUT COMMAND...
# Runs COMMAND $runs times, each time into OUT emptied and made afresh after
# a sync, prints the best wall time and keeps it in took[LABEL] (the script
# declares `declare -A took`). A failing run stops the script.
bench_best_time() {
  local label=$1 out=$2 best="" t i; shift 2
  for ((i = 0; i < runs; i++)); do
    rm -rf "$out" && mkdir -p "$out"
    sync
    /usr/bin/time -f "%e" -o "$work/stamp" "$@" >/dev/null || { echo "$me: $label failed" >&2; exit 1; }
    t=$(cat "$work/stamp")
    if [ -z "$best" ] || bench_less "$t" "$best"; then best=$t; fi
  done
  took[$label]=$best
  printf '%-26s %8.2f s\n' "$label" "$best"
}

# bench_alternate OUT
# Runs every command added with `add` in $runs rounds, the commands one
# after another within a round so that load changes reach each alike, each
# a whole process under /usr/bin/time. Keeps per command (by index) the wall
# seconds in walls[i] and the processor seconds (user + system, children
# included) in cpus[i], as lists separated by spaces; the standard output of
# the last round goes to OUT.i.txt. A failing run stops the script. Each
# command is split again on spaces, without expanding file name patterns.
# shellcheck disable=SC2034  # the arrays are for the sourcing script
walls=() cpus=()
bench_alternate() {
  local out=$1 r i t
  local -
  set -f
  [ -n "${stamp:-}" ] || bench_stamp
  for ((r = 0; r < runs; r++)); do
    for i in "${!names[@]}"; do
      # shellcheck disable=SC2086
      /usr/bin/time -f "%e %U %S" -o "$stamp" ${commands[$i]} >"$out.$i.txt" 2>/dev/null || {
        echo "$me: '${commands[$i]}' failed" >&2; exit 1; }
      read -r -a t < "$stamp"
      walls[$i]="${walls[$i]:-} ${t[0]}"
      cpus[$i]="${cpus[$i]:-} $(awk -v u="${t[1]}" -v s="${t[2]}" 'BEGIN{print u+s}')"
    done
  done
}

# bench_median LIST...
# The median of the numbers, then their spread as "min–max".
bench_median() {
  printf '%s\n' $* | sort -g | awk '{v[NR]=$1} END{m = NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2;
    printf "%.3f %.3f–%.3f\n", m, v[1], v[NR]}'
}
