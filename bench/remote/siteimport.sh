#!/usr/bin/env bash
# A FileZilla site file of 100,000 sites read, merged into the site list
# (empty, then holding them all), as many more imported through the Site
# Manager's job, and exported; and the export of a group 20,000 levels deep
# with its peak memory.
#
#   bench/remote/siteimport.sh [BUILD_DIR]
#
# SITES (default 100000) and DEEP (default 20000) change the run.
# Targets: each step under a second; the job's start and polls under 16 ms
# of the interface thread; the deep export's peak under 32 MB.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../preamble.sh
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders siteimport "$@"
bench_programs bench_siteimport
echo "load: $(uptime)"
"$build/bench_siteimport" "${SITES:-100000}" "${DEEP:-20000}"
