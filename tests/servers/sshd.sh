#!/usr/bin/env bash
# Starts OpenSSH's sshd on a free loopback port (127.0.0.1, and ::1 where
# it can) with keys and folders of its own, for the SFTP client's tests.
#
#   sshd.sh FOLDER [VARIANT]   start; VARIANT is one of
#       key            sign-in with the user key only (the default)
#       password       a password only, for a throwaway account
#       key+password   the key, then the password of that account
#       kbdint         keyboard-interactive through PAM only, that account
#   sshd.sh stop FOLDER        stop it and remove the throwaway account
#
# FOLDER gets host_key, user_key (and .pub), authorized_keys, sshd_config,
# "port", "pid", "home" (where SFTP sessions start) and, for the password
# variants, "user" and "password". The throwaway account exists only while
# the server runs; making one needs root (it skips otherwise: tests/support/skip.sh).
# SSHD_EXTRA holds more configuration lines; SSHD_SUBSYSTEM replaces what
# runs for the "sftp" subsystem.
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"

if [[ ${1:-} == stop ]]; then
  dir=${2:?the server folder}
  if [[ -f $dir/pid ]]; then
    # The daemon and the sessions it started (its descendants, by id).
    tree() { local p; for p in $(ps -o pid= --ppid "$1" 2>/dev/null); do tree "$p"; echo "$p"; done; }
    pids="$(tree "$(cat "$dir/pid")") $(cat "$dir/pid")"
    kill $pids 2>/dev/null || true
  fi
  if [[ -f $dir/user ]]; then
    name=$(cat "$dir/user")
    # Only an account this script made (its marker is in the comment field).
    if getent passwd "$name" | grep -q ':quill-sftp-test:'; then
      for _ in $(seq 50); do userdel "$name" 2>/dev/null && break; sleep 0.1; done
    fi
  fi
  exit 0
fi

dir=${1:?a folder for the server}
variant=${2:-key}
mkdir -p "$dir/home" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$dir/user_key"
cp "$dir/user_key.pub" "$dir/authorized_keys"
chmod 600 "$dir/authorized_keys"

account() {
  if [[ $(id -u) -ne 0 ]]; then skip "a throwaway account needs root"; fi
  local name="qst$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')"
  local password
  password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  useradd -M -d "$dir/home" -s /bin/sh -c quill-sftp-test "$name"
  echo "$name:$password" | chpasswd
  chown "$name" "$dir/home" "$dir/authorized_keys"
  echo "$name" > "$dir/user"
  printf '%s' "$password" > "$dir/password"
}

methods=publickey
password_auth=no
kbd=no
pam=no
case $variant in
  key) ;;
  password) account; methods=password; password_auth=yes ;;
  key+password) account; methods=publickey,password; password_auth=yes ;;
  kbdint) account; methods=keyboard-interactive; kbd=yes; pam=yes ;;
  *) echo "unknown variant $variant" >&2; exit 2 ;;
esac

. "$(dirname "$0")/ports.sh"
for attempt in 1 2 3 4 5; do
port=$(free_ports 1)
listen6=""
if python3 -c "import socket; s=socket.socket(socket.AF_INET6); s.bind(('::1',$port))" 2>/dev/null; then
  listen6="ListenAddress [::1]:$port"
fi
cat > "$dir/sshd_config" <<CONF
ListenAddress 127.0.0.1:$port
$listen6
HostKey $dir/host_key
AuthorizedKeysFile $dir/authorized_keys
AuthenticationMethods $methods
PubkeyAuthentication yes
PasswordAuthentication $password_auth
KbdInteractiveAuthentication $kbd
PermitRootLogin yes
PermitEmptyPasswords no
StrictModes no
UsePAM $pam
MaxAuthTries 6
PidFile $dir/sshd.pid
Subsystem sftp ${SSHD_SUBSYSTEM:-internal-sftp -d $dir/home}
${SSHD_EXTRA:-}
CONF
/usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
pid=$!
echo $pid > "$dir/pid"
echo "$port" > "$dir/port"
if await_server 5 $pid "$dir/sshd.log" $port; then exit 0; else taken=$?; fi
# Another program took a port first: pick again.
[ $taken = 2 ] && [ $attempt -lt 5 ] && continue
break
done
echo "sshd did not start: $(cat "$dir/sshd.log")" >&2
exit 1
