#!/usr/bin/env python3
"""A small scripted WebDAV server on a free loopback port, for the WebDAV
client's tests: it serves a folder (--root), logs every request and acts
out the answers real servers rarely give.

The log (--log) gets one line per request: "METHOD PATH" and the headers
the tests look at (Depth, Range, Destination, Overwrite, Content-Length),
plus "auth" when an Authorization header came (its value is never written).

Behaviours:
  --user/--password   every request needs that Basic sign-in (else 401)
  --range wrong       a Range is answered 206 from byte 0; else Range is ignored (200)
  --root-status N     PROPFIND of "/" is answered with status N
  --bare-root         PROPFIND of "/" describes it without a resource type
  /plain200           PROPFIND answered 200 with a web page
  /huge               a 207 declaring a body beyond 256 MiB
  /moved              a redirect to another server
  /silent             never answers
  /stall              a GET whose body stops after 10 bytes
  --many N            PROPFIND of "/many/" lists N generated files, sent in
                      chunks as they are made (nothing of them on disk)
  --pad P             each of those carries a P-byte property of another
                      namespace, which a listing reads past
  --hostile           the listing of "/hostile/" adds a name too long for any
                      local disk and thirteen hrefs no folder can hold
                      (escaped "/", "..", NUL, absolute, another folder's,
                      another host's)
  --nest              "/nest/" holds "f.txt" and "loop/", which is "/nest/"
                      again, for ever (nothing of it on disk)
  --about-other       every PROPFIND under "/full/" is answered with the
                      entry of "/full/" itself
  --no-room           every PUT is answered 507 Insufficient Storage
  /cut                a GET that announces 1000 bytes, sends 10 and closes
"""
import argparse
import base64
import email.utils
import os
import re
import shutil
import socketserver
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

args = None
log_lock = threading.Lock()


HOSTILE_HREFS = [
    "/hostile/a%2Fb", "/hostile/..", "/hostile/.", "/hostile/nul%00byte", "/hostile/%2e%2e", "/hostile/%2F",
    "/hostile/end%00", "/etc/passwd", "/hostile/../../etc/shadow", "http://127.0.0.2:9/elsewhere/x.txt",
    "/other/y.txt", "/hostile/deeper/z.txt", "/",
]
LONG_NAME = "n" * 300 + ".txt"
NEST = re.compile(r"^/nest(/loop)*/?$")
NEST_FILE = re.compile(r"^/nest(/loop)*/f\.txt$")


def response(href, is_dir, size=0, mtime=1_700_000_000):
    rtype = "<D:collection/>" if is_dir else ""
    length = "" if is_dir else f"<D:getcontentlength>{size}</D:getcontentlength>"
    date = email.utils.formatdate(mtime, usegmt=True)
    return (f"<D:response><D:href>{href}</D:href><D:propstat><D:prop><D:resourcetype>{rtype}"
            f"</D:resourcetype>{length}<D:getlastmodified>{date}</D:getlastmodified></D:prop>"
            "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>")


def multistatus(responses):
    return ('<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">' + "".join(responses) +
            "</D:multistatus>").encode()


def log_line(text):
    with log_lock:
        with open(args.log, "a", encoding="utf-8") as f:
            f.write(text + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes: without this each answer
    # waits for the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, *a):
        pass

    def local(self, path):
        rel = urllib.parse.unquote(urllib.parse.urlsplit(path).path)
        full = os.path.normpath(os.path.join(args.root, rel.lstrip("/")))
        if not (full + "/").startswith(os.path.normpath(args.root) + "/"):
            return None
        return full

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def handle_one(self):
        parts = [self.command, self.path]
        for h in ("Depth", "Range", "Destination", "Overwrite", "Content-Length"):
            if self.headers.get(h) is not None:
                parts.append(f"{h}={self.headers.get(h)}")
        if self.headers.get("Authorization"):
            parts.append("auth")
        log_line(" ".join(parts))
        if args.user:
            want = "Basic " + base64.b64encode(f"{args.user}:{args.password}".encode()).decode()
            if self.headers.get("Authorization") != want:
                self.body()
                self.send(401, b"sign in", [("WWW-Authenticate", 'Basic realm="fake"')])
                return
        getattr(self, "do_" + self.command.replace("-", "_") + "_", self.unknown)()

    def unknown(self):
        self.send(501)

    def do_PROPFIND_(self):
        self.body()
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        special = path.rstrip("/") or "/"
        if special == "/plain200":
            self.send(200, b"<html>not a share</html>", [("Content-Type", "text/html")])
            return
        if special == "/moved":
            self.send(301, b"", [("Location", "http://127.0.0.2:9/moved/")])
            return
        if special == "/huge":
            self.send_response(207)
            self.send_header("Content-Length", str(300 * 1024 * 1024))
            self.end_headers()
            self.wfile.write(b"<x>" * 1000)
            self.close_connection = True
            return
        if special == "/many" and args.many:
            self.send_many()
            return
        if special == "/silent":
            time.sleep(30)
            return
        if args.nest and NEST.match(path):
            folder = path.rstrip("/") + "/"
            items = [response(folder, True)]
            if self.headers.get("Depth") == "1":
                items += [response(folder + "loop/", True), response(folder + "f.txt", False, 6)]
            self.send(207, multistatus(items), [("Content-Type", "application/xml; charset=utf-8")])
            return
        if args.about_other and path.startswith("/full/") and path != "/full/":
            self.send(207, multistatus([response("/full/", True)]), [("Content-Type", "application/xml")])
            return
        if path == "/" and args.root_status:
            self.send(args.root_status)
            return
        if path == "/" and args.bare_root:
            self.send(207, b'<?xml version="1.0"?><D:multistatus xmlns:D="DAV:"><D:response><D:href>/</D:href>'
                           b'<D:propstat><D:prop/><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>'
                           b'</D:multistatus>')
            return
        full = self.local(self.path)
        if full is None or not os.path.exists(full):
            self.send(404)
            return
        items = [(path, full)]
        if self.headers.get("Depth") == "1" and os.path.isdir(full):
            for name in sorted(os.listdir(full)):
                items.append((path.rstrip("/") + "/" + name, os.path.join(full, name)))
        out = ['<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">']
        for href, f in items:
            st = os.stat(f)
            is_dir = os.path.isdir(f)
            quoted = urllib.parse.quote(href) + ("/" if is_dir and not href.endswith("/") else "")
            out.append(response(quoted, is_dir, st.st_size, st.st_mtime))
        if args.hostile and path.rstrip("/") == "/hostile" and self.headers.get("Depth") == "1":
            out.append(response("/hostile/" + LONG_NAME, False, 4))
            out += [response(href, False, 4) for href in HOSTILE_HREFS]
        out.append("</D:multistatus>")
        self.send(207, "".join(out).encode(), [("Content-Type", "application/xml; charset=utf-8")])

    def send_many(self):
        self.send_response(207)
        self.send_header("Content-Type", "application/xml; charset=utf-8")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        pad = f'<x:note xmlns:x="urn:quill-fake">{"p" * args.pad}</x:note>' if args.pad else ""
        date = email.utils.formatdate(1_700_000_000, usegmt=True)

        def chunk(text):
            data = text.encode()
            self.wfile.write(f"{len(data):x}\r\n".encode() + data + b"\r\n")

        chunk('<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:"><D:response>'
              '<D:href>/many/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>'
              '</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>')
        for start in range(0, args.many, 1000):
            chunk("".join(
                f"<D:response><D:href>/many/f{i:07d}.bin</D:href><D:propstat><D:prop><D:resourcetype/>"
                f"<D:getcontentlength>{i * 37 % 100000}</D:getcontentlength><D:getlastmodified>{date}"
                f"</D:getlastmodified>{pad}</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
                for i in range(start, min(start + 1000, args.many))))
        chunk("</D:multistatus>")
        self.wfile.write(b"0\r\n\r\n")

    def do_GET_(self):
        if self.path in ("/cut", "/stall"):
            # 1000 bytes announced, 10 sent; then the end, or silence.
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            if self.path == "/cut":
                self.close_connection = True
            else:
                time.sleep(30)
            return
        if args.nest and NEST_FILE.match(urllib.parse.urlsplit(self.path).path):
            self.send(200, b"nested")
            return
        full = self.local(self.path)
        if full is None or not os.path.isfile(full):
            self.send(404)
            return
        with open(full, "rb") as f:
            data = f.read()
        if self.headers.get("Range") and args.range == "wrong":
            self.send(206, data, [("Content-Range", f"bytes 0-{len(data) - 1}/{len(data)}")])
        else:
            self.send(200, data)

    def do_PUT_(self):
        data = self.body()
        if args.no_room:
            self.send(507)
            return
        full = self.local(self.path)
        if full is None:
            self.send(403)
            return
        with open(full, "wb") as f:
            f.write(data)
        self.send(201)

    def do_MKCOL_(self):
        full = self.local(self.path)
        if full is None or os.path.exists(full):
            self.send(405)
            return
        os.mkdir(full)
        self.send(201)

    def do_DELETE_(self):
        full = self.local(self.path)
        if full is None or not os.path.exists(full):
            self.send(404)
            return
        if os.path.isdir(full):
            shutil.rmtree(full)
        else:
            os.remove(full)
        self.send(204)

    def do_MOVE_(self):
        full = self.local(self.path)
        dest = self.local(self.headers.get("Destination", ""))
        if full is None or dest is None or not os.path.exists(full):
            self.send(404)
            return
        if os.path.exists(dest) and self.headers.get("Overwrite") == "F":
            self.send(412)
            return
        os.rename(full, dest)
        self.send(201)


for verb in ("GET", "PUT", "PROPFIND", "MKCOL", "DELETE", "MOVE", "HEAD", "POST", "OPTIONS"):
    setattr(Handler, "do_" + verb, Handler.handle_one)


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--range", default="ignore")
    p.add_argument("--root-status", type=int, default=0)
    p.add_argument("--bare-root", action="store_true")
    p.add_argument("--many", type=int, default=0)
    p.add_argument("--pad", type=int, default=0)
    p.add_argument("--hostile", action="store_true")
    p.add_argument("--nest", action="store_true")
    p.add_argument("--about-other", action="store_true")
    p.add_argument("--no-room", action="store_true")
    args = p.parse_args()
    ThreadingHTTPServer.daemon_threads = True
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
