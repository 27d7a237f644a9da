#!/usr/bin/env bash
# An 800 MB copy to a loopback sshd (large enough to still run once its
# speed shows) through the Transfers panel under a
# virtual X display: PNGs of it running, paused, stopped and retried into
# OUTPUT_FOLDER, then the server's copy checked against the source.
set -euo pipefail
program=${1:?the transfers_shots program}
out=${2:-shots}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
# The file copied and the server's folder stand in the folder
# manual_pictures.sh names (QUILL_SHOTS_HOME), as a user's would.
files=${QUILL_SHOTS_HOME:-$work}
srv=$files/Backup
cleanup() { "$here/../servers/sshd.sh" stop "$srv" >/dev/null 2>&1 || true; rm -rf "$work" "$srv" "$files/Plates"; }
trap cleanup EXIT
"$here/../servers/sshd.sh" "$srv" key >/dev/null
port=$(cat "$srv/port")
# Signed in with the server's user key as this user's own key; the
# server's identity is already in the program's known_hosts.
export USERPROFILE=$work/profile APPDATA=$work/appdata HOME=$work/profile
unset SSH_AUTH_SOCK
mkdir -p "$USERPROFILE/.ssh" "$APPDATA/Quillaton"
chmod 700 "$APPDATA/Quillaton"
cp "$srv/user_key" "$USERPROFILE/.ssh/id_ed25519"
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$srv/host_key.pub")" > "$APPDATA/Quillaton/known_hosts"
mkdir -p "$files/Plates"
head -c 800000000 /dev/urandom > "$files/Plates/plates.bin"
xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out" "$files/Plates/plates.bin" \
  "sftp://$(id -un)@127.0.0.1:$port$srv/home"
for f in running paused stopped retried; do
  test -s "$out/transfers-$f.png" || { echo "transfers-$f.png is missing" >&2; exit 1; }
done
want=$(sha256sum < "$files/Plates/plates.bin")
got=$(sha256sum < "$srv/home/plates.bin")
[ "$want" = "$got" ] || { echo "the server's copy differs from the source" >&2; exit 1; }
ls "$srv/home" | grep -q vornik-part && { echo "a part file was left on the server" >&2; exit 1; }
echo "the server's copy matches the source"
