#!/usr/bin/env bash
# The map's measured run: bench_mapui in a window under Xvfb with Mesa's
# software OpenGL, on the GPU tile renderer and on the CPU raster, for both
# tile styles, with a screenshot of each. The four configurations run in
# ROUNDS (default 3) alternating rounds, so a busy moment reaches each alike;
# each configuration's frame times (mean, p95, max) are given as the median
# with the spread over the rounds, and the screenshots are the first round's.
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
# run NAME RENDERER FILES STYLE SCENARIO [SHOT]: one run, with its screenshot
# unless SHOT is "no".
run() {
  local name=$1 renderer=$2 shot=${6:-yes}
  if [ "$renderer" = cpu ]; then export VORNIK_CPU_TREEMAP=1; else unset VORNIK_CPU_TREEMAP; fi
  VORNIK_PROFILE=1 "$program" "$3" "$4" 3 "$5" >"$out/$name.txt" 2>"$out/$name.err" &
  local pid=$!
  # The screenshot is taken while the window holds the whole map.
  for _ in $(seq 1 1200); do
    grep -q "hold" "$out/$name.err" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$shot" != no ]; then
    sleep 1
    import -window root "$out/$name.png" 2>/dev/null || true
  fi
  wait "$pid"
  echo "== $name"; cat "$out/$name.txt"
}
rounds=${ROUNDS:-3}
for ((r = 1; r <= rounds; r++)); do
  for renderer in gpu cpu; do
    for style in modern classic; do
      run "$renderer-$style" "$renderer" "$files" "$style" zoom "$([ "$r" = 1 ] && echo yes || echo no)"
      cp "$out/$renderer-$style.txt" "$out/$renderer-$style.round$r.txt"
    done
  done
done
# median FILE...: "median (lowest–highest)" of the numbers, one a line.
median() {
  sort -g | awk '{v[NR]=$1} END{ m = NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
    printf "%.2f (%.2f–%.2f)", m, v[1], v[NR] }'
}
echo "== frame times, median (spread) of $rounds alternating rounds; load $(cut -d' ' -f1-3 /proc/loadavg)"
for renderer in gpu cpu; do
  for style in modern classic; do
    for what in $(sed -n 's/^\([a-z ]*\): [0-9]* frames,.*/\1/p' "$out/$renderer-$style.round1.txt" | tr ' ' '_'); do
      label=${what//_/ }
      lines=$(cat "$out/$renderer-$style".round*.txt | grep "^$label: [0-9]* frames,")
      printf '%-13s %-12s mean %s ms, p95 %s ms, max %s ms\n' "$renderer-$style" "$label" \
        "$(sed -n 's/.* mean \([0-9.]*\) ms.*/\1/p' <<<"$lines" | median)" \
        "$(sed -n 's/.* p95 \([0-9.]*\) ms.*/\1/p' <<<"$lines" | median)" \
        "$(sed -n 's/.* max \([0-9.]*\) ms.*/\1/p' <<<"$lines" | median)"
    done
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
