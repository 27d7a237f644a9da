#!/usr/bin/env bash
# Starts Apache's WebDAV server (mod_dav, mod_dav_fs) on free loopback
# ports with a ServerRoot of its own in FOLDER, for the WebDAV client's
# tests. The share is FOLDER/www (made when missing), signed in with Basic
# (user "tester", password "tester-pw" in FOLDER/htpasswd). Three ports:
# plain http, https with a certificate our own CA (FOLDER/ca.pem) signed
# for 127.0.0.1, and https with a self-signed one. Writes "port",
# "tls_port", "self_port" and "pid" (the caller stops the process); the
# access log FOLDER/access.log holds "METHOD PATH STATUS" lines, never a
# header's value; FOLDER/connections.log holds "CLIENT-PORT METHOD PATH
# DEPTH" lines, one TCP connection to each client port. Exits once the
# ports answer.
set -euo pipefail
dir=$(realpath -m "${1:?a folder for the server}")
mods=/usr/lib/apache2/modules
mkdir -p "$dir/www" "$dir/lock" "$dir/run"
. "$(dirname "$0")/ports.sh"

cd "$dir"
if [ ! -f ca.pem ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Quillaton Test CA' 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' > ext.cnf
  openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj '/CN=127.0.0.1' 2>/dev/null
  openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 -extfile ext.cnf 2>/dev/null
  openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 -subj '/CN=127.0.0.1' \
    -addext 'subjectAltName=IP:127.0.0.1' 2>/dev/null
fi
htpasswd -cbm htpasswd tester tester-pw 2>/dev/null

user_lines=""
if [ "$(id -u)" = 0 ]; then
  # Apache won't serve as root: its children run as nobody, who needs the share.
  user_lines=$'User nobody\nGroup nogroup'
  chmod -R a+rwX www lock
fi

for attempt in 1 2 3 4 5; do
# The three ports are taken together (ports.sh).
read -r port tls_port self_port < <(free_ports 3)
: > error.log
cat > httpd.conf <<CONF
ServerRoot $dir
ServerName 127.0.0.1
PidFile $dir/run/httpd.pid
ErrorLog $dir/error.log
LogLevel warn
$user_lines
LoadModule mpm_event_module $mods/mod_mpm_event.so
LoadModule authz_core_module $mods/mod_authz_core.so
LoadModule authn_core_module $mods/mod_authn_core.so
LoadModule authn_file_module $mods/mod_authn_file.so
LoadModule authz_user_module $mods/mod_authz_user.so
LoadModule auth_basic_module $mods/mod_auth_basic.so
LoadModule dav_module $mods/mod_dav.so
LoadModule dav_fs_module $mods/mod_dav_fs.so
LoadModule ssl_module $mods/mod_ssl.so
# As in Debian's own set-up: folders without their "/" are redirected, and
# a folder's GET is an index page (the one lftp lists).
LoadModule dir_module $mods/mod_dir.so
LoadModule autoindex_module $mods/mod_autoindex.so
Mutex file:$dir/run default
Listen 127.0.0.1:$port
Listen 127.0.0.1:$tls_port
Listen 127.0.0.1:$self_port
LogFormat "%m %U %>s" short
CustomLog $dir/access.log short
LogFormat "%{remote}p %m %U %{Depth}i" connection
CustomLog $dir/connections.log connection
DocumentRoot $dir/www
DavLockDB $dir/lock/DavLock
SSLSessionCache none
<Directory $dir/www>
  Dav On
  Options Indexes
  AuthType Basic
  AuthName "Quillaton test share"
  AuthUserFile $dir/htpasswd
  Require valid-user
</Directory>
<VirtualHost 127.0.0.1:$tls_port>
  SSLEngine on
  SSLCertificateFile $dir/srv.pem
  SSLCertificateKeyFile $dir/srv.key
</VirtualHost>
<VirtualHost 127.0.0.1:$self_port>
  SSLEngine on
  SSLCertificateFile $dir/self.pem
  SSLCertificateKeyFile $dir/self.key
</VirtualHost>
CONF

/usr/sbin/apache2 -f "$dir/httpd.conf" -DFOREGROUND 2>>"$dir/error.log" &
pid=$!
echo $pid > pid
echo "$port" > port
echo "$tls_port" > tls_port
echo "$self_port" > self_port
if await_server 10 $pid error.log $port $tls_port $self_port; then exit 0; else taken=$?; fi
# Another program took a port first: pick again.
[ $taken = 2 ] && [ $attempt -lt 5 ] && continue
break
done
echo "apache2 did not start: $(cat "$dir/error.log")" >&2
exit 1
