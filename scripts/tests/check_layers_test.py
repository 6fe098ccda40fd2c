#!/usr/bin/env python3
"""The layering check on a small tree: which include edges it refuses and which it lets pass."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_layers.py")


def layer(name, folder, root, deps=(), private=(), test_deps=()):
    return {"name": name, "folders": [folder], "include_roots": [root], "deps": list(deps),
            "private_deps": list(private), "test_deps": list(test_deps), "targets": [name],
            "tests": [name + "_tests"]}


class CheckLayersTest(unittest.TestCase):
    def run_check(self, files, layers):
        with tempfile.TemporaryDirectory() as top:
            src, build = os.path.join(top, "src"), os.path.join(top, "build")
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
                with open(os.path.join(src, path), "w") as f:
                    f.write(text)
            os.makedirs(build)
            # A build folder inside the tree is skipped, whatever it holds.
            with open(os.path.join(build, "CMakeCache.txt"), "w"):
                pass
            with open(os.path.join(build, "stray.cpp"), "w") as f:
                f.write('#include "low/low.h"\n')
            rows = [layer(n, os.path.join(src, f), os.path.join(src, r), *rest)
                    for n, f, r, *rest in layers]
            with open(os.path.join(build, "talvo_layers.json"), "w") as f:
                json.dump({"source_dir": src, "layers": rows}, f)
            done = subprocess.run([sys.executable, SCRIPT, build], capture_output=True, text=True)
            return done.returncode, done.stderr

    def test_edges(self):
        base = {"app/low/low.h": "", "app/low/tests/helper.h": "", "app/mid/mid.h": "",
                "app/high/high.h": ""}
        stack = [("low", "app/low", "app"), ("mid", "app/mid", "app", ["low"]),
                 ("high", "app/high", "app", ["mid"], [], ["low"])]
        cases = [
            # (file, text, expected fault or None)
            ("app/mid/mid.cpp", '#include "low/low.h"\n', None),
            ("app/mid/mid.cpp", '#include "mid.h"\n#include "mid/mid.h"\n', None),
            ("app/high/high.cpp", '// ok\n#include "mid/mid.h"\n#include <vector>\n', None),
            # Only direct edges count: low arrives through mid, but high's code never declared it.
            ("app/high/high.cpp", '#include "low/low.h"\n',
             'app/high/high.cpp:1: "low/low.h": high -> low is not declared'),
            ("app/high/tests/high_test.cpp", '#include "low/low.h"\n', None),
            ("app/high/tests/high_test.cpp", '#include "low/tests/helper.h"\n', None),
            ("app/mid/tests/mid_test.cpp", '\n#include "high/high.h"\n',
             'app/mid/tests/mid_test.cpp:2: "high/high.h": mid tests -> high is not declared'),
            ("app/high/high.cpp", '#include "../low/tests/helper.h"\n',
             "high -> low tests: test files are not includable from library code"),
            ("app/other/other.cpp", "", "app/other/other.cpp: in no component"),
            ("app/mid/mid.cpp", '#include "generated/settings.h"\n', None),
        ]
        for path, text, fault in cases:
            with self.subTest(path=path, text=text):
                code, err = self.run_check({**base, path: text}, stack)
                if fault is None:
                    self.assertEqual((code, err), (0, ""))
                else:
                    self.assertEqual(code, 1)
                    self.assertIn(fault, err)

    def test_nothing_below_the_app_includes_it(self):
        stack = [("base", "talvo_base/utils", "talvo_base"),
                 ("appcore", "talvo_app/core", "talvo_app", ["base"]),
                 ("reader", "quillary_vexa/src/editor", "quillary_vexa/src", ["base", "appcore"])]
        base = {"talvo_base/utils/json.h": "", "talvo_app/core/core.h": ""}
        cases = [
            ("quillary_vexa/src/editor/editor.cpp", '#include "utils/json.h"\n', None),
            ("talvo_app/core/core.cpp", '#include "utils/json.h"\n', None),
            # Declared, and still refused: the reader sits below the app.
            ("quillary_vexa/src/editor/editor.cpp", '#include "core/core.h"\n',
             "quillary_vexa/ lies below the app and never includes talvo_app/"),
            ("quillary_vexa/src/editor/tests/editor_test.cpp", '#include "core/core.h"\n',
             "quillary_vexa/ lies below the app"),
        ]
        for path, text, fault in cases:
            with self.subTest(path=path):
                code, err = self.run_check({**base, path: text}, stack)
                if fault is None:
                    self.assertEqual((code, err), (0, ""))
                else:
                    self.assertEqual(code, 1)
                    self.assertIn(fault, err)

    def test_private_dependency_is_not_a_test_edge(self):
        files = {"app/low/low.h": "", "app/mid/mid.cpp": '#include "low/low.h"\n',
                 "app/mid/tests/mid_test.cpp": '#include "low/low.h"\n'}
        code, err = self.run_check(files, [("low", "app/low", "app"),
                                           ("mid", "app/mid", "app", [], ["low"])])
        self.assertEqual(code, 1)
        self.assertIn("mid_test.cpp:1", err)
        self.assertNotIn("mid.cpp:1", err)


if __name__ == "__main__":
    unittest.main()
