#!/usr/bin/env bash
# The layer check on small trees: a clean one passes; an include, a link, a
# borrowed source, repeated links and an App include planted up the table
# each fail with the file named; a baseline line that no longer happens
# fails too; and the real tree passes.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
check="$top/scripts/check_layers.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passed=0

# A tree with the engine's scan and fsys and two interface folders, every
# include and link running down.
make_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/src/scan" "$work/tree/src/fsys/remote" "$work/tree/src/app/shell" "$work/tree/src/app/files"
  printf '#include "base/error.hpp"\n' >"$work/tree/src/scan/scan.hpp"
  printf '#include "scan/scan.hpp"\n#include "fsys/remote/walk.hpp"\n' >"$work/tree/src/fsys/transfer.cpp"
  printf '#include "base/error.hpp"\n' >"$work/tree/src/fsys/remote/walk.hpp"
  printf '#include "fsys/transfer.hpp"\n' >"$work/tree/src/app/shell/format.cpp"
  printf '#include "app/shell/format.hpp"\n' >"$work/tree/src/app/files/files.cpp"
  printf '#include "app/files/files.hpp"\n' >"$work/tree/src/app/app.cpp"
  printf 'quill_library(scan SOURCES scan.cpp LINKS quill_base)\n' >"$work/tree/src/scan/CMakeLists.txt"
  printf 'quill_library(fsys SOURCES transfer.cpp LINKS quill_scan quill_remote)\n' >"$work/tree/src/fsys/CMakeLists.txt"
  printf 'quill_library(remote SOURCES walk.cpp LINKS quill_base)\n' >"$work/tree/src/fsys/remote/CMakeLists.txt"
  printf 'quill_library(shell SOURCES format.cpp LINKS quill_fsys)\n' >"$work/tree/src/app/shell/CMakeLists.txt"
  printf '# a comment naming quill_app (ignored)\nquill_library(app_files SOURCES files.cpp\n  LINKS quill_shell)\n' \
    >"$work/tree/src/app/files/CMakeLists.txt"
  printf 'quill_library(app SOURCES app.cpp LINKS quill_app_files quill_shell)\n' >"$work/tree/src/app/CMakeLists.txt"
}

# expect CODE WORDS NAME: the check's exit code is CODE and, for a failure,
# its message holds WORDS.
expect() {
  local want=$1 words=$2 name=$3 out code
  out=$(python3 "$check" --root "$work/tree" --baseline "$work/baseline" 2>&1)
  code=$?
  if [ "$code" != "$want" ] || ! grep -qF -- "$words" <<<"$out"; then
    echo "FAILED: $name (exit $code, wanted $want with \"$words\"):"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok: $name"
    passed=$((passed + 1))
  fi
}

: >"$work/baseline"
make_tree
expect 0 "every include and link runs down" "a clean tree passes"

make_tree
printf '#include "fsys/transfer.hpp"\n' >>"$work/tree/src/scan/scan.hpp"
expect 1 'src/scan/scan.hpp:2 includes "fsys/transfer.hpp", but scan may not use fsys' "an engine include up fails"

make_tree
printf '#include "fsys/transfer.hpp"\n' >>"$work/tree/src/fsys/remote/walk.hpp"
expect 1 "fsys/remote may not use fsys" "a sub-folder including its parent folder fails"

make_tree
printf '#include "app/files/files.hpp"\n' >>"$work/tree/src/app/shell/format.cpp"
expect 1 "app/shell may not use app/files" "an interface include up fails"

make_tree
printf '#include "app/app.hpp"\n' >>"$work/tree/src/app/files/files.cpp"
expect 1 'includes "app/app.hpp", but app/files may not use app' "the App included below src/app fails"

make_tree
printf 'quill_library(shell SOURCES format.cpp\n  LINKS quill_fsys quill_app_files)\n' >"$work/tree/src/app/shell/CMakeLists.txt"
expect 1 "quill_shell (app/shell) links quill_app_files" "a link up in a library's list fails"

make_tree
printf 'target_link_libraries(quill_scan PUBLIC quill_fsys)\n' >>"$work/tree/src/scan/CMakeLists.txt"
expect 1 "quill_scan (scan) links quill_fsys" "a link up through target_link_libraries fails"

make_tree
printf 'target_sources(quill_app_files PRIVATE ../shell/format.cpp)\n' >>"$work/tree/src/app/files/CMakeLists.txt"
expect 1 "compiles src/app/shell/format.cpp, a source of app/shell" "a borrowed source fails"

make_tree
printf 'set_property(TARGET quill_app_files PROPERTY LINK_INTERFACE_MULTIPLICITY 4)\n' \
  >>"$work/tree/src/app/files/CMakeLists.txt"
expect 1 "repeats its links" "repeated links fail"

make_tree
printf '#include "fsys/transfer.hpp"\n' >>"$work/tree/src/scan/scan.hpp"
printf '# known\ninclude src/scan/scan.hpp -> fsys\n' >"$work/baseline"
expect 0 "1 known steps up left" "a step up in the baseline passes"

make_tree
expect 1 '"include src/scan/scan.hpp -> fsys" no longer happens' "a stale baseline line fails"
: >"$work/baseline"

out=$(python3 "$check" --root "$top" 2>&1)
if [ $? = 0 ]; then
  echo "ok: the real tree passes"
  passed=$((passed + 1))
else
  echo "FAILED: the real tree:"
  echo "$out"
  failures=$((failures + 1))
fi

echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
