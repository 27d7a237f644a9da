#!/usr/bin/env bash
# The libraries of the real program at its first frame: starts it on the
# start page (a fresh data folder) under Xvfb, takes its /proc/PID/maps as
# they are when the first complete frame is read back from the X server,
# and fails when any library that only a later step needs is loaded by then:
# FFmpeg (video and sound), poppler (PDF), OpenEXR, librsvg and cairo (SVG),
# libcurl (web requests) and libsecret (saved passwords), or the modules of
# the program that hold them.
#
#   tests/window/first_frame_libraries.sh WATCHER PROGRAM OUTPUT_FOLDER
#
# WATCHER is bench_first_frame. Without Xvfb it skips (exit 77), under
# CI=true it fails (tests/support/skip.sh).
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"
watcher=${1:?watcher}
program=${2:?program}
out=${3:?output folder}
if [ "${FIRST_FRAME_INNER:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || skip "xvfb-run is missing"
  [ -x "$watcher" ] || skip "$watcher is not built"
  mkdir -p "$out"
  FIRST_FRAME_INNER=1 exec xvfb-run -a -n $((99 + RANDOM % 400)) -s "-screen 0 1400x900x24 -nolisten tcp" "$0" "$@"
fi

data=$(mktemp -d /tmp/quill-first-frame-XXXXXX)
trap 'rm -rf "$data"' EXIT
APPDATA=$data/app XDG_CACHE_HOME=$data/cache "$watcher" --settle 1000 --maps "$out/maps.txt" "$program" \
  >"$out/watch.txt" || { echo "FAIL: the start wasn't seen: $(cat "$out/watch.txt")"; exit 1; }
cat "$out/watch.txt"
# The map names the libraries by their files; a program whose maps show no
# libraries at all wasn't read.
grep -q 'libc\.so' "$out/maps.txt" || { echo "FAIL: no maps were read"; exit 1; }
heavy='lib(avformat|avcodec|avutil|swscale|swresample|poppler|poppler-cpp|OpenEXR|Iex|IlmThread|rsvg-2|cairo|pango-1\.0|curl|nghttp2|gnutls|ldap-2\.5|secret-1|quillaton-(av|pdf|exr|svg|curl|secret))[-.0-9_]*\.so'
loaded=$(grep -oE "$heavy[^ ]*" "$out/maps.txt" | sort -u || true)
if [ -n "$loaded" ]; then
  echo "FAIL: loaded before the first frame: $(tr '\n' ' ' <<<"$loaded")"
  exit 1
fi
echo "ok: none of FFmpeg, poppler, OpenEXR, librsvg, cairo, libcurl or libsecret is loaded at the first frame"
