#!/usr/bin/env bash
# Frames into the player's cache against ffmpeg decoding the same frames on
# all cores, for 10-bit DPX and half-float EXR frames of 2048 × 1080 made
# once by the benchmark program. Every side is a whole process under
# /usr/bin/time, in alternating rounds (RUNS, default 5), with the median and
# spread of wall and processor time (user + system) per frame:
#   - "player, all in memory": opens the sequence until every frame is held;
#     its memory is fresh for each frame, as it must be with all kept;
#   - "player, cache of 16": plays through with room for 16 frames, every
#     frame read once into the buffers of frames let go (the player's own
#     steady state, and the like of ffmpeg, which keeps none);
#   - "ffmpeg decode": decodes only, to its planar 10-bit (or half) layout:
#     the same work as the player's for DPX, which keeps a 10-bit scan's
#     words as the file holds them and makes display pixels at upload;
#   - "ffmpeg to rgba64le": decodes and converts to 16-bit RGBA, 8 bytes a
#     pixel as our half-float RGBA: the same work as the player's for EXR.
# Each row's processor time is given against both ffmpeg rows, and the
# bytes the cache holds for a frame against a frame file's size.
# Then the real window playing 48 cached frames for ten seconds at 24 fps,
# and the Google Benchmark of the per-slot work over 1,000,000 slots:
#   bench/player/run.sh [COUNT [BUILD_DIR [WORK_DIR]]]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
count=${1:-200}
bench_folders player "${2:-}" "${3:-}"
runs=${RUNS:-5}
bench_need_tools ffmpeg bc xvfb-run /usr/bin/time
bench_programs bench_player bench_player_walk bench_player_playback
if [ ! -f "$work/frames-$count.done" ]; then
  rm -rf "$work/frames"
  "$build/bench_player" make "$work/frames" "$count"
  touch "$work/frames-$count.done"
fi
echo "$(nproc) cores, median (spread) of $runs alternating runs; load $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in dpx exr; do
  # One warm read of the files first, so every side starts from the page cache.
  cat "$work/frames/$kind"/* > /dev/null
  names=() commands=() walls=() cpus=()
  add "player, all in memory" "$build/bench_player" open "$work/frames/$kind" "$kind"
  add "player, cache of 16" "$build/bench_player" play "$work/frames/$kind" "$kind" 16
  add "ffmpeg decode" ffmpeg -v error -threads 0 -i "$work/frames/$kind/%04d.$kind" -f null -
  add "ffmpeg to rgba64le" ffmpeg -v error -threads 0 -i "$work/frames/$kind/%04d.$kind" -pix_fmt rgba64le -f null -
  bench_alternate "$work/$kind"
  set -- $(cat "$work/$kind.0.txt")
  file_bytes=$(stat -c %s "$(find "$work/frames/$kind" -name "*.$kind" | sort | head -n 1)")
  awk -v k="$kind" -v n="$3" -v bad="$4" -v rss="$2" -v held="$5" -v file="$file_bytes" 'BEGIN{
    printf "%s: %d frames (%d failed), peak RSS all in memory %d MiB; held a frame %.2f MiB for a %.2f MiB file (%.2fx)\n",
      k, n, bad, rss / 1024, held / n / 1048576, file / 1048576, held / n / file }'
  printf '  %-24s %14s %22s %14s %14s\n' "" "wall s" "cpu ms a frame" "/ ffmpeg dec" "/ to rgba64le"
  read -r decode _ <<<"$(bench_median ${cpus[2]})"
  read -r rgba _ <<<"$(bench_median ${cpus[3]})"
  for i in "${!names[@]}"; do
    read -r wall wall_spread <<<"$(bench_median ${walls[$i]})"
    read -r cpu cpu_spread <<<"$(bench_median ${cpus[$i]})"
    awk -v n="${names[$i]}" -v w="$wall" -v ws="$wall_spread" -v c="$cpu" -v cs="$cpu_spread" -v f="$3" -v d="$decode" -v s="$rgba" \
      'BEGIN{ split(cs, r, "–"); printf "  %-24s %6.2f (%s) %7.2f (%.2f–%.2f) %13.2fx %13.2fx\n", n, w, ws, 1000*c/f, 1000*r[1]/f, 1000*r[2]/f, c/d, c/s }'
  done
done
# Ten seconds at 24 fps of 48 frames in memory, in the real window.
mapfile -t frames < <(find "$work/frames/dpx" -name '*.dpx' | sort | head -n 48)
echo "playback (48 DPX frames in memory, 10 s at 24 fps):"
xvfb-run -a -s "-screen 0 1280x820x24" "$build/bench_player_playback" "${frames[@]}"
"$build/bench_player_walk"
