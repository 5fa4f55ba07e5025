#!/usr/bin/env python3
"""Fails when a source file includes a layer above its own or a folder its target does not link, a library links one
above its own, a source spells a chunk id outside app/formats, or a test waits through Qt's QTRY_* macros.

usage: scripts/check-layers.py [root]     (root: the repository, by default the folder above this script)

The layer order is cmake/layers.txt. The link graph is read from the CMake files: the libraries and programs each
folder's CMakeLists.txt defines (brovane_library, brovane_subsystem_library, add_library, add_executable outside
tests) and what target_link_libraries and the PUBLIC_LIBS / PRIVATE_LIBS of those functions give them. A file may
include a header of another folder only when one of its own folder's targets reaches one of that folder's targets
through those links (a header with no source file of its name beside it, such as an inline helper or the app's C
entry that the runner loads by name, needs no link); and no link runs from a layer to one above it. Chunk ids: a four-digit hex literal on a code line that speaks of chunks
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


CMAKE_COMMAND = re.compile(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*\(")
CMAKE_ARGUMENT = re.compile(r'"(?:[^"\\]|\\.)*"|[^\s()"]+')
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES"}
LIBRARY_KEYWORDS = {"SOURCES", "PUBLIC_LIBS", "PRIVATE_LIBS", "TEST_EXCLUDE", "STATIC", "SHARED", "MODULE", "OBJECT",
                    "INTERFACE"}
TARGET_OBJECTS = re.compile(r"^\$<TARGET_OBJECTS:([A-Za-z0-9_]+)>$")


def cmake_commands(text):
    """(name, arguments) of each command of a CMake file, comments left out."""
    text = re.sub(r"#[^\n]*", "", text)
    commands = []
    position = 0
    while True:
        match = CMAKE_COMMAND.search(text, position)
        if not match:
            return commands
        depth, i = 1, match.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        commands.append((match.group(1).lower(), CMAKE_ARGUMENT.findall(text[match.end() : i - 1])))
        position = i


def read_link_graph(root):
    """({target: unit}, {target: set of linked names}, {folder: its targets}) of the libraries and programs outside
    tests."""
    units, links, folders = {}, {}, {}
    subsystems = []
    for path in sorted(root.rglob("CMakeLists.txt")):
        relative = path.relative_to(root)
        if SKIPPED_PARTS.intersection(relative.parts[:-1]):
            continue
        unit = unit_of((relative.parent / "x.cpp").as_posix())
        if unit is None:
            continue
        for name, args in cmake_commands(path.read_text(encoding="utf-8", errors="replace")):
            if not args or "$" in args[0]:
                continue
            if name == "set" and args[0] == "BROVANE_SUBSYSTEMS":
                subsystems = args[1:]
            elif name in ("brovane_library", "brovane_subsystem_library", "add_library", "add_executable"):
                sources = [a for a in args[1:] if a not in LIBRARY_KEYWORDS]
                if name == "add_executable" and (args[0].endswith("_tests") or
                                                 any(a.startswith(("tests/", "${")) for a in sources[:1])):
                    continue
                units[args[0]] = unit
                folders.setdefault(relative.parent.as_posix(), set()).add(args[0])
                targets = links.setdefault(args[0], set())
                for arg in args[1:]:
                    objects = TARGET_OBJECTS.match(arg)
                    if objects:
                        targets.add(objects.group(1))
                if name.startswith("brovane_"):
                    collecting = False
                    for arg in args[1:]:
                        if arg in LIBRARY_KEYWORDS:
                            collecting = arg in ("PUBLIC_LIBS", "PRIVATE_LIBS")
                        elif collecting:
                            targets.add(arg)
            elif name == "target_link_libraries":
                linked = links.setdefault(args[0], set())
                for arg in args[1:]:
                    if arg == "${BROVANE_APP_LIBS}":
                        linked.update(subsystems + [sub + "_ui" for sub in subsystems])
                    elif arg not in LINK_KEYWORDS and "$" not in arg:
                        linked.add(arg)
    return units, {target: links.get(target, set()) for target in units}, folders


def folder_targets(folders, relative):
    """The targets of the nearest folder above a file whose CMakeLists.txt defines any, within the file's unit."""
    unit = unit_of(relative)
    folder = pathlib.PurePosixPath(relative).parent
    while folder.as_posix() not in folders and unit_of((folder.parent / "x.cpp").as_posix()) == unit and folder.parts:
        folder = folder.parent
    return folders.get(folder.as_posix(), set())


def link_closure(links, start):
    seen, todo = set(), list(start)
    while todo:
        target = todo.pop()
        if target in seen:
            continue
        seen.add(target)
        todo.extend(links.get(target, ()))
    return seen


def link_faults(stacks, known, units, links):
    """Links from a library or program to a layer above its own."""
    faults = []
    for target, linked in sorted(links.items()):
        source = units[target]
        for other in sorted(linked):
            unit = units.get(other)
            if unit is None or unit == source or source not in known or unit not in known:
                continue
            if not may_include(stacks, source, unit):
                faults.append(f"CMake: {target} ({source}) links {other} of layer {unit}, which is not below it")
    return faults


def check(root):
    stacks = read_layers(root / "cmake" / "layers.txt")
    known = set().union(*(ranks.keys() for ranks in stacks.values()))
    allowed = read_allowed(root / "cmake" / "chunk-id-allow.txt")
    units, links, folders = read_link_graph(root)
    faults = link_faults(stacks, known, units, links)
    for path, relative in source_files(root):
        source = unit_of(relative)
        if source is None:
            continue
        if source not in known:
            faults.append(f"{relative}: its folder has no layer in cmake/layers.txt")
            continue
        own = folder_targets(folders, relative)
        reach = link_closure(links, own)
        in_block = False
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            include = INCLUDE.match(line)
            if include:
                target = unit_of(include.group(1))
                if target is not None and target in known and not may_include(stacks, source, target):
                    faults.append(f"{relative}:{number}: {source} includes {include.group(1)} of layer {target}")
                elif target is not None and target in known and own:
                    theirs = folder_targets(folders, include.group(1))
                    header = root / include.group(1)
                    compiled = any(header.with_suffix(suffix).exists() for suffix in (".cpp", ".cc"))
                    if compiled and theirs and not reach & theirs:
                        faults.append(f"{relative}:{number}: includes {include.group(1)}, but {', '.join(sorted(own))} "
                                      f"links none of {', '.join(sorted(theirs))}")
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
