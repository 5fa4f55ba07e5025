#!/usr/bin/env python3
"""The install-list check on made-up package lists, run against the packages of this machine: a command whose
package the list lacks fails with both names, a package pulled in by a listed one counts, a command reached through
the alternatives links is followed to its package, and what every Debian has needs no entry."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check-install-list.py"


def run_check(packages, commands):
    with tempfile.NamedTemporaryFile("w", suffix="-install-deps.sh") as script:
        script.write("APT_PACKAGES=(\n  # a comment with a word that is no package\n  %s\n)\n" % " ".join(packages))
        script.write("NPM_PACKAGES=()\n")
        script.flush()
        done = subprocess.run([sys.executable, str(SCRIPT), "--list", script.name, "--commands", ",".join(commands)],
                              capture_output=True, text=True)
    return done.returncode, done.stderr


class FakeLists(unittest.TestCase):
    def test_cases(self):
        # packages listed, commands, whether the check passes, words its message must hold
        cases = [
            (["cmake", "ninja-build"], ["cmake", "ninja"], True, []),
            (["ninja-build"], ["cmake", "ninja"], False, ["cmake (/usr/bin/cmake)", "package cmake"]),
            # /usr/bin/import -> /etc/alternatives/import -> a file of imagemagick-6.q16, which imagemagick pulls in
            (["imagemagick"], ["import"], True, []),
            (["ninja-build"], ["import"], False, ["import", "imagemagick-6.q16"]),
            # tar and localedef are on every Debian system (Essential, Priority required)
            (["ninja-build"], ["tar", "localedef"], True, []),
            (["cmake"], ["no-such-command-of-brovane"], False, ["no-such-command-of-brovane: not found"]),
        ]
        for packages, commands, passes, words in cases:
            with self.subTest(packages=packages, commands=commands):
                code, message = run_check(packages, commands)
                self.assertEqual(code == 0, passes, message)
                for word in words:
                    self.assertIn(word, message)
                if passes:
                    self.assertEqual(message, "")

    def test_no_list_is_a_failure(self):
        code, message = run_check([], ["tar"])
        self.assertNotEqual(code, 0)
        self.assertIn("no APT_PACKAGES", message)


if __name__ == "__main__":
    unittest.main()
