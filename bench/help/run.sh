#!/usr/bin/env bash
# The help book's build and search on a generated 300 KB manual, beside a
# bare md4c parse of the same pages:
#
#   bench/help/run.sh [BUILD_DIR [WORK_DIR]]
#
# Targets: the build at most twice the bare parse; a search at most 1 ms.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders help "$@"
bench_programs bench_help_book
"$build/bench_help_book"
