#!/usr/bin/env bash
# Times opening a sequence until every frame is in memory against ffmpeg
# decoding the same frames on all cores, for 10-bit DPX and half-float EXR
# frames of 2048 × 1080 made once by the benchmark program; then the
# real window playing 48 cached frames for ten seconds at 24 fps, and the
# Google Benchmark of the per-slot work over 1,000,000 slots:
#   bench/player/run.sh [COUNT [BUILD_DIR [WORK_DIR]]]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
count=${1:-200}
bench_folders player "${2:-}" "${3:-}"
bench_need_tools ffmpeg bc xvfb-run
bench_programs bench_player bench_player_walk bench_player_playback
if [ ! -f "$work/frames-$count.done" ]; then
  rm -rf "$work/frames"
  "$build/bench_player" make "$work/frames" "$count"
  touch "$work/frames-$count.done"
fi
for kind in dpx exr; do
  # One warm read of the files first, so both sides start from the page cache.
  cat "$work/frames/$kind"/* > /dev/null
  set -- $("$build/bench_player" open "$work/frames/$kind" "$kind")
  ours=$1 rss=$2 frames=$3 failed=$4
  start=$(date +%s.%N)
  ffmpeg -v error -threads 0 -i "$work/frames/$kind/%04d.$kind" -f null -
  theirs=$(echo "$(date +%s.%N) - $start" | bc)
  frame_bytes=$((frames * 2048 * 1080 * 8))
  echo "$kind: $frames frames ($failed failed)"
  echo "  player, open to all in memory: $ours s, peak RSS $((rss / 1024)) MiB (frames alone $((frame_bytes / 1048576)) MiB)"
  echo "  ffmpeg -threads 0 decode: $theirs s"
  echo "  ratio (player / ffmpeg): $(echo "scale=3; $ours / $theirs" | bc)"
done
# Ten seconds at 24 fps of 48 frames in memory, in the real window.
mapfile -t frames < <(find "$work/frames/dpx" -name '*.dpx' | sort | head -n 48)
echo "playback (48 DPX frames in memory, 10 s at 24 fps):"
xvfb-run -a -s "-screen 0 1280x820x24" "$build/bench_player_playback" "${frames[@]}"
"$build/bench_player_walk"
