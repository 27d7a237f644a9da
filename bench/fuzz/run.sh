#!/usr/bin/env bash
# Mutated outside files through the program's own readers, format by
# format: pictures of each kind, EXR and DPX frames, PDF pages, .cube LUTs,
# help pages, both site-file formats and archive listings. Each case runs
# in a child of its own under a time limit and an address-space limit; the
# table gives cases, crashes (a signal), hangs (over the limit), cases the
# driver failed on otherwise, and the children's peak memory. Cases that
# crashed or hung stay in $work/out/FORMAT/, and the first crash of each
# format is run again under gdb for the top of its stack.
#
#   bench/fuzz/run.sh [BUILD_DIR [WORK_DIR]]
#
# SECONDS_EACH (35) is the time for each format, CASES (unbounded) the most
# cases for each, JOBS (3) the children at once, LIMIT (5) the seconds a case
# may take, MEMORY_KIB (4194304) the address-space limit, SEED (1) the
# mutations' seed, FORMATS (all) a space-separated list of the formats to
# run. The same SEED makes the same cases.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../preamble.sh"
bench_folders fuzz "${1:-}" "${2:-}"
bench_need_tools python3 convert zip 7z tar bzip2 gzip qpdf gdb
bench_programs bench_fuzz_driver

seeds=$work/seeds out=$work/out
rm -rf "$seeds" "$out"
mkdir -p "$seeds"/{made,pictures,archives,text} "$out"

# Seeds the program's own test writers make: PNG of every colour type at 8
# and 16 bits, EXR, a float TIFF, PDF pages and DPX at each packing.
"$build/bench_fuzz_driver" --seeds "$seeds/made"

# Small pictures of the other kinds, with and without alpha.
(
  cd "$seeds/pictures"
  convert rose: -resize 16x12 base.ppm
  convert base.ppm -alpha set -channel A -fx 'i/w' +channel alpha.png
  for q in 50 95; do convert base.ppm -quality $q q$q.jpg; done
  convert base.ppm -interlace Plane progressive.jpg
  convert base.ppm -colorspace Gray grey.jpg
  convert base.ppm base.gif
  convert alpha.png -resize 9x7 small.gif
  convert base.ppm base.bmp
  convert alpha.png alpha.bmp
  convert base.ppm -compress RLE rle.bmp
  convert base.ppm -colors 16 -type Palette palette.bmp
  convert base.ppm base.tga
  convert alpha.png -compress RLE rle.tga
  convert base.ppm flat.hdr
  convert rose: -resize 40x8! rle.hdr
  convert base.ppm -quality 80 lossy.webp
  convert alpha.png -define webp:lossless=true lossless.webp
  convert base.ppm -compress None plain.tif
  convert base.ppm -compress LZW lzw.tif
  convert alpha.png -compress Zip zip.tif
  convert base.ppm -compress JPEG jpeg.tif
  convert base.ppm -define tiff:tile-geometry=16x16 tiled.tif
  convert base.ppm -depth 16 deep.tif
  convert base.ppm -monochrome mono.pbm
  convert base.ppm -colorspace Gray grey.pgm
  convert base.ppm -compress None plain.ppm
  convert alpha.png -resize 16x16! icon.ico
  convert base.ppm dpx.dpx
  rm base.ppm alpha.png
  convert rose: -resize 16x12 base.ppm
  mv base.ppm base.pnm
)
# QOI by hand, with every kind of chunk the format has (RGB, run, index, diff, luma) and its end marker.
python3 - "$seeds/pictures" <<'EOF'
import struct, sys
def qoi(w, h, ch, ops):
    return b"qoif" + struct.pack(">IIBB", w, h, ch, 0) + bytes(ops) + b"\0" * 7 + b"\1"
ops = [0xFE, 200, 10, 10, 0xC0 | 4, 0x40 | 0x1B, 0x80 | 40, 0x88, 0xFF, 1, 2, 3, 128, 0x00 | 5, 0xC0 | 2]
open(sys.argv[1] + "/ops.qoi", "wb").write(qoi(4, 3, 4, ops))
open(sys.argv[1] + "/rgb.qoi", "wb").write(qoi(3, 2, 3, [0xFE, 1, 2, 3, 0xC0 | 4]))
EOF
# A second PDF shape: object and cross-reference streams.
qpdf --object-streams=generate --compress-streams=y "$seeds/made/page.pdf" "$seeds/made/streams.pdf"

# Archives of a small tree with a nested folder, an empty one and a link.
(
  t=$seeds/tree && rm -rf "$t" && mkdir -p "$t/docs/deep/er" "$t/empty"
  printf 'hello\n' >"$t/a.txt"
  printf 'nested %s\n' one two three >"$t/docs/deep/er/b.txt"
  head -c 3000 /dev/zero >"$t/docs/zeros.bin"
  ln -s a.txt "$t/link"
  cd "$t"
  zip -qry "$seeds/archives/tree.zip" .
  zip -q0ry "$seeds/archives/stored.zip" a.txt docs
  tar cf "$seeds/archives/tree.tar" .
  tar --format=gnu -cf "$seeds/archives/gnu.tar" .
  tar czf "$seeds/archives/tree.tar.gz" .
  tar cjf "$seeds/archives/tree.tar.bz2" .
  7z a -bd -bso0 "$seeds/archives/tree.7z" . >/dev/null
  7z a -bd -bso0 -mx0 "$seeds/archives/stored.7z" a.txt docs >/dev/null
  rm -rf "$t"
)

# Text formats: LUTs, help pages and both site files.
printf 'TITLE "warm"\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n' \
  >"$seeds/text/cube3d.cube"
printf '# a ramp\nLUT_1D_SIZE 3\r\n0 0 0\r\n0.5 0.5 0.5\r\n1 1 1\r\n' >"$seeds/text/ramp1d.cube"
find "$top/tests/fixtures/help" -name '*.md' -size -6k | sort | head -8 | while read -r page; do
  cp "$page" "$seeds/text/$(basename "$(dirname "$page")")-$(basename "$page")"
done
cp "$top/tests/fixtures/sites/farm.xml" "$top/tests/fixtures/sites/winscp.ini" "$seeds/text/"

ulimit -v "${MEMORY_KIB:-4194304}"
fuzz_args=(--driver "$build/bench_fuzz_driver" --seeds "$seeds" --out "$out" --seconds "${SECONDS_EACH:-35}"
           --jobs "${JOBS:-3}" --limit "${LIMIT:-5}" --seed "${SEED:-1}" --recheck 2 --recheck-limit 20)
[ -n "${CASES:-}" ] && fuzz_args+=(--cases "$CASES")
for f in ${FORMATS:-}; do fuzz_args+=(--only "$f"); done
echo "load before: $(uptime)"
python3 "$top/bench/fuzz/fuzz.py" "${fuzz_args[@]}" | tee "$out/table.txt"
echo "load after: $(uptime)" | tee -a "$out/table.txt"

# The top of the stack of the first crash of each format, and what the
# hangs did when run again alone.
python3 - "$out/results.json" "$build/bench_fuzz_driver" "$out/stacks.txt" <<'EOF'
import json, os, subprocess, sys
results, driver, stacks = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3]
drivers = {"sites-xml": "sites", "sites-ini": "sites", "zip": "archive", "tar": "archive", "tar.gz": "archive",
           "tar.bz2": "archive", "7z": "archive", "exr": "exr", "dpx": "dpx", "pdf": "pdf", "cube": "cube",
           "help": "help"}
with open(stacks, "w") as fh:
    for row in results["rows"]:
        for k in row["kept"]:
            alone = k.get("alone")
            note = f", alone: {alone['outcome']} in {alone['seconds']} s" if alone else ""
            print(f"{row['format']}: {k['outcome']} {k['signal']} case {k['case']}, {k['size']} bytes "
                  f"(from {k['seed']}){note}: {k['file']}")
        crash = next((k for k in row["kept"] if k["outcome"] == "crash"), None)
        if crash:
            fmt = drivers.get(row["format"], "picture")
            # From the build folder, where gdb finds the split debug files.
            bt = subprocess.run(["gdb", "-batch", "-ex", "run", "-ex", "bt 10", "-ex", "bt -4", "--args", driver, fmt,
                                 crash["file"]], capture_output=True, text=True, timeout=120,
                                cwd=os.path.dirname(driver)).stdout
            frames = [l for l in bt.splitlines() if l.startswith("#") or "signal" in l.lower()]
            fh.write(f"== {row['format']} case {crash['case']} ({crash['size']} bytes): {crash['file']}\n")
            fh.write("\n".join(frames[:14]) + "\n\n")
EOF
echo "stacks of the first crash of each format: $out/stacks.txt"
