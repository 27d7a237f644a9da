#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#
#   scripts/test.sh              the build and every test
#   scripts/test.sh --sanitize   then also every test that needs no display,
#                                built with the address and undefined-behaviour
#                                sanitizers in ${QUILL_SANITIZE_BUILD:-build-sanitize}
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: scripts/test.sh [--sanitize]" >&2; exit 2 ;;
  esac
done

stamp() { echo "== $1: $(( $(date +%s) - started )) s"; }
started=$(date +%s)
"$top/scripts/deps.sh"
"$top/scripts/build.sh"
stamp "build"
"$top/scripts/check_layout.sh" "${QUILL_BUILD:-$top/build}/engine-alone"
stamp "engine-alone build"
build=${QUILL_BUILD:-$top/build}
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
stamp "tests"
[ "$sanitize" = 1 ] || exit 0

sanitized=${QUILL_SANITIZE_BUILD:-$top/build-sanitize}
if [ ! -f "$sanitized/build.ninja" ]; then
  cmake -S "$top" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_SANITIZE=ON >/dev/null
fi
cmake --build "$sanitized" --parallel "$(nproc)"
stamp "sanitizer build"
# The leak checker's reading of dynamically loaded libraries' thread-local
# storage (Mesa's, GIO's modules) misreads glibc's layout now and then and
# crashes its tracer after a test has passed ("Tracer caught signal 11",
# with a bogus DTLS range): it is left off, and the rest of the leak check
# stays on.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$top/tests/sanitize/lsan.supp
# Tests labelled not-sanitized say beside them why they are left out here.
(cd "$sanitized" && ctest --output-on-failure --parallel "$(nproc)" --timeout 900 -LE not-sanitized)
stamp "sanitizer tests"
