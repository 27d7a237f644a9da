#!/usr/bin/env bash
# Makes the certificates of a test FTP server in FOLDER with openssl:
#   ca.pem            a certificate authority made for this run
#   server.pem/.key   what the server shows, chosen by KIND:
#                       ca     signed by that authority for the given addresses
#                       self   signed by itself for them
#                       other  signed by the authority for "other.example"
#   ftp_certs.sh FOLDER KIND ADDRESS...
set -euo pipefail
dir=${1:?a folder}
kind=${2:?ca, self or other}
shift 2
sans=""
for a in "$@"; do sans+="${sans:+,}IP:$a"; done
[ "$kind" = other ] && sans="DNS:other.example"
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quillaton test authority" \
  -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
if [ "$kind" = self ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
    -keyout server.key -out server.pem -addext "subjectAltName=$sans" 2>/dev/null
else
  openssl req -newkey rsa:2048 -nodes -subj "/CN=test server" -keyout server.key -out server.csr 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$sans" > server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile server.ext -out server.pem 2>/dev/null
fi
chmod 600 server.key ca.key
