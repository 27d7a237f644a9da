#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed 's/\s*#.*//' | awk 'NF')
missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The packages of unpacked.txt, unpacked beside the system rather than
# installed; a run of the tests never fetches anything.
unpacked=${QUILL_UNPACKED:-/opt/quillaton-tests}
mapfile -t wanted < <(grep -v '^\s*#' "$here/unpacked.txt" | sed 's/\s*#.*//' | awk 'NF')
for p in "${wanted[@]}"; do
  [ -f "$unpacked/$p/.complete" ] && continue
  echo "Unpacking: $p into $unpacked/$p"
  fresh=$(mktemp -d)
  (cd "$fresh" && apt-get download -q "$p" >/dev/null && dpkg-deb -x "$p"_*.deb root) ||
    { echo "couldn't fetch $p" >&2; rm -rf "$fresh"; exit 1; }
  touch "$fresh/root/.complete"
  "${sudo_cmd[@]}" mkdir -p "$unpacked"
  "${sudo_cmd[@]}" rm -rf "$unpacked/$p"
  "${sudo_cmd[@]}" mv -T "$fresh/root" "$unpacked/$p"
  rm -rf "$fresh"
done
