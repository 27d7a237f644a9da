#!/usr/bin/env bash
# Runs a test program against a Samba guest share on loopback, reached
# through GVfs in a private session: its own D-Bus session bus, runtime
# folder and home folder, the GVfs daemon and its FUSE bridge (so mounted
# shares have local folders). The program finds the share's port in
# QUILL_SMB_PORT and the share's folder on disk in QUILL_SMB_FOLDER.
#   samba_gvfs.sh <test program> [its arguments]
# Skips (tests/support/skip.sh), with the reason, when a piece is missing here.
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"

gvfsd=/usr/libexec/gvfsd
fuse=/usr/libexec/gvfsd-fuse

if [[ ${1:-} == --inside ]]; then
  shift
  # The GVfs daemon mounts its FUSE bridge at $XDG_RUNTIME_DIR/gvfs itself.
  # The mount table is read, not the folder: a look into the bridge
  # before it serves would wait for it.
  "$gvfsd" >"$work/gvfsd.log" 2>&1 &
  daemon=$!
  stop_session() {
    fusermount3 -u "$XDG_RUNTIME_DIR/gvfs" 2>/dev/null || true
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
  }
  trap stop_session EXIT
  bridged() { grep " $XDG_RUNTIME_DIR/gvfs " /proc/self/mountinfo | grep -q " - fuse.gvfsd-fuse "; }
  for _ in $(seq 200); do
    bridged && break
    sleep 0.05
  done
  if ! bridged; then
    skip "GVfs's FUSE bridge didn't mount $XDG_RUNTIME_DIR/gvfs: $(cat "$work/gvfsd.log")"
  fi
  status=0
  timeout 120 "$@" || status=$?
  exit $status
fi

missing=""
for tool in "$gvfsd" "$fuse" /usr/lib/x86_64-linux-gnu/gvfs/libgvfsdaemon.so; do
  [[ -e $tool ]] || missing="$missing $tool"
done
[[ -e /usr/libexec/gvfsd-smb ]] || missing="$missing /usr/libexec/gvfsd-smb (gvfs-backends)"
command -v dbus-run-session >/dev/null || missing="$missing dbus-run-session"
command -v fusermount3 >/dev/null || missing="$missing fusermount3"
if [[ -n $missing ]]; then skip "not installed:$missing"; fi
if [[ ! -c /dev/fuse ]]; then skip "no /dev/fuse here, so GVfs gives mounts no local folder"; fi

export work
work=$(mktemp -d)
here=$(cd "$(dirname "$0")" && pwd)
cleanup() {
  "$here/samba.sh" stop "$work/samba" || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
status=0
"$here/samba.sh" "$work/samba" || status=$?
if [[ $status -ne 0 ]]; then exit $status; fi
export QUILL_SMB_PORT QUILL_SMB_FOLDER="$work/samba/share"
QUILL_SMB_PORT=$(cat "$work/samba/port")
# Set before the session starts, so the services the bus starts on
# demand (the GVfs backends, the keyring) share them.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
timeout 180 dbus-run-session -- "$0" --inside "$@" || status=$?
if [[ $status -ne 0 && $status -ne 77 ]]; then
  echo "--- smbd.log" >&2; tail -n 30 "$work/samba/smbd.log" >&2 2>/dev/null || true
  echo "--- gvfsd.log" >&2; tail -n 30 "$work/gvfsd.log" >&2 2>/dev/null || true
fi
exit $status
