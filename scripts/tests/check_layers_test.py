#!/usr/bin/env python3
"""The layer check on scratch trees (an upward include, an include outside the link graph, a link pointing up, a chunk
id outside app/formats, a quiet wait) and on the repository."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check-layers.py"


def run_check(root):
    done = subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)
    return done.returncode, done.stderr


class ScratchTree(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="layers-"))
        (self.root / "cmake").mkdir()
        shutil.copy(ROOT / "cmake" / "layers.txt", self.root / "cmake" / "layers.txt")
        self.write("app/merge/ok.cpp", '#include "app/formats/bytes.h"\n#include "app/merge/ok.h"\n')
        self.write("app/formats/layout.h", "inline constexpr std::uint16_t kDataChunk = 0x0600;\n")

    def tearDown(self):
        shutil.rmtree(self.root)

    def write(self, relative, text):
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")

    def test_a_clean_tree_passes(self):
        self.assertEqual(run_check(self.root), (0, ""))

    def test_upward_includes_fail_and_name_the_line(self):
        cases = [
            ("app/style_ops/up.cpp", '#include "app/merge/merge_workspace.h"\n', "style_ops includes"),
            ("app/merge_screens/ui/up.cpp", '#include "app/style_editor/ui/dialog.h"\n', "merge_screens/ui includes"),
            ("app/viewers/up.cpp", '#include "app/viewers/ui/painter.h"\n', "viewers includes"),
            ("app/shell/side.cpp", '#include "app/formats/bytes.h"\n', "shell includes"),  # one rank, no link
            ("platform/up.cpp", '#include "app/shell/listeners.h"\n', "platform includes"),
            ("engine/up.cpp", '#include "app/merge/merge_workspace.h"\n', "engine includes"),
        ]
        for relative, text, fault in cases:
            with self.subTest(relative):
                self.write(relative, "// the file\n" + text)
                code, errors = run_check(self.root)
                self.assertEqual(code, 1)
                self.assertIn(f"{relative}:2: {fault}", errors)
                (self.root / relative).unlink()

    def test_a_folder_without_a_layer_fails(self):
        self.write("app/newfolder/thing.cpp", "int x;\n")
        code, errors = run_check(self.root)
        self.assertEqual(code, 1)
        self.assertIn("app/newfolder/thing.cpp: its folder has no layer", errors)

    def test_chunk_ids_outside_formats_fail_unless_allowed(self):
        failing = [
            "if (entry.chunkId() == 0x0600)\n",
            "constexpr std::uint16_t kPadSoundBody = 0x0200;\n",
            "if (child.id() != 0x0300) return;\n",
        ]
        for line in failing:
            with self.subTest(line):
                self.write("app/merge/replace.cpp", line)
                code, errors = run_check(self.root)
                self.assertEqual(code, 1)
                self.assertIn("app/merge/replace.cpp:1: chunk id 0x0", errors)
        passing = [
            "// the 0x0600 chunk holds the data\n",
            'throw Error("Missing chunk 0x0200");\n',
            "const int mask = 0xFFFF; // no chunk here\n",
            "const std::uint32_t word = 0x06000000; // chunk head\n",
            "if (chunkId == formats::kStyleDataChunk)\n",
        ]
        for line in passing:
            with self.subTest(line):
                self.write("app/merge/replace.cpp", line)
                self.assertEqual(run_check(self.root), (0, ""))
        self.write("app/merge/replace.cpp", "if (chunkId == 0x1234) // a checksum seed\n")
        self.write("cmake/chunk-id-allow.txt", "app/merge/replace.cpp 0x1234  # the seed of a check word\n")
        self.assertEqual(run_check(self.root), (0, ""))

    def test_tests_and_fixtures_are_not_checked(self):
        self.write("app/formats/tests/t.cpp", '#include "app/merge/merge_workspace.h"\nif (c.id() == 0x0600) {}\n')
        self.write("testing/fixture.cpp", '#include "app/merge_screens/page.h"\n')
        self.assertEqual(run_check(self.root), (0, ""))

    def test_an_include_outside_the_link_closure_fails_and_one_inside_passes(self):
        self.write("app/formats/CMakeLists.txt", "brovane_subsystem_library(formats PUBLIC_LIBS platform)\n")
        self.write("app/style_ops/CMakeLists.txt", "brovane_subsystem_library(style_ops PUBLIC_LIBS formats)\n")
        self.write("app/merge/CMakeLists.txt", "# merge links shell alone\nbrovane_subsystem_library(merge\n"
                   "  PUBLIC_LIBS shell)\n")
        self.write("app/style_ops/pattern.h", "int pattern();\n")
        self.write("app/style_ops/pattern.cpp", '#include "app/style_ops/pattern.h"\n')
        self.write("app/style_ops/inline_only.h", "inline int twice(int x) { return 2 * x; }\n")
        self.write("app/merge/uses.cpp", '// merge\n#include "app/style_ops/pattern.h"\n')
        code, errors = run_check(self.root)
        self.assertEqual(code, 1)
        self.assertIn("app/merge/uses.cpp:2: includes app/style_ops/pattern.h, but merge links none of style_ops",
                      errors)
        # A header with nothing to link is no fault; a link through another library reaches the folder.
        self.write("app/merge/uses.cpp", '#include "app/style_ops/inline_only.h"\n')
        self.assertEqual(run_check(self.root), (0, ""))
        self.write("app/merge/uses.cpp", '#include "app/style_ops/pattern.h"\n#include "app/formats/bytes.h"\n')
        self.write("app/formats/bytes.cpp", "\n")
        self.write("app/merge/CMakeLists.txt", "brovane_subsystem_library(merge PUBLIC_LIBS shell)\n"
                   "target_link_libraries(merge PRIVATE style_ops)\n")
        self.assertEqual(run_check(self.root), (0, ""))

    def test_a_link_to_a_layer_above_fails(self):
        self.write("app/formats/CMakeLists.txt", "brovane_subsystem_library(formats PUBLIC_LIBS platform)\n")
        self.write("app/merge/CMakeLists.txt", "brovane_subsystem_library(merge PUBLIC_LIBS formats)\n")
        self.write("app/merge/ui/CMakeLists.txt", "brovane_library(merge_ui STATIC SOURCES a.cpp PUBLIC_LIBS merge)\n")
        self.assertEqual(run_check(self.root), (0, ""))
        self.write("app/formats/CMakeLists.txt", "brovane_subsystem_library(formats PUBLIC_LIBS platform)\n"
                   "target_link_libraries(formats PRIVATE merge_ui)\n")
        code, errors = run_check(self.root)
        self.assertEqual(code, 1)
        self.assertIn("CMake: formats (formats) links merge_ui of layer merge/ui, which is not below it", errors)

    def test_a_test_that_waits_through_qtry_fails(self):
        self.write("app/players/ui/tests/t.cpp", "// QTRY_VERIFY is not used here\n    QTRY_VERIFY(done);\n")
        code, errors = run_check(self.root)
        self.assertEqual(code, 1)
        self.assertIn("app/players/ui/tests/t.cpp:2: waits through QTRY_VERIFY", errors)
        self.write("app/players/ui/tests/t.cpp", "    BROVANE_WAIT_UNTIL(done, 2000); // not QTRY_VERIFY\n")
        self.assertEqual(run_check(self.root), (0, ""))


class Repository(unittest.TestCase):
    def test_the_tree_passes(self):
        code, errors = run_check(ROOT)
        self.assertEqual(code, 0, errors)


if __name__ == "__main__":
    unittest.main()
