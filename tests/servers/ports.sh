# Free loopback ports for the tests' servers (sourced by their scripts).
#
#   free_ports COUNT [ADDRESS]   prints COUNT distinct free ports
#
# The ports come from below the range the system hands out to outgoing
# connections (net.ipv4.ip_local_port_range): a port the system picks with
# bind(0) lies in that range, so any test's connection could take it in the
# moment between the pick and the server's own bind, and the server then
# fails with "Address already in use". The ports are held together until
# all are found, so one pick never names a port twice. Two scripts can
# still pick one port at once; a script whose server reports the port in
# use picks again (address_taken below).
free_ports() {
  python3 - "$@" <<'PY'
import random, socket, sys
count = int(sys.argv[1])
address = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"
try:
    low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
except OSError:
    low = 32768
family = socket.AF_INET6 if ":" in address else socket.AF_INET
held = []
candidates = list(range(10000, low)) if low > 11000 else []
random.shuffle(candidates)
for port in candidates:
    if len(held) == count:
        break
    s = socket.socket(family)
    try:
        s.bind((address, port))
    except OSError:
        s.close()
        continue
    held.append(s)
while len(held) < count:
    # No room below the outgoing range: let the system pick.
    s = socket.socket(family)
    s.bind((address, 0))
    held.append(s)
print(*(s.getsockname()[1] for s in held))
PY
}

# Whether a server that did not start lost its port to another program:
# its LOG says so, or (for a server that says nothing, as ProFTPD with -q)
# one of its PORTS is still held once it has ended. The script then picks
# new ports and starts it again.
#   address_taken LOG PORT...
address_taken() {
  local log=$1
  shift
  grep -qiE 'address already in use|could not bind|EADDRINUSE' "$log" 2>/dev/null && return 0
  python3 - "$@" <<'PY'
import socket, sys
for port in sys.argv[1:]:
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", int(port)))
    except OSError:
        sys.exit(0)
    finally:
        s.close()
sys.exit(1)
PY
}

# Whether the process PID (or one of its children) listens on every one of
# PORTS. A script waits for this rather than for a port that answers: a port
# another program took first answers as well, and the server that lost it
# would be taken for started.
#   serves PID PORT...
serves() {
  python3 - "$@" <<'PY'
import os, sys
pid, ports = sys.argv[1], {int(p) for p in sys.argv[2:]}
wanted = {}
for table in ("/proc/net/tcp", "/proc/net/tcp6"):
    try:
        rows = open(table).read().splitlines()[1:]
    except OSError:
        continue
    for row in rows:
        f = row.split()
        port = int(f[1].rsplit(":", 1)[1], 16)
        if f[3] == "0A" and port in ports:
            wanted["socket:[%s]" % f[9]] = port
owners = [pid]
for entry in os.listdir("/proc"):
    if entry.isdigit():
        try:
            stat = open("/proc/%s/stat" % entry).read()
        except OSError:
            continue
        if stat.rsplit(")", 1)[1].split()[1] == pid:
            owners.append(entry)
found = set()
for owner in owners:
    try:
        fds = os.listdir("/proc/%s/fd" % owner)
    except OSError:
        continue
    for fd in fds:
        try:
            link = os.readlink("/proc/%s/fd/%s" % (owner, fd))
        except OSError:
            continue
        if link in wanted:
            found.add(wanted[link])
sys.exit(0 if found == ports else 1)
PY
}

# Waits up to SECONDS for the server process PID to listen on every one of
# PORTS (listening, it takes connections). 0 once it does; else the process
# is ended, and the status is 2 when it lost a port to another program, so
# that the script picks new ports and starts it again, or 1.
#   await_server SECONDS PID LOG PORT...
await_server() {
  local tries=$(($1 * 20)) pid=$2 log=$3
  shift 3
  for ((i = 0; i < tries; i++)); do
    serves "$pid" "$@" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  address_taken "$log" "$@" && return 2
  return 1
}
