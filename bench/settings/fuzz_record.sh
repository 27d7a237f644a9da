#!/usr/bin/env bash
# Runs the record reader (settings, store file, nested records and the
# lenient readers of the saved "files" and "custom_filter" records) under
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
  "$top/src/settings/datafolder.cpp" "$top/src/saved/panes.cpp" \
  "$top/src/platform/linux/folders.cpp" "$top/src/platform/linux/file_sync.cpp" \
  "$top/src/platform/linux/replace_file.cpp" "$top/src/base/utf8.cpp" \
  $(pkg-config --cflags --libs icu-uc fmt) \
  -o "$work/fuzz_record"

# Seeds: the texts the program writes.
printf '%s' '(theme:System,units:Binary,stripes:true,live_tree:true,check_updates:true,exclude_folders:"",exclude_files:"*.tmp\n~$*",include_files:"",min_file_size:0,max_age_days:0,col_percent:true,col_files:true,col_modified:true,tile_style:Modern,brightness:0.88,cushion:0.87,height:0.38,scale:0.91,light_x:-1.0,light_y:-1.0,show_grid:false,show_labels:true,grid_color:((0,0,0,255)),selection_color:((255,255,255,255)),smooth_zoom:true,zoom_sensitivity:1.0,anim_speed:1.0,lighting:true,light_level:Normal,depth_effect:true,one_file_system:true,skip_hidden:false,threads:0)' >"$work/corpus/settings"
printf '{\r\n    "files": "()",\r\n    "settings": "(exclude_folders:\\"C:\\\\\\\\x\\")",\r\n}' >"$work/corpus/store"
printf '%s' '[(view:Gallery,group:r#None,path:Some("/a/\xff"),pairs:[("x",1)]),Look(/* c */ view:Icons,)] // end' >"$work/corpus/looks"
printf '%s' '[None,Some((1e16,-9223372036854775808,r#"raw"#)),Some((-NaN,0,"\u{a0}\x41"))]' >"$work/corpus/tuples"
# The saved workspace records: the defaults, one with every field changed,
# and damaged ones that read in part.
pane='(tabs:[],active:0,sort:Name,reversed:false,view:Details)'
dock='(open:false,height:320.0,maximised:false,follow:Folder,pinned:None,sunburst:false)'
printf '%s' "(workspace:Files,tabs:[],active:0,pinned:[],favourites:[],servers:[],sites:[],sequences:true,searches:[],apps:[],player:(cache_gb:0.0,fps:24.0,ends:Loop,scale:1,view:Auto,lut:None),recent:[],recent_servers:[],sort:Name,reversed:false,show_hidden:false,sidebar_width:210.0,density:Comfortable,col_widths:(92.0,150.0,150.0),dock:$dock,split:Single,last_split:Vertical,split_ratio:0.5,second:$pane,preview:false,preview_width:300.0,view:Details,icon_size:96.0,remember_looks:true,folder_looks:[],base_look:None,remote_desk:(first:$pane,second:$pane,two:false,split:Single,last_split:Single,split_ratio:0.0,preview:false,preview_width:0.0,dock:$dock,transfers:(at_once:2,panel_height:190.0)))" >"$work/corpus/files-default"
printf '%s' '(workspace:Remote,tabs:[Computer,Dir("/home/ana/\xff"),Dir("/w")],active:18446744073709551615,pinned:["/p"],favourites:[(name:"Work",items:[(label:"S",path:"/srv/\"q\"\\\n\u{e9}"),(path:"/h")],folded:true)],servers:["sftp://h/"],sites:[(name:"Box",url:"sftp://ana@box/",key:Some("/k"),group:"A/B",favourite:true,notes:"n",allow_insecure:true,local_dir:Some("/l"),last_used:-9223372036854775808),(last_used:9223372036854775807)],sequences:false,searches:[(name:"s",dir:"/",query:"*.exr")],apps:[(name:"V",exe:"/usr/bin/v",args:["--open","{file}"],types:[".EXR","folder"]),(args:[])],player:(cache_gb:2.5,fps:23.976,ends:PingPong,scale:4294967295,view:Rec709,lut:Some("/g.cube")),recent:["/r"],recent_servers:["sftp://b/"],sort:Modified,reversed:true,show_hidden:true,sidebar_width:1e-5,density:Compact,col_widths:(1e16,23.976,0.5),dock:(open:true,height:1e16,maximised:true,follow:Pinned,pinned:Some("/d"),sunburst:true),split:Horizontal,last_split:Horizontal,split_ratio:0.25,second:(tabs:[Dir("/s")],active:7,sort:Type,reversed:true,view:Columns),preview:true,preview_width:450.5,view:Gallery,icon_size:256.0,remember_looks:false,folder_looks:[("/a",(view:Icons,sort:Size,reversed:true,group:Size)),("/b",(group:r#None),)],base_look:Some((view:Columns,sort:Type,reversed:true,group:Modified)),remote_desk:(first:(tabs:[Dir("sftp://box/")]),second:(tabs:[Computer],active:3),two:true,split:Vertical,last_split:Horizontal,split_ratio:0.94,preview:true,preview_width:50.5,dock:(open:true,follow:Selection),transfers:(at_once:255,panel_height:250.0)))' >"$work/corpus/files-full"
printf '%s' 'FilesPrefs(workspace:files,tabs:[Folder("/x"),Dir,Computer],active:-1,col_widths:(1.0,2.0),sites:[(name:"a",name:"b"),()],favourites:[(items:[]),(name:"G",items:[(label:"x"),(path:"/y",zoom:[1])])],folder_looks:[("/a"),("/b",(view:Icons))],player:Other(fps:1.0),remote_desk:(transfers:(at_once:256,panel_height:9.0)),view:Icons,view:Gallery,zoom:{"k":[None]}) // end
x' >"$work/corpus/files-damaged"
printf '%s' '(recent:[],presets:[],case_sensitive:false,match_all:false,mode:Highlight)' >"$work/corpus/custom-default"
printf '%s' '(recent:["*.exr"],presets:[(name:"EXR",pattern:"*.exr")],case_sensitive:false,match_all:false,mode:Highlight)' >"$work/corpus/custom-preset"
printf '%s' 'CustomPrefs(mode:only,presets:[(name:"EXR"),Preset(name:"a",pattern:"*"),Other(name:"b",pattern:"c"),(pattern:"p",name:"n",name:"m")],recent:["*.exr",5],match_all:true,) x' >"$work/corpus/custom-damaged"

"$work/fuzz_record" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=8192 \
  -artifact_prefix="$work/" "$work/corpus"
