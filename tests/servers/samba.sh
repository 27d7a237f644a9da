#!/usr/bin/env bash
# Starts Samba's smbd on a free loopback port with a configuration, state
# folders and a guest share of its own, for the network share tests.
#
#   samba.sh FOLDER        start; exits once the port answers
#   samba.sh stop FOLDER   stop it
#
# FOLDER gets smb.conf, "port", "pid", "smbd.log" and "share" (the guest
# share "guest", readable and writable by anyone, holding "a.txt" (the
# line "hello") and the folder "sub"). Skips (tests/support/skip.sh) when smbd isn't installed.
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"
# smbd signals its whole process group when it stops: it gets a session of
# its own (setsid), so the caller is never in that group.

if [[ ${1:-} == stop ]]; then
  dir=${2:?the server folder}
  # The daemon leads its own process group: it and its helpers go at once.
  if [[ -f $dir/pid ]]; then kill -- "-$(cat "$dir/pid")" 2>/dev/null || true; fi
  exit 0
fi

dir=${1:?a folder for the server}
smbd=$(command -v smbd || echo /usr/sbin/smbd)
if [[ ! -x $smbd ]]; then skip "smbd isn't installed (Debian's samba)"; fi
mkdir -p "$dir"/{share/sub,state,private,lock,cache,run}
printf 'hello\n' > "$dir/share/a.txt"
chmod -R a+rwX "$dir/share"
. "$(dirname "$0")/ports.sh"
for attempt in 1 2 3 4 5; do
port=$(free_ports 1)
# Guests are mapped to the account running the tests (root in CI).
guest=$(id -un)
cat > "$dir/smb.conf" <<CONF
[global]
  server role = standalone server
  workgroup = WORKGROUP
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = $port
  disable netbios = yes
  server min protocol = SMB2
  map to guest = Bad User
  guest account = $guest
  state directory = $dir/state
  private dir = $dir/private
  lock directory = $dir/lock
  cache directory = $dir/cache
  pid directory = $dir/run
  ncalrpc dir = $dir/state/ncalrpc
  log file = $dir/smbd.log
  max log size = 200
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[guest]
  path = $dir/share
  guest ok = yes
  read only = no
CONF
setsid "$smbd" --foreground --no-process-group --configfile="$dir/smb.conf" --debug-stdout -d1 >"$dir/smbd.out" 2>&1 &
pid=$!
echo $pid > "$dir/pid"
echo "$port" > "$dir/port"
if await_server 10 $pid "$dir/smbd.out" $port; then exit 0; else taken=$?; fi
# Another program took a port first: pick again.
[ $taken = 2 ] && [ $attempt -lt 5 ] && continue
break
done
echo "smbd did not start: $(cat "$dir/smbd.out")" >&2
"$0" stop "$dir"
exit 1
