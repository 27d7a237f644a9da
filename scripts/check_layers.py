#!/usr/bin/env python3
"""Checks that the source folders use each other only down the layer table.

Every folder under src/ is one unit of the table below. A unit may include
the headers of, and link the libraries of, the units it lists and nothing
else; the interface units form an order in which each may use only those
before it, so the graph has no cycle. Three more things count as a step up:
a library that compiles another folder's sources as its own, a library that
repeats its links (LINK_INTERFACE_MULTIPLICITY, which only a cycle needs),
and any include of app/app.hpp below src/app/ itself.

    scripts/check_layers.py [--root DIR] [--baseline FILE] [--list] [--prune]

The baseline names the steps up that the tree still has while they are being
taken apart, one a line. A step up that is not there fails the check; so
does a line that no longer happens, so the list only ever shrinks.
Exit status: 0 clean, 1 a step up or a stale baseline line, 2 bad use.
"""
from __future__ import annotations

import argparse
import os
import re
import sys

# The engine, bottom up: each unit with what it may use besides itself.
ENGINE = {
    "base": [],
    "platform": ["base"],
    "settings": ["base", "platform"],
    "scan": ["base", "platform"],
    "help": ["base"],
    "saved": ["base", "platform", "settings"],
    "map": ["base", "platform", "settings", "scan"],
    "media": ["base", "platform", "settings", "scan", "saved"],
    "fsys/remote": ["base", "platform", "settings"],
    "fsys/sftp": ["base", "platform", "settings", "fsys/remote"],
    "fsys/ftp": ["base", "platform", "settings", "fsys/remote"],
    "fsys/dav": ["base", "platform", "settings", "fsys/remote"],
    "fsys": ["base", "platform", "settings", "scan", "saved", "fsys/remote", "fsys/sftp", "fsys/ftp", "fsys/dav"],
    "gui": ["base", "platform", "settings"],
}

# The interface, bottom up: each may use the whole engine and the units
# before it. "app" is src/app/ itself (the App that knows every workspace),
# "main" the program's entry.
INTERFACE = [
    "app/settings",
    "app/help",
    "app/shell",
    "app/preview",
    "app/player",
    "app/commands",
    "app/analysis",
    "app/places",
    "app/remote",
    "app/browser",
    "app/files",
    "app",
    "main",
]


def allowed_table() -> dict[str, set[str]]:
    table = {unit: set(uses) | {unit} for unit, uses in ENGINE.items()}
    below = set(ENGINE)
    for unit in INTERFACE:
        table[unit] = below | {unit}
        below = below | {unit}
    return table


UNITS = sorted(allowed_table(), key=len, reverse=True)  # longest first


def unit_of_source(relative: str) -> str | None:
    """The unit of a file below src/: "src/fsys/remote/walk.cpp" -> "fsys/remote"."""
    if relative in ("src/main.cpp", "src/window_main.cpp"):
        return "main"
    if not relative.startswith("src/"):
        return None
    folder = os.path.dirname(relative[len("src/"):])
    for unit in UNITS:
        if unit in ("main",):
            continue
        if folder == unit or folder.startswith(unit + "/"):
            return unit
    return None


def unit_of_include(header: str) -> str | None:
    """The unit an include names: "fsys/remote/walk.hpp" -> "fsys/remote"; "app/app.hpp" -> "app"."""
    folder = os.path.dirname(header)
    for unit in UNITS:
        if unit == "main":
            continue
        if folder == unit or folder.startswith(unit + "/"):
            return unit
    return None


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def include_steps(root: str, table: dict[str, set[str]]) -> dict[str, str]:
    """Every include that runs up the table, as baseline line -> explanation."""
    steps: dict[str, str] = {}
    src = os.path.join(root, "src")
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".hpp", ".h", ".cc")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            unit = unit_of_source(relative)
            if unit is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(1)
                    target = unit_of_include(header)
                    if target is None:
                        continue
                    up = target not in table[unit]
                    if header == "app/app.hpp" and unit != "app" and unit != "main":
                        up = True
                    if up:
                        key = f"include {relative} -> {target}"
                        steps.setdefault(key, f"{relative}:{number} includes \"{header}\", "
                                              f"but {unit} may not use {target}")
    return steps


LIBRARY = re.compile(r"quill_library\(\s*([A-Za-z0-9_]+)(.*?)\)", re.S)
HEADERS = re.compile(r"quill_headers\(\s*([A-Za-z0-9_]+)(.*?)\)", re.S)
EMBED = re.compile(r"quill_embed_book\(\s*([A-Za-z0-9_]+)")
LINKS = re.compile(r"target_link_libraries\(\s*(quill_[A-Za-z0-9_]+)(.*?)\)", re.S)
SOURCES = re.compile(r"target_sources\(\s*(quill_[A-Za-z0-9_]+)(.*?)\)", re.S)
MULTIPLICITY = re.compile(r"set_property\(\s*TARGET\s+(quill_[A-Za-z0-9_]+)\s+PROPERTY\s+LINK_INTERFACE_MULTIPLICITY")
WORD = re.compile(r"[^\s()]+")


def strip_comments(text: str) -> str:
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def cmake_files(root: str):
    src = os.path.join(root, "src")
    for folder, _, files in os.walk(src):
        if "CMakeLists.txt" in files:
            path = os.path.join(folder, "CMakeLists.txt")
            with open(path, encoding="utf-8") as f:
                yield os.path.relpath(path, root), os.path.relpath(folder, root), strip_comments(f.read())


def link_steps(root: str, table: dict[str, set[str]]) -> dict[str, str]:
    """Every link, borrowed source and repeated link that runs up the table."""
    library_unit: dict[str, str] = {}
    listed = list(cmake_files(root))
    for _, folder, text in listed:
        unit = unit_of_source(folder + "/CMakeLists.txt")
        for pattern in (LIBRARY, HEADERS, EMBED):
            for match in pattern.finditer(text):
                if unit is not None:
                    library_unit["quill_" + match.group(1)] = unit
    steps: dict[str, str] = {}

    def check_link(cmake: str, library: str, linked: str) -> None:
        own, other = library_unit.get(library), library_unit.get(linked)
        if own is None or other is None or other in table[own]:
            return
        steps.setdefault(f"link {library} -> {linked}",
                         f"{cmake}: {library} ({own}) links {linked}, but {own} may not use {other}")

    for cmake, folder, text in listed:
        for match in LIBRARY.finditer(text):
            library = "quill_" + match.group(1)
            words = WORD.findall(match.group(2))
            if "LINKS" in words:
                for linked in words[words.index("LINKS") + 1:]:
                    check_link(cmake, library, linked)
        for match in LINKS.finditer(text):
            for linked in WORD.findall(match.group(2)):
                check_link(cmake, match.group(1), linked)
        for match in SOURCES.finditer(text):
            library = match.group(1)
            own = library_unit.get(library)
            for word in WORD.findall(match.group(2)):
                if not word.endswith((".cpp", ".cc")):
                    continue
                source = word.replace("${CMAKE_CURRENT_SOURCE_DIR}", folder)
                if not source.startswith(folder):
                    source = os.path.normpath(os.path.join(folder, source))
                unit = unit_of_source(source)
                if unit is not None and own is not None and unit != own:
                    steps.setdefault(f"sources {source} in {library}",
                                     f"{cmake}: {library} ({own}) compiles {source}, a source of {unit}: "
                                     f"{unit} is to be a library of its own")
        for match in MULTIPLICITY.finditer(text):
            steps.setdefault(f"multiplicity {match.group(1)}",
                             f"{cmake}: {match.group(1)} repeats its links (LINK_INTERFACE_MULTIPLICITY), "
                             f"which only libraries that call each other both ways need")
    return steps


def read_baseline(path: str | None) -> list[str]:
    if not path or not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]


def main() -> int:
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Checks the layer table of the source folders.")
    parser.add_argument("--root", default=os.path.dirname(here), help="the tree to check (default: this one)")
    parser.add_argument("--baseline", default=None,
                        help="known steps up (default: ROOT/scripts/layout_baseline.txt)")
    parser.add_argument("--list", action="store_true", help="print every step up found, as baseline lines")
    parser.add_argument("--prune", action="store_true",
                        help="take the lines that no longer happen out of the baseline (it never adds one)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    if not os.path.isdir(os.path.join(root, "src")):
        print(f"check_layers: {root} has no src/ folder", file=sys.stderr)
        return 2
    baseline_path = args.baseline or os.path.join(root, "scripts", "layout_baseline.txt")

    table = allowed_table()
    steps = include_steps(root, table) | link_steps(root, table)
    if args.list:
        for key in sorted(steps):
            print(key)
        return 0

    known = read_baseline(baseline_path)
    if args.prune and os.path.exists(baseline_path):
        with open(baseline_path, encoding="utf-8") as f:
            lines = f.readlines()
        kept = [line for line in lines if line.lstrip().startswith("#") or not line.strip() or line.strip() in steps]
        with open(baseline_path, "w", encoding="utf-8") as f:
            f.writelines(kept)
        known = read_baseline(baseline_path)
    new = sorted(key for key in steps if key not in known)
    stale = [key for key in known if key not in steps]
    for key in new:
        print(f"check_layers: a step up the layer table: {steps[key]}", file=sys.stderr)
    for key in stale:
        print(f"check_layers: \"{key}\" no longer happens: take it out of {os.path.relpath(baseline_path, root)}",
              file=sys.stderr)
    if new or stale:
        return 1
    left = f" ({len(known)} known steps up left in {os.path.relpath(baseline_path, root)})" if known else ""
    print(f"check_layers: every include and link runs down the layer table{left}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
