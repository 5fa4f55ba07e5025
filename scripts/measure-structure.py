#!/usr/bin/env python3
"""Prints, as rows of a markdown table, how far a few headers reach and how wide a few classes are.

usage: scripts/measure-structure.py [--build DIR] [--root DIR] [--header PATH ...] [--class NAME ...]
                                    [--before FILE] [--save FILE] [--no-classes]

Reach: the number of objects (.o) whose dependency list in the ninja deps log (`ninja -C DIR -t deps`) holds the
header, so it needs a build of every target first (a header only the targets left unbuilt include is not counted).
With --preprocess the lists come instead from the preprocessor (each command of compile_commands.json run with -M),
which needs no build, only a configured build folder; it runs --jobs (3) at a time.
Width: for a class, its user-declared public member functions (constructors, operators and member templates
counted, what the compiler declares itself left out), its public data members (static ones too) and the friend
declarations inside it, read from clang's JSON AST dump of the source file beside its header, compiled with that
file's command from compile_commands.json.

--save writes the figures as JSON; --before reads such a file and prints "before → after" in each cell. --root is
the source tree the build was made from (by default the one holding this script); --origin the build folder a
copied build.ninja and .ninja_deps came from.
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

HEADERS = [
    "app/synth_engine/synth_zone.h",
    "app/formats/kmp_file.h",
    "app/shell/translate.h",
    "app/formats/korf_container.h",
    "app/synth_engine/synth_engine.h",
]
CLASSES = ["SynthScreenState", "MergeScreenState", "MidiEditorState"]


def repo_relative(path, build, root):
    """The path of a dependency relative to the source tree, or None for one outside it (system and Qt headers)."""
    full = pathlib.Path(path)
    if not full.is_absolute():
        full = build / full
    try:
        return pathlib.Path(os.path.normpath(full)).relative_to(root).as_posix()
    except ValueError:
        return None


def header_reach(build, origin, root, headers):
    """{header: number of objects that depend on it}; the log's relative paths are relative to `origin`."""
    out = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], capture_output=True, text=True, check=True).stdout
    # The log keeps objects of sources that the build no longer has: only the objects it still builds count.
    targets = subprocess.run(["ninja", "-C", str(build), "-t", "targets", "all"], capture_output=True, text=True,
                             check=True).stdout
    built = {line.rsplit(":", 1)[0] for line in targets.splitlines()}
    wanted = set(headers)
    counts = dict.fromkeys(headers, 0)
    target = None
    seen = set()
    for line in out.splitlines():
        if line and not line[0].isspace():
            target = line.split(":", 1)[0]
            target = target if target.endswith(".o") and target in built else None
            seen = set()
            continue
        if target is None or not line.strip():
            continue
        relative = repo_relative(line.strip(), origin, root)
        if relative in wanted and relative not in seen:
            seen.add(relative)
            counts[relative] += 1
    return counts


def preprocessed_reach(build, root, headers, jobs=3):
    """{header: number of objects whose sources include it}, from the preprocessor's dependency lists."""
    wanted = set(headers)
    entries = json.loads((build / "compile_commands.json").read_text(encoding="utf-8"))

    def dependencies(entry):
        args = entry.get("arguments") or shlex.split(entry["command"])
        if args[0].endswith("ccache"):
            args = args[1:]
        kept, i = [], 0
        while i < len(args):
            if args[i] in ("-o", "-MF", "-MT"):
                i += 2
                continue
            if args[i] not in ("-MD", "-c"):
                kept.append(args[i])
            i += 1
        listing = subprocess.run([*kept, "-M", "-MG"], cwd=entry["directory"], capture_output=True, text=True)
        found = set()
        for word in listing.stdout.replace("\\\n", " ").split()[1:]:
            relative = repo_relative(word, pathlib.Path(entry["directory"]), root)
            if relative in wanted:
                found.add(relative)
        return found

    counts = dict.fromkeys(headers, 0)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for found in pool.map(dependencies, entries):
            for header in found:
                counts[header] += 1
    return counts


def class_header(name):
    pattern = re.compile(r"^\s*(?:class|struct)\s+" + re.escape(name) + r"\b[^;]*$")
    for path in sorted((ROOT / "app").rglob("*.h")):
        if "tests" in path.parts:
            continue
        for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
            if pattern.match(line):
                return path
    raise SystemExit(f"no header defines class {name}")


def compile_command(build, source):
    for entry in json.loads((build / "compile_commands.json").read_text(encoding="utf-8")):
        if pathlib.Path(entry["file"]).resolve() == source.resolve():
            args = entry.get("arguments") or shlex.split(entry["command"])
            return entry["directory"], args
    raise SystemExit(f"{source} is not in {build}/compile_commands.json")


def clang_arguments(args, source):
    """The defines, include folders and standard of a compile command, for clang."""
    kept = []
    i = 1
    while i < len(args):
        arg = args[i]
        if arg in ("-I", "-isystem", "-D", "-include"):
            kept += [arg, args[i + 1]]
            i += 2
            continue
        if arg.startswith(("-I", "-D", "-std=", "-isystem")):
            kept.append(arg)
        i += 1
    return ["clang++", *kept, "-fsyntax-only", "-w", str(source)]


def json_objects(text):
    decoder = json.JSONDecoder()
    position = 0
    while True:
        while position < len(text) and text[position].isspace():
            position += 1
        if position >= len(text):
            return
        value, position = decoder.raw_decode(text, position)
        yield value


def class_width(build, name):
    """(public member functions, public data members, friend declarations) of the class."""
    header = class_header(name)
    source = header.with_suffix(".cpp")
    if not source.exists():
        raise SystemExit(f"{header} has no source file beside it to compile")
    directory, args = compile_command(build, source)
    command = clang_arguments(args, source)
    command[1:1] = ["-Xclang", "-ast-dump=json", "-Xclang", "-ast-dump-filter=" + name]
    dump = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    if dump.returncode != 0:
        raise SystemExit(f"clang could not read {source}:\n{dump.stderr[-2000:]}")
    for node in json_objects(dump.stdout):
        if node.get("kind") != "CXXRecordDecl" or node.get("name") != name or not node.get("completeDefinition"):
            continue
        access = "public" if node.get("tagUsed") == "struct" else "private"
        functions = fields = friends = 0
        for member in node.get("inner", []):
            kind = member.get("kind")
            if kind == "AccessSpecDecl":
                access = member["access"]
            elif member.get("isImplicit"):
                continue
            elif kind == "FriendDecl":
                friends += 1
            elif access != "public":
                continue
            elif kind in ("CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl", "CXXConversionDecl",
                          "FunctionTemplateDecl"):
                functions += 1
            elif kind in ("FieldDecl", "VarDecl"):
                fields += 1
        return functions, fields, friends
    raise SystemExit(f"clang's dump of {source} holds no definition of {name}")


def cell(before, after):
    return str(after) if before is None or before == after else f"{before} → {after}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--root", default=str(ROOT))
    parser.add_argument("--origin", help="where the build's files were made, for a copy of its build.ninja and "
                        "deps log (by default --build)")
    parser.add_argument("--no-classes", action="store_true", help="measures the headers only")
    parser.add_argument("--preprocess", action="store_true", help="reach from the preprocessor, not the deps log")
    parser.add_argument("--jobs", type=int, default=3, help="preprocessor runs at a time (--preprocess)")
    parser.add_argument("--header", action="append", help="a header path relative to the repository")
    parser.add_argument("--class", dest="classes", action="append", help="a class name")
    parser.add_argument("--before", help="figures saved by --save, shown before the ones measured now")
    parser.add_argument("--save", help="writes the figures measured now as JSON")
    options = parser.parse_args()
    build = pathlib.Path(options.build).resolve()
    headers = options.header or HEADERS
    classes = options.classes or CLASSES

    if options.no_classes:
        classes = []
    root = pathlib.Path(options.root).resolve()
    origin = pathlib.Path(options.origin or build)
    reach = (preprocessed_reach(build, root, headers, options.jobs) if options.preprocess
             else header_reach(build, origin, root, headers))
    now = {"headers": reach,
           "classes": {name: class_width(build, name) for name in classes}}
    before = {"headers": {}, "classes": {}}
    if options.before:
        before = json.loads(pathlib.Path(options.before).read_text(encoding="utf-8"))
    if options.save:
        pathlib.Path(options.save).write_text(json.dumps(now, indent=2) + "\n", encoding="utf-8")

    print("| Header | Objects that depend on it |")
    print("| --- | --- |")
    for header in headers:
        print(f"| `{header}` | {cell(before['headers'].get(header), now['headers'][header])} |")
    print()
    print("| Class | Public member functions | Public data members | Friend declarations |")
    print("| --- | --- | --- | --- |")
    for name in classes:
        old = before["classes"].get(name) or [None] * 3
        print(f"| `{name}` | " + " | ".join(cell(o, n) for o, n in zip(old, now["classes"][name])) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
