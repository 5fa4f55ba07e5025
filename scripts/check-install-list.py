#!/usr/bin/env python3
"""Every command the install, build and test scripts and the tests run comes from a package that install-deps.sh
installs, so that a bare Debian 12 gets all of them: run where the packages are installed, it asks dpkg which package
holds each command and fails naming the command and its package when that package is neither in the list nor pulled
in by it, nor part of every Debian system (Essential or Priority required, what a minimal bootstrap holds).

    check-install-list.py [--list scripts/install-deps.sh] [--commands cmd,cmd,...]
"""

import argparse
import glob
import os
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
# Where packages put commands: a command of the same name earlier on the user's PATH (/usr/local, a Python of its
# own) says nothing about what a bare Debian gets.
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"

# The commands, with who runs them. A command only some machines have (ccache, sudo) is not here: the scripts
# work without it.
COMMANDS = {
    # install-deps.sh
    "apt-get": "install-deps.sh", "dpkg-query": "install-deps.sh, ensure-deps.sh", "npm": "install-deps.sh",
    "node": "npm", "locale-gen": "install-deps.sh", "localedef": "install-deps.sh, the decimal-comma test",
    "locale": "install-deps.sh, ensure-deps.sh", "sha256sum": "install-deps.sh", "tar": "install-deps.sh",
    "pkg-config": "install-deps.sh, CMake", "df": "install-deps.sh, test.sh (free space)", "du": "test.sh",
    "awk": "install-deps.sh, test.sh", "mktemp": "install-deps.sh, test.sh", "tee": "install-deps.sh",
    "nproc": "test.sh, run.sh",
    # test.sh and run.sh
    "git": "test.sh (the source list)", "clang-format": "test.sh", "python3": "test.sh, tests",
    "cmake": "test.sh, run.sh", "ctest": "test.sh", "ninja": "test.sh, run.sh", "g++": "the build",
    "clang": "test.sh (fuzz build)", "clang++": "test.sh (fuzz build)", "jackd": "test.sh, JACK tests",
    "jack_wait": "test.sh", "xvfb-run": "run.sh's advice for a machine without a display",
    # what the tests start
    "Xvfb": "X11 tests", "xauth": "xvfb-run", "import": "screenshots of X11 windows", "convert": "screenshots",
    "zenity": "the synth editor's file picker", "dbus-daemon": "Bluetooth tests", "sox": "player tests",
    "ffmpeg": "audio file tests", "ffprobe": "audio file tests", "flac": "encoder tests", "lame": "encoder tests",
    "sndfile-convert": "decoder tests", "sndfile-info": "decoder tests", "fluidsynth": "SoundFont tests",
    "aubio": "drum transcription tests", "aubioonset": "onset tests",
    "nm": "the plug-ins' export tests", "ldd": "the plug-ins' link tests", "sh": "CTest's shell tests",
    # outside PATH: the plug-in scanner of the second VST 3 host
    "/usr/lib/ardour*/ardour-vst3-scanner": "the plug-ins' scanner tests",
}


def listed_packages(script):
    """The packages of the APT_PACKAGES and NPM_PACKAGES arrays of install-deps.sh."""
    text = pathlib.Path(script).read_text()
    packages = []
    for name in ("APT_PACKAGES", "NPM_PACKAGES"):
        # NAME=(a b) on one line, or NAME=( alone on its line up to a line that is ) alone
        match = re.search(r"^%s=\(\s*\n(.*?)^\)" % name, text, re.S | re.M) or \
            re.search(r"^%s=\(([^)\n]*)\)" % name, text, re.M)
        if match is None:
            continue
        for line in match.group(1).splitlines():
            packages += line.split("#", 1)[0].split()
    return packages


def installed_packages():
    """name -> (depends, essential or required); names under Provides map to the packages that provide them."""
    out = subprocess.run(
        ["dpkg-query", "-W", "-f=${Package}\t${db:Status-Status}\t${Essential}\t${Priority}\t${Depends}, "
         "${Pre-Depends}\t${Provides}\n"], capture_output=True, text=True, check=True).stdout
    packages, provides = {}, {}
    for row in out.splitlines():
        name, status, essential, priority, depends, provided = (row.split("\t") + [""] * 6)[:6]
        if status != "installed":
            continue
        names = set()
        for clause in depends.split(","):
            for alternative in clause.split("|"):
                word = alternative.strip().split(" ")[0].split(":")[0]
                if word:
                    names.add(word)
        packages[name] = (names, essential == "yes" or priority == "required")
        for item in provided.split(","):
            word = item.strip().split(" ")[0]
            if word:
                provides.setdefault(word, set()).add(name)
    return packages, provides


def closure(roots, packages, provides):
    """The listed packages and everything they depend on, as installed."""
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        for real in [name] + sorted(provides.get(name, ())):
            if real not in seen and real != name:
                todo.append(real)
            if real in packages:
                todo += [d for d in packages[real][0] if d not in seen]
    return seen


def path_chain(path):
    """The command's path, then every link it goes through, to the file itself."""
    chain, seen = [], set()
    current = path
    while current not in seen:
        seen.add(current)
        chain.append(current)
        if not os.path.islink(current):
            break
        target = os.readlink(current)
        current = os.path.normpath(os.path.join(os.path.dirname(current), target))
    return chain


def owners(paths):
    """path -> packages, from dpkg; a path under /usr/bin is also asked for under /bin (Debian's merged /usr)."""
    asked = []
    for path in paths:
        asked.append(path)
        for top in ("/usr/bin/", "/usr/sbin/", "/usr/lib/"):
            if path.startswith(top):
                asked.append(path[4:])
    done = subprocess.run(["dpkg-query", "-S"] + asked, capture_output=True, text=True)
    found = {}
    for line in done.stdout.splitlines():
        if line.startswith("diversion by"):
            continue
        names, _, where = line.partition(": ")
        for name in names.split(","):
            found.setdefault(where.strip(), set()).add(name.strip().split(":")[0])
    result = {}
    for path in paths:
        result[path] = found.get(path, set()) | found.get(path[4:], set()) if path.startswith("/usr/") \
            else found.get(path, set())
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", default=str(ROOT / "scripts" / "install-deps.sh"))
    parser.add_argument("--commands", help="comma-separated, instead of the commands of the scripts and tests")
    args = parser.parse_args()
    commands = args.commands.split(",") if args.commands else sorted(COMMANDS)

    listed = listed_packages(args.list)
    if not listed:
        print(f"check-install-list: no APT_PACKAGES in {args.list}", file=sys.stderr)
        return 1
    packages, provides = installed_packages()
    wanted = closure(listed, packages, provides)

    failures = []
    for command in commands:
        if command.startswith("/"):
            found = sorted(glob.glob(command))
            path = found[0] if found else None
        else:
            path = shutil.which(command, path=SYSTEM_PATH)
        if path is None:
            where = "no file matches" if command.startswith("/") else f"not found in {SYSTEM_PATH}"
            failures.append(f"{command}: {where} (install-deps.sh installs no package that has it)")
            continue
        chain = path_chain(path)
        holders = owners(chain)
        every = set().union(*holders.values())
        if not every:
            failures.append(f"{command} ({' -> '.join(chain)}): no package holds it (dpkg -S); "
                            "install-deps.sh must install the package that has it")
            continue
        if every & wanted or any(packages.get(p, (set(), False))[1] for p in every):
            continue
        failures.append(f"{command} ({' -> '.join(chain)}) comes from package {', '.join(sorted(every))}, "
                        f"which {pathlib.Path(args.list).name} does not install: add it to APT_PACKAGES")
    for failure in failures:
        print(f"check-install-list: {failure}", file=sys.stderr)
    if failures:
        return 1
    print(f"check-install-list: {len(commands)} commands, each from a package that install-deps.sh installs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
