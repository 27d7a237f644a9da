#!/usr/bin/env bash
# Starts vsftpd on a free loopback port for the FTP tests: anonymous
# sign-in, TLS required for sign-in and data (data connections must reuse
# the control connection's session), files under FOLDER/root/pub, which
# anonymous users may change. Certificates come from ftp_certs.sh with KIND
# (ca, self, other). "port" and "pid" are left in FOLDER for the caller,
# which stops the daemon. Needs root (vsftpd changes root).
#
# Debian's vsftpd and proftpd can't be installed side by side (each
# conflicts with any other FTP server), so when vsftpd isn't installed it
# runs from the copy scripts/deps.sh unpacked (scripts/unpacked.txt).
#   vsftpd.sh FOLDER [KIND]
set -euo pipefail
. "$(dirname "$0")/../support/skip.sh"
dir=$(realpath -m "${1:?a folder for the server}")
kind=${2:-ca}
here=$(cd "$(dirname "$0")" && pwd)

program=$(command -v vsftpd || true)
[ -z "$program" ] && [ -x /usr/sbin/vsftpd ] && program=/usr/sbin/vsftpd
unpacked=${QUILL_UNPACKED:-/opt/quillaton-tests}/vsftpd/usr/sbin/vsftpd
[ -z "$program" ] && [ -x "$unpacked" ] && program=$unpacked
[ -n "$program" ] || skip "vsftpd is neither installed nor unpacked in $unpacked (scripts/deps.sh)"

mkdir -p "$dir/root/pub" "$dir/empty"
chmod 555 "$dir/root"
chown daemon:daemon "$dir/root/pub"
chmod 755 "$dir/empty"
"$here/ftp_certs.sh" "$dir/tls" "$kind" 127.0.0.1
. "$here/ports.sh"
for attempt in 1 2 3 4 5; do
port=$(free_ports 1)

cat > "$dir/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=NO
anon_root=$dir/root
ftp_username=daemon
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
file_open_mode=0644
chown_uploads=NO
secure_chroot_dir=$dir/empty
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
use_localtime=NO
xferlog_enable=YES
xferlog_std_format=NO
log_ftp_protocol=YES
vsftpd_log_file=$dir/vsftpd.log
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file=$dir/tls/server.pem
rsa_private_key_file=$dir/tls/server.key
pasv_enable=YES
pasv_address=127.0.0.1
max_clients=30
max_per_ip=30
CONF
"$program" "$dir/vsftpd.conf" >"$dir/stdout.log" 2>&1 &
pid=$!
echo $pid > "$dir/pid"
if await_server 5 $pid "$dir/stdout.log" $port; then echo "$port" > "$dir/port"; exit 0; else taken=$?; fi
# Another program took a port first: pick again.
[ $taken = 2 ] && [ $attempt -lt 5 ] && continue
break
done
echo "vsftpd did not start: $(cat "$dir/stdout.log")" >&2
exit 1
