#!/usr/bin/env bash
# Starts ProFTPD on loopback for the FTP tests, serving FOLDER/root to the
# user "tester" (password in FOLDER/password), with TLS offered on a free
# port of 127.0.0.1 and TLS from the first byte on port 990 of an address
# of its own (127.0.0.N, in FOLDER/implicit_host). Certificates come from
# ftp_certs.sh with KIND (ca, self, other). Commands received go to
# FOLDER/commands.log; "port" and "pid" are left in FOLDER for the caller,
# which stops the daemon. Needs root (port 990, the change of root).
# With PROFTPD_TLS_REQUIRED=off, plain FTP sign-ins are taken as well;
# PROFTPD_TLS_PROTOCOLS names the TLS versions offered (TLSv1.2 TLSv1.3).
#   proftpd.sh FOLDER [KIND]
set -euo pipefail
dir=$(realpath -m "${1:?a folder for the server}")
kind=${2:-ca}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir/root"
. "$here/ports.sh"
implicit=""
for _ in $(seq 20); do
  candidate="127.0.0.$((RANDOM % 200 + 20))"
  if python3 -c 'import socket,sys; s=socket.socket(); s.bind((sys.argv[1],990))' "$candidate" 2>/dev/null; then
    implicit=$candidate
    break
  fi
done
[ -n "$implicit" ] || { echo "no loopback address has port 990 free" >&2; exit 1; }
"$here/ftp_certs.sh" "$dir/tls" "$kind" 127.0.0.1 "$implicit"

password="secret-$RANDOM"
printf '%s' "$password" > "$dir/password"
hash=$(openssl passwd -5 "$password")
uid=$(id -u)
gid=$(id -g)
echo "tester:$hash:$uid:$gid::$dir/root:/bin/sh" > "$dir/passwd"
echo "testers:x:$gid:tester" > "$dir/group"
chmod 600 "$dir/passwd"

site() {
  cat <<SITE
  AuthOrder mod_auth_file.c
  AuthUserFile $dir/passwd
  AuthGroupFile $dir/group
  RequireValidShell off
  RootLogin on
  DefaultRoot ~
  AllowOverwrite on
  AllowStoreRestart on
  AllowRetrieveRestart on
  ShowSymlinks on
  TimesGMT on
  Umask 022
  TLSEngine on
  TLSProtocol ${PROFTPD_TLS_PROTOCOLS:-TLSv1.2 TLSv1.3}
  TLSRSACertificateFile $dir/tls/server.pem
  TLSRSACertificateKeyFile $dir/tls/server.key
  TLSVerifyClient off
  TLSRequired ${PROFTPD_TLS_REQUIRED:-on}
  TLSLog $dir/tls.log
  ExtendedLog $dir/commands.log ALL commands
SITE
}

for attempt in 1 2 3 4 5; do
port=$(free_ports 1)
cat > "$dir/proftpd.conf" <<CONF
ModulePath /usr/lib/proftpd
<IfModule mod_dso.c>
  LoadModule mod_tls.c
</IfModule>
ServerType standalone
ServerName "Quillaton test"
DefaultServer on
DefaultAddress 127.0.0.1
SocketBindTight on
Port $port
User $(id -un)
Group $(id -gn)
PidFile $dir/proftpd.pid
ScoreboardFile $dir/scoreboard
WtmpLog off
UseReverseDNS off
UseIPv6 off
<IfModule mod_delay.c>
  DelayEngine off
</IfModule>
<IfModule mod_ident.c>
  IdentLookups off
</IfModule>
LogFormat commands "%L %m %J"
MaxInstances 30
$(site)
<VirtualHost $implicit>
  Port 990
  ServerName "Quillaton test, TLS from the first byte"
$(site)
  TLSOptions UseImplicitSSL
</VirtualHost>
CONF
/usr/sbin/proftpd -n -q -c "$dir/proftpd.conf" >"$dir/proftpd.log" 2>&1 &
pid=$!
echo $pid > "$dir/pid"
echo "$implicit" > "$dir/implicit_host"
if await_server 5 $pid "$dir/proftpd.log" $port 990; then echo "$port" > "$dir/port"; exit 0; else taken=$?; fi
# Another program took a port first: pick again.
[ $taken = 2 ] && [ $attempt -lt 5 ] && continue
break
done
echo "proftpd did not start: $(cat "$dir/proftpd.log")" >&2
exit 1
