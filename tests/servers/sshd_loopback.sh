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
for _ in $(seq 100); do
  if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null && serves $pid $port; then exit 0; fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
done
# Another program took the port first: pick again.
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
if [ $attempt -lt 5 ] && address_taken "$dir/sshd.log" $port; then continue; fi
break
done
echo "sshd did not start: $(cat "$dir/sshd.log")" >&2
exit 1
