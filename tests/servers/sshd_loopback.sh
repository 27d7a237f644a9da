#!/usr/bin/env bash
# Starts OpenSSH's sshd on a free loopback port with keys of its own, for
# tests that sign in as the current user with a key. Everything goes into
# FOLDER: host and user keys, the configuration, "port" and "pid" (the
# daemon's process, which the caller stops). Exits once the port answers.
set -euo pipefail
dir=${1:?a folder for the server}
mkdir -p "$dir" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$dir/user_key"
cp "$dir/user_key.pub" "$dir/authorized_keys"
chmod 600 "$dir/authorized_keys"
. "$(dirname "$0")/ports.sh"
for attempt in 1 2 3 4 5; do
port=$(free_ports 1)
cat > "$dir/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
AuthorizedKeysFile $dir/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
PidFile $dir/sshd.pid
Subsystem sftp internal-sftp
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
