#!/usr/bin/env bash
# Checks the layout: every include and link runs down the layer table
# (scripts/check_layers.py); no source outside src/app/ and src/gui/
# includes Dear ImGui or SDL; and the engine folders configure and build
# with neither package to be found (pkg-config sees only the engine's own
# .pc files).
#   scripts/check_layout.sh [BUILD_DIR]      (default: build/engine-alone)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/engine-alone}

python3 "$top/scripts/check_layers.py" --root "$top"

bad=$(cd "$top" && grep -rlE '#include *[<"](imgui|SDL|backends/imgui)' src tests bench \
        --include='*.cpp' --include='*.hpp' |
      grep -vE '^(src/(app|gui)/|tests/(app|gui|window)/|bench/(app/gl_floor|browser/list_frame_bench|player/playback_bench|map/mapui_bench|analysis/side_tabs|files/order_bench|places/marks_bench|remote/transfers_panel_bench)\.cpp)' || true)
if [ -n "$bad" ]; then
  echo "check_layout: these include the interface toolkit outside src/app/ and src/gui/:" >&2
  echo "$bad" >&2
  exit 1
fi

# Every .pc file pkg-config knows but those of Dear ImGui and SDL2, so that
# a dependency on either fails the configure step.
pc=$(mktemp -d)
trap 'rm -rf "$pc"' EXIT
IFS=: read -ra dirs <<<"$(pkg-config --variable pc_path pkg-config)"
for dir in "${dirs[@]}"; do
  for file in "$dir"/*.pc; do
    [ -e "$file" ] || continue
    case $(basename "$file") in imgui*.pc | sdl2*.pc | SDL2*.pc) continue ;; esac
    [ -e "$pc/$(basename "$file")" ] || ln -s "$file" "$pc/"
  done
done
PKG_CONFIG_LIBDIR=$pc cmake -S "$top" -B "$build" -G Ninja -DQUILL_INTERFACE=OFF \
  -DCMAKE_BUILD_TYPE=${QUILL_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" --parallel "$(nproc)" >/dev/null
echo "check_layout: the engine builds without SDL2 and Dear ImGui; no engine source includes them"
