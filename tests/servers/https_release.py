#!/usr/bin/env python3
"""A release service for tests: python3's http.server over TLS on a free
loopback port. Each first path component names a case whose answer is the
file <root>/<case>.body with the status in <root>/<case>.status (200 when
missing); the case "stall" waits before it answers and "redirect" sends the
client to plain http. Every request line goes to <root>/requests.log; the
chosen port is written to --port-file once the server listens."""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def do_GET(self):
            with log_lock, open(os.path.join(args.root, "requests.log"), "a") as log:
                log.write("%s %s\n" % (self.path, self.headers.get("Accept", "")))
            case = self.path.strip("/").split("/")[0]
            if not case.replace("-", "").replace("_", "").isalnum() or not self.path.endswith("/v1/release"):
                self.send_error(404)
                return
            if case == "stall":
                time.sleep(30)
            if case == "redirect":
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%d/good/v1/release" % self.server.server_port)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body_path = os.path.join(args.root, case + ".body")
            if not os.path.exists(body_path):
                self.send_error(404)
                return
            status = 200
            status_path = os.path.join(args.root, case + ".status")
            if os.path.exists(status_path):
                status = int(open(status_path).read().strip())
            body = open(body_path, "rb").read()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            if case != "nolength":
                self.send_header("Content-Length", str(len(body)))
            else:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".part"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
