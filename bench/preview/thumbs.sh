#!/usr/bin/env bash
# The thumbnail pool against ImageMagick making the same 256 × 256
# thumbnails, on photos of 4000 × 3000 made once by ImageMagick: COUNT JPEGs
# and PNGCOUNT (default 24) PNGs. Both sides are whole processes on the same
# files with the same work in flight and the same output, in alternating
# rounds (RUNS, default 3), median and spread:
#   - speed, four at a time: our pool with four workers (as the Icons view
#     runs it) in one process, against `xargs -P 4` of
#     `convert -limit thread 1 … -thumbnail 256x256`; wall and processor time
#     of each whole batch;
#   - memory, one at a time: our pool with one worker over the first
#     PEAKCOUNT (default 24) files, against one convert after another on the
#     same files; the peak resident memory of our process, and the largest
#     peak of the converts;
#   - the same output on both sides: the thumbnail's pixels in memory, not a
#     file, so convert writes raw RGBA to /dev/null instead of encoding
#     and writing a PNG;
#   - convert has the shrink-on-load hint `-define jpeg:size=512x512` for
#     JPEGs, as our JPEG decoder shrinks while decoding.
#   bench/preview/thumbs.sh [COUNT [BUILD_DIR [WORK_DIR]]]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
count=${1:-2000}
png_count=${PNGCOUNT:-24}
bench_folders preview "${2:-}" "${3:-}"
bench_need_tools convert xargs /usr/bin/time
bench_programs bench_preview_thumbs
mkdir -p "$work/photos" "$work/pngs" "$work/out"
[ -f "$work/seed.jpg" ] || convert -size 4000x3000 plasma:fractal -quality 90 "$work/seed.jpg"
have=$(find "$work/photos" -name '*.jpg' | wc -l)
for i in $(seq "$have" $((count - 1))); do
  convert "$work/seed.jpg" -modulate 100,100,$((i % 200)) "$work/photos/p$(printf %05d "$i").jpg"
done
have=$(find "$work/pngs" -name '*.png' | wc -l)
for i in $(seq "$have" $((png_count - 1))); do
  convert "$work/seed.jpg" -modulate 100,100,$((i * 8 % 200)) "$work/pngs/p$(printf %05d "$i").png"
done
runs=${RUNS:-3}
echo "$(nproc) cores, median (spread) of $runs alternating runs; load $(cut -d' ' -f1-3 /proc/loadavg)"
stamp=$(mktemp)
trap 'rm -f "$stamp"' EXIT
for kind in jpg png; do
  folder=$work/photos hint="-define jpeg:size=512x512"
  [ "$kind" = png ] && folder=$work/pngs hint=""
  mapfile -t files < <(find "$folder" -name "*.$kind" | sort | head -n "$count")
  peak_files=("${files[@]:0:${PEAKCOUNT:-24}}")
  our_wall=() our_cpu=() our_peak=() their_wall=() their_cpu=() their_peak=()
  for ((r = 0; r < runs; r++)); do
    /usr/bin/time -f "%e %U %S" -o "$stamp" "$build/bench_preview_thumbs" "${files[@]}" > "$work/ours.txt"
    read -r w u s < "$stamp"
    our_wall+=("$w") our_cpu+=("$(awk -v u="$u" -v s="$s" 'BEGIN{print u+s}')")
    /usr/bin/time -f "%e %U %S" -o "$stamp" bash -c 'printf "%s\n" "${@:2}" | xargs -P 4 -I{} \
      convert -limit thread 1 $1 {} -thumbnail 256x256 rgba:/dev/null' _ "$hint" "${files[@]}"
    read -r w u s < "$stamp"
    their_wall+=("$w") their_cpu+=("$(awk -v u="$u" -v s="$s" 'BEGIN{print u+s}')")
    THUMB_WORKERS=1 /usr/bin/time -f "%M" -o "$stamp" "$build/bench_preview_thumbs" "${peak_files[@]}" >/dev/null
    our_peak+=("$(tail -n 1 "$stamp")")
    largest=0
    for f in "${peak_files[@]}"; do
      # shellcheck disable=SC2086
      /usr/bin/time -f "%M" -o "$stamp" convert -limit thread 1 $hint "$f" -thumbnail 256x256 rgba:/dev/null
      m=$(tail -n 1 "$stamp")
      if ((m > largest)); then largest=$m; fi
    done
    their_peak+=("$largest")
  done
  read -r ready <<<"$(cut -d' ' -f2 "$work/ours.txt")"
  echo "$kind: ${#files[@]} pictures of 4000 × 3000 ($ready thumbnails ready)"
  printf '  %-34s %20s %20s %22s\n' "" "wall s, 4 at once" "cpu s, 4 at once" "peak MiB, 1 at once"
  row() {
    local label=$1 wall=$2 cpu=$3 peak=$4
    read -r wm ws <<<"$(bench_median $wall)"
    read -r cm cs <<<"$(bench_median $cpu)"
    read -r pm ps <<<"$(bench_median $peak)"
    awk -v n="$label" -v wm="$wm" -v ws="$ws" -v cm="$cm" -v cs="$cs" -v pm="$pm" -v ps="$ps" \
      'BEGIN{ split(ps, r, "–"); printf "  %-34s %6.2f (%s) %6.2f (%s) %6.0f (%.0f–%.0f)\n", n, wm, ws, cm, cs, pm/1024, r[1]/1024, r[2]/1024 }'
  }
  row "thumbnail pool" "${our_wall[*]}" "${our_cpu[*]}" "${our_peak[*]}"
  row "convert" "${their_wall[*]}" "${their_cpu[*]}" "${their_peak[*]}"
  read -r ours_peak _ <<<"$(bench_median ${our_peak[*]})"
  read -r theirs_peak _ <<<"$(bench_median ${their_peak[*]})"
  read -r ow _ <<<"$(bench_median ${our_wall[*]})"
  read -r tw _ <<<"$(bench_median ${their_wall[*]})"
  awk -v a="$ow" -v b="$tw" -v p="$ours_peak" -v q="$theirs_peak" \
    'BEGIN{ printf "  ratio (pool / convert): wall %.2fx, peak %.2fx\n", a/b, p/q }'
done
