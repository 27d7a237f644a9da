#!/usr/bin/env python3
"""Mutates seed files and hands each case to bench_fuzz_driver in a child
process of its own, counting cases, crashes (the child ended by a signal),
hangs (a case over the time limit) and the children's peak memory.

Case N of a format is made from a random generator seeded with the run's
seed, the format and N alone, so a case can be made again exactly
(--only FORMAT --case N) whatever the timing or the number of jobs.

The address-space limit comes from the caller (run.sh sets ulimit -v);
every child inherits it. Cases that crashed or hung are kept in
OUT/FORMAT/ under names that give their case number, and a hang is run
again alone with a longer limit to tell a slow case from an endless one.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import select
import shutil
import signal
import sys
import threading
import time

# Row name: (driver format, seed file endings, dictionary of tokens).
PICTURE_WORDS = [b"\x00", b"\xff", b"\xff\xff\xff\xff", b"\x7f\xff\xff\xff", b"\x00\x00\x00\x00", b"\x80\x00\x00\x00",
                 b"\x00\x01\x00\x00", b"\xff\xd8", b"\xff\xc0", b"\xff\xda", b"\xff\xd9", b"IDAT", b"IHDR", b"IEND",
                 b"PLTE", b"tRNS", b"VP8 ", b"VP8L", b"VP8X", b"ALPH", b"\x02\x02", b"\n", b"-Y 65535 +X 65535\n"]
XML_WORDS = [b"<Folder>", b"</Folder>", b"<Server>", b"</Server>", b"<Servers>", b"<Host>", b"<Port>", b"<Protocol>",
             b"<Name>", b"<RemoteDir>", b"<LocalDir>", b"<Logontype>", b"&amp;", b"&#13;", b"&#0;", b"<![CDATA[",
             b"]]>", b"<!DOCTYPE a [<!ENTITY e \"xxxxxxxx\">]>", b"&e;", b"expanded=\"1\"", b"1 0 4 home 4 user",
             b"99999999999", b"-1", b"\x00", b"\xff\xfe"]
INI_WORDS = [b"[Sessions\\", b"]\n", b"HostName=", b"UserName=", b"PortNumber=", b"FSProtocol=", b"RemoteDirectory=",
             b"LocalDirectory=", b"Ftps=", b"%", b"%2F", b"%ZZ", b"/", b"\r\n", b"=", b"99999999999", b"-1", b"\x00",
             b"[Configuration]\n", b"Note="]
MD_WORDS = [b"#", b"## ", b"*", b"**", b"_", b"`", b"```\n", b"> ", b"- ", b"1. ", b"|", b"| --- |", b"[", b"](",
            b")", b"![", b"<", b">", b"&amp;", b"&#x1F600;", b"&#99999999;", b"\n", b"\n\n", b"    ", b"\t",
            b"<div>", b"---\n", b"\xe2\x80\x8b", b"\xff", b"(page.md#a)", b"[x]: y\n", b"\\"]
CUBE_WORDS = [b"LUT_3D_SIZE ", b"LUT_1D_SIZE ", b"DOMAIN_MIN ", b"DOMAIN_MAX ", b"TITLE \"", b"\"", b"#", b"\n",
              b"\r\n", b" ", b"0", b"1", b"256", b"65536", b"4294967297", b"1e308", b"-1e308", b"nan", b"inf",
              b"-0", b".5", b"1e-45", b"\xff"]
ARCHIVE_WORDS = [b"\x00", b"\xff", b"\xff\xff\xff\xff", b"\x7f\xff\xff\xff", b"PK\x03\x04", b"PK\x01\x02",
                 b"PK\x05\x06", b"ustar", b"ustar  \x00", b"../", b"/", b"a/a/a/a/", b"BZh9", b"7z\xbc\xaf\x27\x1c",
                 b"\x1f\x8b"]
PDF_WORDS = [b"obj", b"endobj", b"stream\n", b"endstream", b"xref", b"trailer", b"startxref", b"/Length 99999999",
             b"/Kids [3 0 R 3 0 R]", b"/Parent 2 0 R", b"/Count -1", b"/MediaBox [0 0 1e30 1e30]", b"<<", b">>",
             b"[", b"]", b"(", b")", b"0 0 R", b"/Filter /FlateDecode", b"q 1 0 0 1 0 0 cm", b"re f", b"\n"]

FORMATS = {
    "png": ("picture", [".png"], PICTURE_WORDS),
    "jpeg": ("picture", [".jpg"], PICTURE_WORDS),
    "gif": ("picture", [".gif"], PICTURE_WORDS),
    "bmp": ("picture", [".bmp"], PICTURE_WORDS),
    "tga": ("picture", [".tga"], PICTURE_WORDS),
    "hdr": ("picture", [".hdr"], PICTURE_WORDS),
    "webp": ("picture", [".webp"], PICTURE_WORDS),
    "tiff": ("picture", [".tif", ".tiff"], PICTURE_WORDS),
    "qoi": ("picture", [".qoi"], PICTURE_WORDS),
    "pnm": ("picture", [".pbm", ".pgm", ".ppm", ".pnm"], PICTURE_WORDS),
    "ico": ("picture", [".ico"], PICTURE_WORDS),
    "exr": ("exr", [".exr"], PICTURE_WORDS),
    "dpx": ("dpx", [".dpx"], PICTURE_WORDS),
    "pdf": ("pdf", [".pdf"], PDF_WORDS),
    "cube": ("cube", [".cube"], CUBE_WORDS),
    "help": ("help", [".md"], MD_WORDS),
    "sites-xml": ("sites", [".xml"], XML_WORDS),
    "sites-ini": ("sites", [".ini"], INI_WORDS),
    "zip": ("archive", [".zip"], ARCHIVE_WORDS),
    "tar": ("archive", [".tar"], ARCHIVE_WORDS),
    "tar.gz": ("archive", [".tar.gz"], ARCHIVE_WORDS),
    "tar.bz2": ("archive", [".tar.bz2"], ARCHIVE_WORDS),
    "7z": ("archive", [".7z"], ARCHIVE_WORDS),
}

MAX_CASE = 1 << 20  # bytes

# Formats whose readers walk nested structure: an opening and a closing
# text, the place after which the nest goes in, and how deep it may go.
NESTS = {
    "sites-xml": ([(b"<Folder>a", b"</Folder>"), (b"<Folder expanded=\"1\">a", b"</Folder>"), (b"<x>", b"</x>")],
                  [b"<Servers>", b"</Server>", b"<Folder>"]),
    "help": ([(b"> ", b"x\n"), (b"[", b"x](page.md)"), (b"*", b"x*"), (b"<div>", b"</div>"), (b"1. ", b"x\n"),
              (b"- ", b"x\n")], [b"\n"]),
}


def nest(rng, data, fmt):
    """Structure nested many levels deep (opening texts, then closing ones)
    put in after an anchor, for one case in three of a format in NESTS."""
    if fmt not in NESTS or rng.random() >= 1 / 3:
        return data
    pairs, anchors = NESTS[fmt]
    opening, closing = rng.choice(pairs)
    depth = rng.choice([64, 1000, 10000, 50000])
    at = [i + len(a) for a in anchors for i in range(len(data)) if data.startswith(a, i)]
    where = rng.choice(at) if at else 0
    if closing.endswith(b"\n") and opening.endswith(b" "):  # one line: "> > > x", or a list indented a level a line
        if rng.random() < 0.5 and depth <= 1000:
            body = b"".join(b"  " * i + opening + closing for i in range(depth))
        else:
            body = opening * depth + closing
    else:
        body = opening * depth + closing * depth
    return (data[:where] + body + data[where:])[:MAX_CASE]


def ending(name, endings):
    for e in sorted(endings, key=len, reverse=True):
        if name.endswith(e):
            return e
    return None


def mutate(rng, data, others, words):
    """One case: 1 to 8 edits of a seed, byte-level and with the format's words."""
    b = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        n = len(b)
        op = rng.randrange(11)
        at = rng.randrange(n + 1) if n else 0
        if op == 0 and n:  # flip a bit
            i = rng.randrange(n)
            b[i] ^= 1 << rng.randrange(8)
        elif op == 1 and n:  # a random byte
            b[rng.randrange(n)] = rng.randrange(256)
        elif op == 2:  # random bytes inserted
            b[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
        elif op == 3 and n:  # a range deleted
            del b[at:at + rng.randint(1, max(1, n // 8))]
        elif op == 4 and n > 1:  # cut short
            del b[rng.randrange(1, n):]
        elif op == 5 and n:  # a chunk copied in elsewhere
            s = rng.randrange(n)
            chunk = b[s:s + rng.randint(1, 64)]
            b[at:at] = chunk
        elif op == 6 and n:  # a chunk repeated many times (deep nesting, long runs)
            s = rng.randrange(n)
            chunk = bytes(b[s:s + rng.randint(1, 32)])
            b[at:at] = chunk * rng.choice([16, 256, 4096])
        elif op == 7:  # a word of the format
            w = rng.choice(words)
            if rng.random() < 0.5 or not n:
                b[at:at] = w
            else:
                b[at:at + len(w)] = w
        elif op == 8:  # a word repeated many times
            b[at:at] = rng.choice(words) * rng.choice([64, 1024, 10000])
        elif op == 9 and n >= 4:  # a 16- or 32-bit field set to an edge value
            width = rng.choice([2, 4])
            i = rng.randrange(max(1, n - width))
            v = rng.choice([0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF])
            b[i:i + width] = (v & ((1 << (8 * width)) - 1)).to_bytes(width, rng.choice(["little", "big"]))
        elif op == 10 and others:  # spliced with another seed
            o = rng.choice(others)
            if o:
                cut = rng.randrange(len(o))
                b = b[:at] + o[cut:]
        if len(b) > MAX_CASE:
            del b[MAX_CASE:]
    return bytes(b)


def case_rng(seed, fmt, n):
    h = hashlib.sha256(f"{seed}/{fmt}/{n}".encode()).digest()
    return random.Random(int.from_bytes(h[:8], "little"))


def make_case(seed, fmt, n, seeds):
    rng = case_rng(seed, fmt, n)
    name, data = seeds[rng.randrange(len(seeds))]
    data = mutate(rng, data, [d for _, d in seeds], FORMATS[fmt][2])
    # Drawn apart from the edits, so the other formats' cases stay as they were.
    return name, nest(case_rng(seed, fmt + "/nest", n), data, fmt)


def run_child(driver, dformat, path, limit):
    """(outcome, detail, seconds, peak KiB): outcome ok, error, crash or hang."""
    devnull = os.open(os.devnull, os.O_RDWR)
    start = time.monotonic()
    try:
        # Anything the child leaves behind (a killed PDF case's thumbnail
        # cache) lands in the scratch folder, removed at the end.
        env = dict(os.environ, TMPDIR=os.path.dirname(path))
        pid = os.posix_spawn(driver, [driver, dformat, path], env,
                             file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
                                           (os.POSIX_SPAWN_DUP2, devnull, 2)],
                             setpgroup=0)
    finally:
        os.close(devnull)
    fd = os.pidfd_open(pid)
    try:
        p = select.poll()
        p.register(fd, select.POLLIN)
        hung = not p.poll(limit * 1000)
    finally:
        os.close(fd)
    if hung:
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    _, status, usage = os.wait4(pid, 0)
    took = time.monotonic() - start
    if hung:
        return "hang", "", took, usage.ru_maxrss
    if os.WIFSIGNALED(status):
        return "crash", signal.Signals(os.WTERMSIG(status)).name, took, usage.ru_maxrss
    code = os.WEXITSTATUS(status)
    return ("ok" if code == 0 else "error"), str(code), took, usage.ru_maxrss


def load_seeds(seed_dir, endings):
    seeds = []
    for root, _, files in os.walk(seed_dir):
        for f in sorted(files):
            if ending(f, endings):
                with open(os.path.join(root, f), "rb") as fh:
                    seeds.append((f, fh.read()))
    seeds.sort()
    return seeds


def fuzz_format(args, fmt, scratch):
    dformat, endings, _ = FORMATS[fmt]
    seeds = load_seeds(args.seeds, endings)
    if not seeds:
        return {"format": fmt, "seeds": 0, "cases": 0, "crashes": 0, "hangs": 0, "errors": 0, "peak_kib": 0,
                "slowest": 0.0, "kept": []}
    keep_dir = os.path.join(args.out, fmt.replace(".", "-"))
    lock = threading.Lock()
    state = {"next": 0, "cases": 0, "crashes": 0, "hangs": 0, "errors": 0, "peak_kib": 0, "peak_case": None,
             "slowest": 0.0, "kept": []}
    deadline = time.monotonic() + args.seconds

    def worker(w):
        while True:
            with lock:
                n = state["next"]
                if time.monotonic() >= deadline or n >= args.cases:
                    return
                state["next"] += 1
            name, data = make_case(args.seed, fmt, n, seeds)
            ext = ending(name, endings)
            path = os.path.join(scratch, f"w{w}-case{ext}")
            with open(path, "wb") as fh:
                fh.write(data)
            outcome, detail, took, peak = run_child(args.driver, dformat, path, args.limit)
            with lock:
                state["cases"] += 1
                if peak > state["peak_kib"]:
                    state["peak_kib"], state["peak_case"] = peak, n
                state["slowest"] = max(state["slowest"], took)
                if outcome == "error":
                    state["errors"] += 1
                if outcome in ("crash", "hang"):
                    state["crashes" if outcome == "crash" else "hangs"] += 1
                    os.makedirs(keep_dir, exist_ok=True)
                    kept = os.path.join(keep_dir, f"{outcome}-{detail.lower() + '-' if detail else ''}case{n}{ext}")
                    with open(kept, "wb") as fh:
                        fh.write(data)
                    state["kept"].append({"case": n, "outcome": outcome, "signal": detail, "size": len(data),
                                          "seed": name, "file": kept, "seconds": round(took, 2)})

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        list(pool.map(worker, range(args.jobs)))
    # A case over the limit under load may only be slow: run a few again alone.
    for k in [k for k in state["kept"] if k["outcome"] == "hang"][:args.recheck]:
        outcome, detail, took, peak = run_child(args.driver, dformat, k["file"], args.recheck_limit)
        k["alone"] = {"outcome": outcome, "seconds": round(took, 2), "peak_kib": peak}
    state.pop("next")
    state.update(format=fmt, seeds=len(seeds))
    return state


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--driver", required=True)
    ap.add_argument("--seeds", required=True, help="folder of seed files, found by their endings")
    ap.add_argument("--out", required=True)
    ap.add_argument("--seconds", type=float, default=35, help="time for each format")
    ap.add_argument("--cases", type=int, default=1 << 30, help="most cases for each format")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--limit", type=float, default=5, help="seconds before a case counts as a hang")
    ap.add_argument("--recheck", type=int, default=3, help="hangs of each format run again alone")
    ap.add_argument("--recheck-limit", type=float, default=30)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--only", action="append", choices=sorted(FORMATS), help="these formats alone")
    ap.add_argument("--case", type=int, help="with one --only: write that case to --out and stop")
    args = ap.parse_args()
    formats = args.only or list(FORMATS)
    if args.case is not None:
        seeds = load_seeds(args.seeds, FORMATS[formats[0]][1])
        name, data = make_case(args.seed, formats[0], args.case, seeds)
        with open(args.out, "wb") as fh:
            fh.write(data)
        print(f"{args.out}: {len(data)} bytes from {name}")
        return
    os.makedirs(args.out, exist_ok=True)
    scratch = os.path.join(args.out, "scratch")
    os.makedirs(scratch, exist_ok=True)
    rows = []
    print(f"{'format':<10} {'seeds':>5} {'cases':>7} {'crashes':>7} {'hangs':>5} {'errors':>6} {'peak MB':>8} "
          f"{'slowest s':>9}", flush=True)
    for fmt in formats:
        r = fuzz_format(args, fmt, scratch)
        rows.append(r)
        print(f"{fmt:<10} {r['seeds']:>5} {r['cases']:>7} {r['crashes']:>7} {r['hangs']:>5} {r['errors']:>6} "
              f"{r['peak_kib'] / 1024:>8.1f} {r['slowest']:>9.2f}", flush=True)
    shutil.rmtree(scratch)
    with open(os.path.join(args.out, "results.json"), "w") as fh:
        json.dump({"seed": args.seed, "seconds": args.seconds, "limit": args.limit, "jobs": args.jobs,
                   "rows": rows}, fh, indent=1)
    total = lambda key: sum(r[key] for r in rows)
    print(f"{'all':<10} {'':>5} {total('cases'):>7} {total('crashes'):>7} {total('hangs'):>5} {total('errors'):>6} "
          f"{max((r['peak_kib'] for r in rows), default=0) / 1024:>8.1f}")


if __name__ == "__main__":
    sys.exit(main())
