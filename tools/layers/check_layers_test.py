#!/usr/bin/env python3
"""The layers checker on small trees of its own: what it lets through, and
that each fault it finds names the include or the symbol behind it."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_layers.py")

RULES = """
api    include/api
low    src/low     api
high   src/high    low
"""


class Tree:
    """A tree of files and a rules file in a folder of its own."""

    def __init__(self, files, rules=RULES):
        self.root = tempfile.mkdtemp(prefix="layers-")
        for path, text in files.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        self.rules = os.path.join(self.root, "layers.txt")
        with open(self.rules, "w", encoding="utf-8") as f:
            f.write(rules)

    def compile(self, *sources):
        """Objects of the sources, as a build of the tree would leave them."""
        compiler = shutil.which("c++")
        if not compiler:
            raise unittest.SkipTest("no C++ compiler to build the objects with")
        objects = []
        for source in sources:
            obj = os.path.join(self.root, "build", "lib.dir", source + ".o")
            os.makedirs(os.path.dirname(obj), exist_ok=True)
            include = [f"-I{os.path.join(self.root, d)}" for d in ("src", "include", "build")]
            subprocess.run([compiler, "-c", *include, "-o", obj, os.path.join(self.root, source)], check=True)
            objects.append(obj)
        return objects

    def check(self, objects=()):
        """The checker's exit status and the fault lines it printed."""
        args = [sys.executable, CHECKER, "--root", self.root, "--rules", self.rules]
        if objects:
            args += ["--objects", ";".join(objects)]
        done = subprocess.run(args, capture_output=True, text=True)
        return done.returncode, [line for line in done.stdout.splitlines() if line]

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class CheckLayers(unittest.TestCase):
    def tree(self, files, rules=RULES):
        tree = Tree(files, rules)
        self.addCleanup(tree.remove)
        return tree

    def test_includes_down_the_rooms_pass(self):
        tree = self.tree({
            "include/api/types.h": "#pragma once\n",
            "src/low/clock.h": '#pragma once\n#include "api/types.h"\nint now();\n',
            "src/low/clock.cpp": '#include "clock.h"\nint now() { return 1; }\n',
            # An include the tree does not hold (made by the build) is no arrow.
            "build/generated.h": "#pragma once\n",
            "src/high/timer.cpp": '#include "low/clock.h"\n#include <vector>\n#include "generated.h"\n'
                                  "int later() { return now() + 1; }\n",
        })
        status, faults = tree.check(tree.compile("src/low/clock.cpp", "src/high/timer.cpp"))
        self.assertEqual((status, faults), (0, []))

    def test_an_upward_include_names_the_file_line_and_include(self):
        tree = self.tree({
            "src/low/clock.cpp": '// the clock\n#include "high/timer.h"\n',
            "src/high/timer.h": "#pragma once\n",
        })
        status, faults = tree.check()
        self.assertEqual(status, 1)
        self.assertEqual(len(faults), 1)
        self.assertIn('upward include: src/low/clock.cpp:2 includes "high/timer.h" (high); low may use api', faults[0])

    def test_a_circle_of_includes_names_every_include_around_it(self):
        tree = self.tree({
            "src/low/a.h": '#pragma once\n#include "b.h"\n',
            "src/low/b.h": "#pragma once\n",
            "src/low/b.cpp": '#include "b.h"\n#include "a.h"\n',
        })
        status, faults = tree.check()
        self.assertEqual(status, 1)
        self.assertEqual(faults, ['circle of files: src/low/a -> src/low/b -> src/low/a: '
                                  'src/low/a.h:2 includes "b.h"; src/low/b.cpp:2 includes "a.h"'])

    def test_calls_that_no_include_shows_still_make_a_circle(self):
        # Each file declares the other's function itself: no include joins them.
        tree = self.tree({
            "src/low/ping.cpp": "int pong(int);\nint ping(int n) { return n ? pong(n - 1) : 0; }\n",
            "src/low/pong.cpp": "int ping(int);\nint pong(int n) { return n ? ping(n - 1) : 1; }\n",
        })
        self.assertEqual(tree.check(), (0, []))
        status, faults = tree.check(tree.compile("src/low/ping.cpp", "src/low/pong.cpp"))
        self.assertEqual(status, 1)
        self.assertEqual(faults, ["circle of files: src/low/ping -> src/low/pong -> src/low/ping: "
                                  "src/low/ping.cpp uses pong(int), defined in src/low/pong.cpp; "
                                  "src/low/pong.cpp uses ping(int), defined in src/low/ping.cpp"])

    def test_an_upward_call_names_the_symbol_unless_the_rules_let_the_room_reach_it(self):
        files = {
            "src/low/clock.cpp": "int tableOfHigh();\nint now() { return tableOfHigh(); }\n",
            "src/high/table.cpp": "int tableOfHigh() { return 2; }\n",
        }
        tree = self.tree(files)
        objects = tree.compile("src/low/clock.cpp", "src/high/table.cpp")
        status, faults = tree.check(objects)
        self.assertEqual(status, 1)
        self.assertEqual(faults, ["upward call: src/low/clock.cpp uses tableOfHigh(), defined in "
                                  "src/high/table.cpp (high); low may use api"])
        reaching = self.tree(files, RULES + "low -> _Z11tableOfHighv\n")
        self.assertEqual(reaching.check(reaching.compile("src/low/clock.cpp", "src/high/table.cpp")), (0, []))

    def test_a_room_that_may_use_a_room_above_it_is_a_fault_of_the_rules(self):
        tree = self.tree({"src/low/a.cpp": "\n"}, RULES + "top src/top high\nlow2 src/low2 top\n")
        tree_up = self.tree({"src/low/a.cpp": "\n"}, "low src/low high\nhigh src/high\n")
        self.assertEqual(tree.check(), (0, []))
        status, faults = tree_up.check()
        self.assertEqual(status, 1)
        self.assertIn("low may use high, which is not below it", faults[0])

    def test_a_known_circle_is_said_and_let_through_and_is_a_fault_once_gone(self):
        files = {
            "src/low/a.h": '#pragma once\n#include "b.h"\n',
            "src/low/b.h": '#pragma once\n#include "a.h"\n',
            "src/low/a.cpp": '#include "a.h"\nint a() { return 1; }\n',
        }
        known = RULES + "known-circle src/low/a src/low/b\n"
        tree = self.tree(files, known)
        objects = tree.compile("src/low/a.cpp")
        self.assertEqual(tree.check(objects), (0, []))
        mended = dict(files)
        mended["src/low/b.h"] = "#pragma once\n"
        gone = self.tree(mended, known)
        status, faults = gone.check(gone.compile("src/low/a.cpp"))
        self.assertEqual(status, 1)
        self.assertIn("the known circle src/low/a, src/low/b is gone", faults[0])

    def test_an_include_of_a_file_in_no_room_is_a_fault(self):
        tree = self.tree({"src/low/a.cpp": '#include "../stray/b.h"\n', "src/stray/b.h": "\n"})
        status, faults = tree.check()
        self.assertEqual(status, 1)
        self.assertEqual(faults, ['src/low/a.cpp:1 includes "../stray/b.h", which is in no room'])


if __name__ == "__main__":
    unittest.main(verbosity=2)
