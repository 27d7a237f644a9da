#!/usr/bin/env bash
# Installs what is missing, builds, and runs Quillaton with the given arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
"$top/scripts/build.sh" --target quillaton >&2
exec "${QUILL_BUILD:-$top/build}/quillaton" "$@"
