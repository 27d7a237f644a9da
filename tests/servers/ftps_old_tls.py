#!/usr/bin/env python3
"""An FTP server front that offers TLS only in a version older than 1.2,
for the client's refusal of it: it greets, answers AUTH TLS with 234 and
then takes the handshake with at most TLS --version (1.0 or 1.1), as an
old server would. Nothing after the handshake is served.

  ftps_old_tls.py --cert PEM --key KEY --version 1.1 --port-file FILE
"""
import argparse
import warnings
import os
import socket
import ssl
import threading


def serve(conn, context):
    try:
        f = conn.makefile("rwb", buffering=0)
        f.write(b"220 old TLS only\r\n")
        for line in f:
            if line.upper().startswith(b"AUTH TLS"):
                f.write(b"234 go ahead\r\n")
                try:
                    context.wrap_socket(conn, server_side=True).close()
                except (ssl.SSLError, OSError):
                    pass
                return
            f.write(b"530 sign in over TLS first\r\n")
    finally:
        conn.close()


def main():
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--version", choices=["1.0", "1.1"], default="1.1")
    p.add_argument("--port-file", required=True)
    args = p.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.set_ciphers("DEFAULT:@SECLEVEL=0")
    context.minimum_version = ssl.TLSVersion.TLSv1
    context.maximum_version = ssl.TLSVersion.TLSv1 if args.version == "1.0" else ssl.TLSVersion.TLSv1_1
    context.load_cert_chain(args.cert, args.key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as out:
        out.write(str(listener.getsockname()[1]))
    os.rename(tmp, args.port_file)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, context), daemon=True).start()


if __name__ == "__main__":
    main()
