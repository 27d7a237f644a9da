#!/usr/bin/env bash
# Runs the record reader (settings, store file and nested records) under
# libFuzzer with AddressSanitizer and UBSan for a bounded time:
#   bench/settings/fuzz_record.sh [SECONDS]      (default 60)
# A crash, a hang (over 5 s on one input), a leak or a failed round trip
# stops the run with a non-zero status and leaves the input in the work
# folder (${QUILL_FUZZ_DIR:-build-fuzz}).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
seconds=${1:-60}
work=${QUILL_FUZZ_DIR:-$top/build-fuzz}
mkdir -p "$work/corpus"

command -v clang++-14 >/dev/null || { echo "fuzz_record: needs clang-14 and libclang-rt-14-dev" >&2; exit 2; }

# clang 14 cannot compile libstdc++'s <expected>: bench/settings/include holds
# a small stand-in used for this build only.
clang++-14 -std=c++2b -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$top/bench/settings/include" -I "$top/src" \
  "$top/bench/settings/fuzz_record.cpp" \
  "$top/src/settings/record.cpp" "$top/src/settings/settings.cpp" "$top/src/settings/store.cpp" \
  "$top/src/settings/datafolder.cpp" \
  "$top/src/platform/linux/folders.cpp" "$top/src/platform/linux/file_sync.cpp" "$top/src/base/utf8.cpp" \
  $(pkg-config --cflags --libs icu-uc fmt) \
  -o "$work/fuzz_record"

# Seeds: the texts the program writes.
printf '%s' '(theme:System,units:Binary,stripes:true,live_tree:true,check_updates:true,exclude_folders:"",exclude_files:"*.tmp\n~$*",include_files:"",min_file_size:0,max_age_days:0,col_percent:true,col_files:true,col_modified:true,tile_style:Modern,brightness:0.88,cushion:0.87,height:0.38,scale:0.91,light_x:-1.0,light_y:-1.0,show_grid:false,show_labels:true,grid_color:((0,0,0,255)),selection_color:((255,255,255,255)),smooth_zoom:true,zoom_sensitivity:1.0,anim_speed:1.0,lighting:true,light_level:Normal,depth_effect:true,one_file_system:true,skip_hidden:false,threads:0)' >"$work/corpus/settings"
printf '{\r\n    "files": "()",\r\n    "settings": "(exclude_folders:\\"C:\\\\\\\\x\\")",\r\n}' >"$work/corpus/store"
printf '%s' '[(view:Gallery,group:r#None,path:Some("/a/\xff"),pairs:[("x",1)]),Look(/* c */ view:Icons,)] // end' >"$work/corpus/looks"
printf '%s' '[None,Some((1e16,-9223372036854775808,r#"raw"#)),Some((-NaN,0,"\u{a0}\x41"))]' >"$work/corpus/tuples"

"$work/fuzz_record" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=8192 \
  -artifact_prefix="$work/" "$work/corpus"
