#!/usr/bin/env python3
"""A scripted FTP server for tests: serves a real folder on 127.0.0.1,
logs every command line it receives and misbehaves on request.

  ftp_fake.py --root DIR --port-file FILE --log FILE [--config FILE]

The configuration is JSON; every key is optional:
  users            {"name": "password"}; anonymous always signs in
  refuse_password  how many times a right password is still answered 530
  max_logins       sign-ins after this many are answered 530
  mlsd             "ok" or a reply such as "500 Unknown command"
  mlst             true to answer MLST
  epsv             false answers EPSV with 500
  pasv_host        the address named in PASV replies (default 127.0.0.1)
  rest             "ok" or "refuse"
  cut_after        RETR from the start sends this many bytes, then cuts the
                   data connection off
  list_delay       seconds each listing waits before its data
  pwd              false answers PWD with 550
  size             false answers SIZE with 500
  idle_close       seconds without a command after which a session ends,
                   logged as "(closed: idle)" once the connection is shut
  idle_reply       false ends it silently, else with "421 Timeout."
  silent_on        a command word the server never answers (it reads on)
  flood_on         a command word answered with an endless line
  ipv6             true listens on ::1 instead of 127.0.0.1
  unix_lines       extra LIST lines sent before the folder's own
  machine_lines    extra MLSD lines sent before the folder's own
The port goes into --port-file once the server listens.
"""
import argparse
import json
import os
import socket
import socketserver
import stat
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--port-file", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--config")
args = parser.parse_args()
config = {}
if args.config:
    with open(args.config) as f:
        config = json.load(f)

root = os.path.realpath(args.root)
log_lock = threading.Lock()
state_lock = threading.Lock()
state = {"logins": 0, "refusals": 0, "connections": 0}


def log(conn, line):
    with log_lock:
        with open(args.log, "a", encoding="utf-8", errors="surrogateescape") as f:
            f.write(f"{conn} {line}\n")


def local(path):
    full = os.path.realpath(os.path.join(root, path.lstrip("/")))
    if full != root and not full.startswith(root + os.sep):
        return None
    return full


def mlsd_line(name, full):
    st = os.lstat(full)
    if stat.S_ISDIR(st.st_mode):
        kind = "dir"
    elif stat.S_ISLNK(st.st_mode):
        kind = "OS.unix=slink:" + os.readlink(full)
    else:
        kind = "file"
    when = time.strftime("%Y%m%d%H%M%S", time.gmtime(st.st_mtime))
    return (f"type={kind};size={st.st_size};modify={when};unix.mode={stat.S_IMODE(st.st_mode):04o};"
            f"unix.uid={st.st_uid};unix.gid={st.st_gid}; {name}")


def unix_line(name, full):
    st = os.lstat(full)
    kind = "d" if stat.S_ISDIR(st.st_mode) else "l" if stat.S_ISLNK(st.st_mode) else "-"
    mode = stat.filemode(st.st_mode)[1:]
    when = time.strftime("%b %d %Y", time.gmtime(st.st_mtime))
    tail = f" -> {os.readlink(full)}" if kind == "l" else ""
    return f"{kind}{mode} 1 {st.st_uid} {st.st_gid} {st.st_size} {when} {name}{tail}"


class Session(socketserver.StreamRequestHandler):
    def reply(self, text):
        self.wfile.write((text + "\r\n").encode("utf-8", "surrogateescape"))
        self.wfile.flush()

    def open_passive(self):
        listener = socket.socket(Server.address_family, socket.SOCK_STREAM)
        listener.bind((HOST, 0))
        listener.listen(1)
        listener.settimeout(10)
        self.passive = listener
        return listener.getsockname()[1]

    def data(self):
        if not self.passive:
            return None
        try:
            conn, _ = self.passive.accept()
        except OSError:
            return None
        finally:
            self.passive.close()
            self.passive = None
        return conn

    def send_listing(self, lines):
        self.reply("150 Here comes the listing.")
        conn = self.data()
        if conn is None:
            self.reply("425 No data connection.")
            return
        if config.get("list_delay"):
            time.sleep(config["list_delay"])
        conn.sendall("".join(l + "\r\n" for l in lines).encode("utf-8", "surrogateescape"))
        conn.close()
        self.reply("226 Listing sent.")

    def handle(self):
        with state_lock:
            state["connections"] += 1
            self.conn_id = state["connections"]
        self.passive = None
        self.rest = 0
        self.user = None
        self.signed_in = False
        self.rename_from = None
        self.reply("220 Scripted FTP ready.")
        if config.get("idle_close"):
            self.connection.settimeout(config["idle_close"])
        while True:
            try:
                raw = self.rfile.readline()
            except (TimeoutError, socket.timeout):
                if config.get("idle_reply", True):
                    self.reply("421 Timeout.")
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                log(self.conn_id, "(closed: idle)")
                return
            if not raw:
                return
            line = raw.decode("utf-8", "surrogateescape").rstrip("\r\n")
            log(self.conn_id, line)
            word, _, arg = line.partition(" ")
            word = word.upper()
            if word == config.get("silent_on"):
                continue
            if word == config.get("flood_on"):
                try:
                    self.wfile.write(b"200 ")
                    while True:
                        self.wfile.write(b"x" * 65536)
                except OSError:
                    return
            handler = getattr(self, "do_" + word, None)
            if word not in ("USER", "PASS", "QUIT") and not self.signed_in:
                self.reply("530 Please sign in first.")
                continue
            if handler is None:
                self.reply("500 Unknown command.")
                continue
            if handler(arg) == "quit":
                return

    def do_QUIT(self, arg):
        self.reply("221 Bye.")
        return "quit"

    def do_USER(self, arg):
        self.user = arg
        self.reply("331 Password, please.")

    def do_PASS(self, arg):
        users = config.get("users", {})
        ok = self.user == "anonymous" or users.get(self.user) == arg
        with state_lock:
            if ok and state["refusals"] < config.get("refuse_password", 0):
                state["refusals"] += 1
                ok = False
            if ok and "max_logins" in config and state["logins"] >= config["max_logins"]:
                ok = False
            if ok:
                state["logins"] += 1
        if ok:
            self.signed_in = True
            self.reply("230 Signed in.")
        else:
            self.reply("530 Login incorrect.")

    def do_PWD(self, arg):
        if config.get("pwd", True):
            self.reply('257 "/" is the current folder.')
        else:
            self.reply("550 PWD is not for you.")

    def do_TYPE(self, arg):
        self.reply("200 Type set.")

    def do_NOOP(self, arg):
        self.reply("200 OK.")

    def do_EPSV(self, arg):
        if not config.get("epsv", True):
            self.reply("500 EPSV not understood.")
            return
        port = self.open_passive()
        self.reply(f"229 Entering Extended Passive Mode (|||{port}|)")

    def do_PASV(self, arg):
        port = self.open_passive()
        host = config.get("pasv_host", "127.0.0.1").replace(".", ",")
        self.reply(f"227 Entering Passive Mode ({host},{port >> 8},{port & 255}).")

    def listing_folder(self, arg):
        full = local(arg or "/")
        if full is None or not os.path.isdir(full):
            self.reply("550 No such file or directory.")
            return None
        return full

    def do_MLSD(self, arg):
        answer = config.get("mlsd", "ok")
        if answer != "ok":
            self.reply(answer)
            return
        full = self.listing_folder(arg)
        if full is None:
            return
        lines = list(config.get("machine_lines", []))
        lines += [mlsd_line(n, os.path.join(full, n)) for n in sorted(os.listdir(full))]
        self.send_listing(lines)

    def do_LIST(self, arg):
        full = self.listing_folder(arg)
        if full is None:
            return
        lines = list(config.get("unix_lines", []))
        lines += [unix_line(n, os.path.join(full, n)) for n in sorted(os.listdir(full))]
        self.send_listing(lines)

    def do_MLST(self, arg):
        full = local(arg)
        if not config.get("mlst", False):
            self.reply("500 Unknown command.")
        elif full is None or not os.path.lexists(full):
            self.reply("550 No such file or directory.")
        else:
            self.reply(f"250-Listing {arg}")
            self.reply(" " + mlsd_line(arg, full))
            self.reply("250 End.")

    def do_SIZE(self, arg):
        full = local(arg)
        if not config.get("size", True):
            self.reply("500 Unknown command.")
        elif full is None or not os.path.isfile(full):
            self.reply("550 Could not get file size.")
        else:
            self.reply(f"213 {os.path.getsize(full)}")

    def do_MDTM(self, arg):
        full = local(arg)
        if full is None or not os.path.exists(full):
            self.reply("550 No such file.")
        else:
            self.reply("213 " + time.strftime("%Y%m%d%H%M%S", time.gmtime(os.path.getmtime(full))))

    def do_REST(self, arg):
        if config.get("rest", "ok") != "ok":
            self.reply("502 REST is not for you.")
            return
        self.rest = int(arg)
        self.reply(f"350 Restarting at {self.rest}.")

    def do_RETR(self, arg):
        full = local(arg)
        if full is None or not os.path.isfile(full):
            self.reply("550 No such file or directory.")
            return
        self.reply("150 Opening data connection.")
        conn = self.data()
        if conn is None:
            self.reply("425 No data connection.")
            return
        offset = self.rest
        self.rest = 0
        with open(full, "rb") as f:
            f.seek(offset)
            body = f.read()
        cut = config.get("cut_after")
        if cut is not None and offset == 0 and cut < len(body):
            conn.sendall(body[:cut])
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            conn.close()
            self.reply("426 Connection closed; transfer aborted.")
            return
        try:
            conn.sendall(body)
            conn.close()
        except OSError:
            self.reply("426 Transfer aborted.")
            return
        self.reply("226 Transfer complete.")

    def receive(self, arg, mode):
        full = local(arg)
        if full is None:
            self.reply("553 Not allowed.")
            return
        self.reply("150 Ready for the data.")
        conn = self.data()
        if conn is None:
            self.reply("425 No data connection.")
            return
        with open(full, mode) as f:
            while True:
                try:
                    chunk = conn.recv(65536)
                except OSError:
                    conn.close()
                    self.reply("426 Transfer aborted.")
                    return
                if not chunk:
                    break
                f.write(chunk)
        conn.close()
        self.reply("226 Transfer complete.")

    def do_STOR(self, arg):
        self.receive(arg, "wb")

    def do_APPE(self, arg):
        self.receive(arg, "ab")

    def do_MKD(self, arg):
        full = local(arg)
        if full is None:
            self.reply("550 Not allowed.")
        elif os.path.exists(full):
            self.reply(f"550 {arg}: File exists")
        else:
            os.mkdir(full)
            self.reply(f'257 "{arg}" created.')

    def do_RMD(self, arg):
        full = local(arg)
        try:
            os.rmdir(full)
            self.reply("250 Removed.")
        except OSError as e:
            self.reply(f"550 {arg}: {e.strerror}")

    def do_DELE(self, arg):
        full = local(arg)
        try:
            os.remove(full)
            self.reply("250 Deleted.")
        except OSError as e:
            self.reply(f"550 {arg}: {e.strerror}")

    def do_RNFR(self, arg):
        full = local(arg)
        if full is None or not os.path.lexists(full):
            self.reply("550 No such file or directory.")
            return
        self.rename_from = full
        self.reply("350 Ready for RNTO.")

    def do_RNTO(self, arg):
        full = local(arg)
        if self.rename_from is None or full is None:
            self.reply("503 RNFR first.")
            return
        os.rename(self.rename_from, full)
        self.rename_from = None
        self.reply("250 Renamed.")

    def do_SITE(self, arg):
        word, _, rest = arg.partition(" ")
        if word.upper() != "CHMOD":
            self.reply("500 Unknown SITE command.")
            return
        mode, _, path = rest.partition(" ")
        full = local(path)
        try:
            os.chmod(full, int(mode, 8) & 0o777)
            self.reply("200 Mode changed.")
        except (OSError, TypeError, ValueError):
            self.reply(f"550 {path}: No such file or directory")

    def do_MFMT(self, arg):
        when, _, path = arg.partition(" ")
        full = local(path)
        if full is None or not os.path.exists(full):
            self.reply("550 No such file.")
            return
        t = time.strptime(when, "%Y%m%d%H%M%S")
        import calendar
        seconds = calendar.timegm(t)
        os.utime(full, (seconds, seconds))
        self.reply(f"213 Modify={when}; {path}")


HOST = "::1" if config.get("ipv6") else "127.0.0.1"


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    address_family = socket.AF_INET6 if config.get("ipv6") else socket.AF_INET


server = Server((HOST, 0), Session)
with open(args.port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(args.port_file + ".tmp", args.port_file)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
