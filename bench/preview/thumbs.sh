#!/usr/bin/env bash
# Times the thumbnail pool (four workers) against ImageMagick making the
# same 256 × 256 thumbnails four at a time, on COUNT photos of 4000 × 3000
# (JPEG, made once by ImageMagick):
#   bench/preview/thumbs.sh [COUNT [BUILD_DIR [WORK_DIR]]]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
count=${1:-2000}
bench_folders preview "${2:-}" "${3:-}"
bench_need_tools convert xargs
bench_programs bench_preview_thumbs
mkdir -p "$work/photos" "$work/out"
have=$(find "$work/photos" -name '*.jpg' | wc -l)
if [ "$have" -lt "$count" ]; then
  convert -size 4000x3000 plasma:fractal -quality 90 "$work/seed.jpg"
  for i in $(seq "$have" $((count - 1))); do
    convert "$work/seed.jpg" -modulate 100,100,$((i % 200)) "$work/photos/p$(printf %05d "$i").jpg"
  done
fi
mapfile -t photos < <(find "$work/photos" -name '*.jpg' | sort | head -n "$count")
ours=$("$build/bench_preview_thumbs" "${photos[@]}")
start=$(date +%s.%N)
printf '%s\n' "${photos[@]}" | xargs -P 4 -I{} sh -c 'convert -limit thread 1 "$1" -thumbnail 256x256 "$2/$(basename "$1" .jpg).png"' _ {} "$work/out"
theirs=$(echo "$(date +%s.%N) - $start" | bc)
set -- $ours
echo "photos: ${#photos[@]}"
echo "thumbnail pool: $1 s ($2 ready), peak RSS $(( $3 / 1024 )) MiB"
echo "convert -thumbnail (4 at a time): $theirs s"
echo "ratio (pool / convert): $(echo "scale=3; $1 / $theirs" | bc)"
