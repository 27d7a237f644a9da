#!/usr/bin/env bash
# Real servers through the whole program under a virtual X display, twice
# over one data folder as two starts of the program: a quick connection to
# a loopback sshd, a saved FTP site on ProFTPD without TLS ("Connect
# without encryption?" once, then never again), its password remembered in
# a private keyring, the Site Manager's Test, and an unsaved FTP server
# asked again after the restart. PNGs go into OUTPUT_FOLDER. Then the
# keyring is asked with secret-tool, and neither the data folder nor what
# the program printed (its connection logs among it) may hold the password.
# On the way, the SFTP server's Properties: a link, and a permission change
# into a folder, checked on disk; and its connection log.
#   site_shots.sh PROGRAM OUTPUT_FOLDER
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"
program=${1:?the site_shots program}
out=${2:-shots}
here=$(cd "$(dirname "$0")" && pwd)
servers=$here/../servers

if [[ ${3:-} != --inside ]]; then
  [[ $(id -u) -eq 0 ]] || skip "the servers need root (port 990, the change of root)"
  mkdir -p "$out"
  exec timeout 240 dbus-run-session -- "$0" "$program" "$(cd "$out" && pwd)" --inside
fi

# Inside a private D-Bus session: a keyring of its own, unlocked with a
# throwaway password, and the two servers.
work=$(mktemp -d)
keyring=""
cleanup() {
  "$servers/sshd.sh" stop "$work/sshd" >/dev/null 2>&1 || true
  [[ -f $work/ftp/pid ]] && kill "$(cat "$work/ftp/pid")" 2>/dev/null || true
  [[ -n $keyring ]] && kill "$keyring" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/profile USERPROFILE=$work/profile APPDATA=$work/appdata
export XDG_DATA_HOME=$HOME/.local/share XDG_RUNTIME_DIR=$work/run
unset SSH_AUTH_SOCK
mkdir -p "$HOME/.ssh" "$APPDATA/Quillaton" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR" "$APPDATA/Quillaton"
printf 'throwaway' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
  sleep 0.05
done

"$servers/sshd.sh" "$work/sshd" key >/dev/null
sshd_port=$(cat "$work/sshd/port")
cp "$work/sshd/user_key" "$HOME/.ssh/id_ed25519"
echo "[127.0.0.1]:$sshd_port $(cut -d' ' -f1,2 "$work/sshd/host_key.pub")" > "$APPDATA/Quillaton/known_hosts"
home=$work/sshd/home
mkdir -p "$home/plates/sub"
for f in shot010_v003.exr shot010_v004.exr notes.txt plates/0001.exr plates/sub/0002.exr; do echo "$f" > "$home/$f"; done
ln -s shot010_v004.exr "$home/latest"
chmod 777 "$home/plates" "$home/plates/sub"
chmod 666 "$home/plates/0001.exr" "$home/plates/sub/0002.exr"

PROFTPD_TLS_REQUIRED=off "$servers/proftpd.sh" "$work/ftp" ca >/dev/null
ftp_port=$(cat "$work/ftp/port")
mkdir -p "$work/ftp/root/incoming"
echo delivery > "$work/ftp/root/incoming/readme.txt"
password=$(cat "$work/ftp/password")

sftp="sftp://$(id -un)@127.0.0.1:$sshd_port$work/sshd/home"
ftp="ftp://tester@127.0.0.1:$ftp_port/incoming"
unsaved="ftp://tester@localhost:$ftp_port/"
account="ftp://tester@127.0.0.1:$ftp_port"

run() {
  xvfb-run -a -s "-screen 0 1280x820x24" "$program" "$out" "$1" "$sftp" "$ftp" "$unsaved" "$work/ftp/password" \
    > "$work/$1.out" 2>&1 || { cat "$work/$1.out" >&2; echo "the $1 run failed" >&2; exit 1; }
  cat "$work/$1.out"
}

run first
# 640 on plates and everything inside: folders 750, files 640.
for item in plates:750 plates/sub:750 plates/0001.exr:640 plates/sub/0002.exr:640; do
  got=$(stat -c %a "$home/${item%%:*}")
  [[ $got == "${item##*:}" ]] || { echo "${item%%:*} has $got, not ${item##*:}" >&2; exit 1; }
done
grep -q "^log sftp.*: Permissions of $home/plates set to 750 (4 items)$" "$work/first.out" ||
  { echo "the connection log doesn't note the permission change" >&2; exit 1; }
kept=$(secret-tool lookup service vornik account "$account" || true)
[[ $kept == "$password" ]] || { echo "the keyring doesn't hold the password under $account" >&2; exit 1; }
echo "secret-tool finds the password under $account"
run again

# The data folder, and the home folder with the keyring's own (encrypted) files.
if grep -rlF -- "$password" "$APPDATA" "$HOME" >&2; then echo "a file of the data or home folder holds the password" >&2; exit 1; fi
if grep -F -- "$password" "$work/first.out" "$work/again.out" >&2; then echo "the program printed the password" >&2; exit 1; fi
grep -q "^log " "$work/first.out" || { echo "no connection log was printed" >&2; exit 1; }
for f in quick-connecting quick-connected props-link props-permissions connection-log ftp-unencrypted ftp-password ftp-connected manager-test ftp-again \
         restored-pane unsaved-asked-again unsaved-cancelled; do
  test -s "$out/site-$f.png" || { echo "site-$f.png is missing" >&2; exit 1; }
done
echo "no data-folder or home file and no printed line holds the password"
