#!/usr/bin/env bash
# The map's measured run: bench_mapui in a window under Xvfb with Mesa's
# software OpenGL, on the GPU tile renderer and on the CPU raster, for both
# tile styles, with a screenshot of each.
#
#   tests/window/map_bench.sh BENCH_PROGRAM OUTPUT_FOLDER [FILES]
#
# Exit status 77 means the run was skipped (no Xvfb here).
set -euo pipefail
program=${1:?bench_mapui}
out=${2:?output folder}
files=${3:-1000000}
if [ "${MAPBENCH_INNER:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: skipped"; exit 77; }
  mkdir -p "$out"
  MAPBENCH_INNER=1 exec xvfb-run -a -n $((99 + RANDOM % 400)) -s "-screen 0 1400x900x24 -nolisten tcp" \
    "$0" "$program" "$out" "$files"
fi
data=$(mktemp -d /tmp/quill-mapbench-XXXXXX)
trap 'rm -rf "$data"' EXIT
export APPDATA="$data"
for renderer in gpu cpu; do
  for style in modern classic; do
    name="$renderer-$style"
    if [ "$renderer" = cpu ]; then export VORNIK_CPU_TREEMAP=1; else unset VORNIK_CPU_TREEMAP; fi
    VORNIK_PROFILE=1 "$program" "$files" "$style" 3 >"$out/$name.txt" 2>"$out/$name.err" &
    pid=$!
    # The screenshot is taken while the window holds the whole map.
    for _ in $(seq 1 600); do
      grep -q "hold" "$out/$name.err" 2>/dev/null && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    sleep 1
    import -window root "$out/$name.png" 2>/dev/null || true
    wait "$pid"
    echo "== $name"; cat "$out/$name.txt"
  done
done
