#!/usr/bin/env bash
# The thumbnail pool (four workers, as the Icons view runs it) against
# ImageMagick making the same 256 × 256 thumbnails four at a time, on
# photos of 4000 × 3000 made once by ImageMagick: COUNT JPEGs and PNGCOUNT
# (default 24) PNGs. Both sides are whole processes on the same files, in
# alternating rounds (RUNS, default 3), median and spread:
#   - ours: bench_preview_thumbs over all the files, under /usr/bin/time
#     (wall, processor time, peak resident memory of the one process);
#   - theirs: `xargs -P 4` of `convert -limit thread 1 … -thumbnail 256x256`,
#     with the shrink-on-load hint `-define jpeg:size=512x512` for JPEGs (as
#     our JPEG decoder shrinks while decoding); wall and processor time of
#     the whole batch, and the largest peak of one convert process (four run
#     at once, so their sum at a moment is up to four times that).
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
  our_wall=() our_cpu=() our_peak=() their_wall=() their_cpu=() their_peak=()
  for ((r = 0; r < runs; r++)); do
    /usr/bin/time -f "%e %U %S %M" -o "$stamp" "$build/bench_preview_thumbs" "${files[@]}" > "$work/ours.txt"
    read -r w u s m < "$stamp"
    our_wall+=("$w") our_cpu+=("$(awk -v u="$u" -v s="$s" 'BEGIN{print u+s}')") our_peak+=("$m")
    rm -f "$work/out"/*.peak
    /usr/bin/time -f "%e %U %S" -o "$stamp" bash -c 'printf "%s\n" "${@:3}" | xargs -P 4 -I{} sh -c \
      "/usr/bin/time -f %M -o \"\$2/\$(basename \"\$1\").peak\" convert -limit thread 1 $1 \"\$1\" -thumbnail 256x256 \"\$2/\$(basename \"\$1\").png\"" _ {} "$2"' \
      _ "$hint" "$work/out" "${files[@]}"
    read -r w u s < "$stamp"
    their_wall+=("$w") their_cpu+=("$(awk -v u="$u" -v s="$s" 'BEGIN{print u+s}')")
    their_peak+=("$(cat "$work/out"/*.peak | sort -n | tail -n 1)")
  done
  read -r ready <<<"$(cut -d' ' -f2 "$work/ours.txt")"
  echo "$kind: ${#files[@]} pictures of 4000 × 3000 ($ready thumbnails ready)"
  printf '  %-34s %20s %20s %22s\n' "" "wall s" "cpu s" "peak MiB"
  row() {
    local label=$1 wall=$2 cpu=$3 peak=$4
    read -r wm ws <<<"$(bench_median $wall)"
    read -r cm cs <<<"$(bench_median $cpu)"
    read -r pm ps <<<"$(bench_median $peak)"
    awk -v n="$label" -v wm="$wm" -v ws="$ws" -v cm="$cm" -v cs="$cs" -v pm="$pm" -v ps="$ps" \
      'BEGIN{ split(ps, r, "–"); printf "  %-34s %6.2f (%s) %6.2f (%s) %6.0f (%.0f–%.0f)\n", n, wm, ws, cm, cs, pm/1024, r[1]/1024, r[2]/1024 }'
  }
  row "thumbnail pool, one process" "${our_wall[*]}" "${our_cpu[*]}" "${our_peak[*]}"
  row "convert ×4 (peak: largest one)" "${their_wall[*]}" "${their_cpu[*]}" "${their_peak[*]}"
  read -r ours_peak _ <<<"$(bench_median ${our_peak[*]})"
  read -r theirs_peak _ <<<"$(bench_median ${their_peak[*]})"
  read -r ow _ <<<"$(bench_median ${our_wall[*]})"
  read -r tw _ <<<"$(bench_median ${their_wall[*]})"
  awk -v a="$ow" -v b="$tw" -v p="$ours_peak" -v q="$theirs_peak" \
    'BEGIN{ printf "  ratio (pool / convert): wall %.2fx, peak %.2fx of one convert\n", a/b, p/q }'
done
