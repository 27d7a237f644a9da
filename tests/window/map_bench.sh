#!/usr/bin/env bash
# The map's measured run: bench_mapui in a window under Xvfb with Mesa's
# software OpenGL, on the GPU tile renderer and on the CPU raster, for both
# tile styles, with a screenshot of each.
#
#   tests/window/map_bench.sh BENCH_PROGRAM OUTPUT_FOLDER [FILES]
#
# With MAPBENCH_BAD=1 the bad input follows, on both renderers in the
# Classic style: the window resized every frame for 5 s, a zoom far past the
# deepest level, and the wheel zoom over a tree of MAPBENCH_BIG files
# (20,000,000 unless set). Each of those runs lists what it wrote to the
# error stream.
#
# With MAPBENCH_COLD=1 Mesa's shader cache is off, as on a machine's first
# run: every shader variant the driver needs is compiled when first met,
# which is what the largest frame times show.
#
# Without Xvfb it skips (exit 77), under CI=true it fails (tests/support/skip.sh).
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"
program=${1:?bench_mapui}
out=${2:?output folder}
files=${3:-1000000}
if [ "${MAPBENCH_INNER:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || skip "xvfb-run is missing"
  mkdir -p "$out"
  MAPBENCH_INNER=1 exec xvfb-run -a -n $((99 + RANDOM % 400)) -s "-screen 0 1400x900x24 -nolisten tcp" \
    "$0" "$program" "$out" "$files"
fi
data=$(mktemp -d /tmp/quill-mapbench-XXXXXX)
trap 'rm -rf "$data"' EXIT
export APPDATA="$data"
if [ "${MAPBENCH_COLD:-}" = 1 ]; then export MESA_SHADER_CACHE_DISABLE=true; fi
# run NAME RENDERER FILES STYLE SCENARIO: one run with its screenshot.
run() {
  local name=$1 renderer=$2
  if [ "$renderer" = cpu ]; then export VORNIK_CPU_TREEMAP=1; else unset VORNIK_CPU_TREEMAP; fi
  VORNIK_PROFILE=1 "$program" "$3" "$4" 3 "$5" >"$out/$name.txt" 2>"$out/$name.err" &
  local pid=$!
  # The screenshot is taken while the window holds the whole map.
  for _ in $(seq 1 1200); do
    grep -q "hold" "$out/$name.err" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  import -window root "$out/$name.png" 2>/dev/null || true
  wait "$pid"
  echo "== $name"; cat "$out/$name.txt"
}
for renderer in gpu cpu; do
  for style in modern classic; do
    run "$renderer-$style" "$renderer" "$files" "$style" zoom
  done
done
if [ "${MAPBENCH_BAD:-}" = 1 ]; then
  for renderer in gpu cpu; do
    run "$renderer-resize" "$renderer" "$files" classic resize
    run "$renderer-deep" "$renderer" "$files" classic deep
    run "$renderer-big" "$renderer" "${MAPBENCH_BIG:-20000000}" classic zoom
  done
  for name in gpu-resize gpu-deep gpu-big cpu-resize cpu-deep cpu-big; do
    extra=$(grep -v '^hold$' "$out/$name.err" || true)
    echo "$name error stream: ${extra:-nothing}"
  done
fi
