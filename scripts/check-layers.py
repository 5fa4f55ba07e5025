#!/usr/bin/env python3
"""Fails when a source file includes a layer above its own, spells a chunk id outside app/formats, or a test waits
through Qt's QTRY_* macros.

usage: scripts/check-layers.py [root]     (root: the repository, by default the folder above this script)

The layer order is cmake/layers.txt. Chunk ids: a four-digit hex literal on a code line that speaks of chunks
(outside comments and string literals) belongs in a layout header of app/formats; what only looks like one is
listed in cmake/chunk-id-allow.txt as "<path> <literal>" with the reason after a "#". QTRY_* returns quietly when
its time runs out, so a test that waits on it passes on a timeout; tests wait through BROVANE_WAIT_UNTIL
(testing/qt/wait.h), which fails them.
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".cc"}
# Tests, fixtures and benchmarks build on whatever they need; generated and third-party trees are not ours.
SKIPPED_PARTS = {"tests", "testing", "bench", "build", ".deps", "third_party", "fuzz"}
TOP_FOLDERS = {"platform", "runner", "engine", "ble", "stems_native"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
HEX16 = re.compile(r"(?<![0-9A-Za-z_'])0[xX][0-9A-Fa-f]{4}(?![0-9A-Za-z_'])")
CHUNK_WORDS = re.compile(r"chunk|\bid\s*\(\s*\)|uint16_t\s+k\w*\s*=", re.IGNORECASE)
QTRY = re.compile(r"\bQTRY_\w+")


def read_layers(path):
    """{stack: {unit: rank}} from the layer file; units of one line share a rank."""
    stacks = {}
    current = None
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            current = stacks.setdefault(line[1:-1].strip(), {})
            continue
        if current is None:
            raise SystemExit(f"{path}:{number}: a layer before the first [stack] line")
        rank = len(set(current.values()))
        for unit in (part.strip() for part in line.split("|")):
            if not unit or unit in current:
                raise SystemExit(f"{path}:{number}: empty or repeated layer '{unit}'")
            current[unit] = rank
    return stacks


def unit_of(relative):
    """The layer unit a repository path belongs to, or None for a path no layer holds."""
    parts = pathlib.PurePosixPath(relative).parts
    if not parts:
        return None
    if parts[0] == "app":
        if len(parts) == 2:
            return "app"  # the app entry beside the folders
        if len(parts) > 3 and parts[2] == "ui":
            return parts[1] + "/ui"
        return parts[1]
    if parts[0] == "plugins" and len(parts) > 2:
        return "plugins/" + parts[1]
    if parts[0] in TOP_FOLDERS:
        return parts[0]
    return None


def may_include(stacks, source, target):
    if source == target:
        return True
    for ranks in stacks.values():
        if source in ranks and target in ranks and ranks[target] < ranks[source]:
            return True
    return False


def code_only(line, in_block):
    """The line without comments and string or character literals; in_block says a /* */ comment is open."""
    out = []
    i = 0
    while i < len(line):
        if in_block:
            end = line.find("*/", i)
            if end < 0:
                return "".join(out), True
            i = end + 2
            in_block = False
            continue
        c = line[i]
        if line.startswith("//", i):
            break
        if line.startswith("/*", i):
            in_block = True
            i += 2
            continue
        if c in "\"'" and not (c == "'" and i > 0 and line[i - 1].isalnum()):  # 1'000 is a digit separator
            quote = c
            i += 1
            while i < len(line) and line[i] != quote:
                i += 2 if line[i] == "\\" else 1
            i += 1
            out.append(" ")
            continue
        out.append(c)
        i += 1
    return "".join(out), in_block


def read_allowed(path):
    allowed = set()
    if not path.exists():
        return allowed
    for raw in path.read_text(encoding="utf-8").splitlines():
        fields = raw.split("#", 1)[0].split()
        if len(fields) == 2:
            allowed.add((fields[0], fields[1].lower()))
        elif fields:
            raise SystemExit(f"{path}: a line is not '<path> <literal>': {raw}")
    return allowed


def source_files(root):
    for path in sorted(root.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(root)
        if SKIPPED_PARTS.intersection(relative.parts[:-1]):
            continue
        yield path, relative.as_posix()


def quiet_waits(root):
    faults = []
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root)
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file() or {"build", ".deps"}.intersection(relative.parts):
            continue
        in_block = False
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            code, in_block = code_only(line, in_block)
            if QTRY.search(code):
                faults.append(f"{relative.as_posix()}:{number}: waits through {QTRY.search(code).group(0)}, which "
                              "passes on a timeout (wait through BROVANE_WAIT_UNTIL)")
    return faults


def check(root):
    stacks = read_layers(root / "cmake" / "layers.txt")
    known = set().union(*(ranks.keys() for ranks in stacks.values()))
    allowed = read_allowed(root / "cmake" / "chunk-id-allow.txt")
    faults = []
    for path, relative in source_files(root):
        source = unit_of(relative)
        if source is None:
            continue
        if source not in known:
            faults.append(f"{relative}: its folder has no layer in cmake/layers.txt")
            continue
        in_block = False
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            include = INCLUDE.match(line)
            if include:
                target = unit_of(include.group(1))
                if target is not None and target in known and not may_include(stacks, source, target):
                    faults.append(f"{relative}:{number}: {source} includes {include.group(1)} of layer {target}")
                continue
            if source == "formats" or source.startswith("formats/"):
                continue
            code, in_block = code_only(line, in_block)
            if not CHUNK_WORDS.search(code):
                continue
            for literal in HEX16.findall(code):
                if (relative, literal.lower()) not in allowed:
                    faults.append(f"{relative}:{number}: chunk id {literal} outside app/formats (a layout constant "
                                  "belongs in its layout header)")
    return faults + quiet_waits(root)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    faults = check(root.resolve())
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} fault(s); the layer order is in cmake/layers.txt", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
