#!/usr/bin/env python3
"""scripts/check-layering on tiny trees written for each case: a layered tree passes, and each
fault (an include cycle of two or of three folders, services/ including animation/, an include
without its link, libraries linking each other) fails the check with its own report."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layering")


def library(name, *deps):
    return "lodestar_library(%s%s)\n" % (name, " DEPS " + " ".join(deps) if deps else "")


# core/math at the bottom, core/blob over it, animation/clip over both (linking core/math, which it
# reaches through core/blob), services/log beside them; tests/ and bench/ include whatever they like
# and are no libraries.
LAYERED = {
    "core/math/CMakeLists.txt": library("core_math"),
    "core/math/vector.h": "#pragma once\n#include <cstdint>\n",
    "core/blob/CMakeLists.txt": library("core_blob", "core_math"),
    "core/blob/blob.h": '#pragma once\n#include <vector>\n#include "generated/missing.h"\n',
    "core/blob/blob.cpp": '#include "blob.h"\n#include "../math/vector.h"\n',
    "services/log/CMakeLists.txt": library("services_log"),
    "services/log/log.h": "#pragma once\n",
    "animation/CMakeLists.txt": "lodestar_add_child_directories()\n",
    "animation/clip/CMakeLists.txt": library("animation_clip", "core_blob", "core_math", "services_log"),
    "animation/clip/clip.cpp": '#include "core/blob/blob.h"\n#include "services/log/log.h"\n'
    '#include "animation/clip/inner/part.h"\n',
    "animation/clip/inner/part.h": "#pragma once\n",
    "tests/core/math/CMakeLists.txt": "lodestar_test(core_math_tests)\n",
    "tests/core/math/vector_test.cpp": '#include "animation/clip/inner/part.h"\n',
    "bench/CMakeLists.txt": "\n",
    "bench/b.cpp": '#include "animation/clip/inner/part.h"\n',
}


def changed(files):
    tree = dict(LAYERED)
    tree.update(files)
    return tree


# (case, tree, faults found, reports among them)
CASES = [
    ("a layered tree", LAYERED, 0, []),
    ("two folders include each other",
     changed({"core/math/vector_cycle.h": '#pragma once\n#include "core/blob/blob.h"\n'}),
     2, ["folders include each other: core/blob, core/math\n"
         "  core/blob -> core/math (core/blob/blob.cpp:2)\n  core/math -> core/blob (core/math/vector_cycle.h:2)",
         "core/math includes core/blob (core/math/vector_cycle.h:2) but core_math does not link core_blob"]),
    ("three folders in a circle",
     changed({"core/math/vector.h": '#pragma once\n#include "animation/clip/inner/part.h"\n'}),
     2, ["folders include each other: animation/clip, core/blob, core/math\n"
         "  animation/clip -> core/blob (animation/clip/clip.cpp:1)\n"
         "  core/blob -> core/math (core/blob/blob.cpp:2)\n"
         "  core/math -> animation/clip (core/math/vector.h:2)"]),
    ("services include animation",
     changed({"services/pose/CMakeLists.txt": library("services_pose", "animation_clip"),
              "services/pose/pose.h": '#pragma once\n#include "animation/clip/inner/part.h"\n'}),
     1, ["services/pose includes animation/clip (services/pose/pose.h:2): nothing under services/ includes animation/"]),
    ("an include without its link",
     changed({"animation/clip/CMakeLists.txt": library("animation_clip", "core_blob", "core_math")}),
     1, ["animation/clip includes services/log (animation/clip/clip.cpp:2) but animation_clip does not link services_log"]),
    ("a link that no include reaches",
     changed({"core/blob/CMakeLists.txt": library("core_blob", "core_math", "services_log")}),
     1, ["core/blob links services_log but reaches nothing of services/log through its includes"]),
    ("libraries that link each other",
     changed({"core/math/CMakeLists.txt": library("core_math", "core_blob")}),
     2, ["libraries link each other: core/blob, core/math"]),
]


class CheckLayering(unittest.TestCase):
    def run_checker(self, tree, *options):
        with tempfile.TemporaryDirectory() as root:
            for path, text in tree.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            result = subprocess.run([sys.executable, CHECKER, *options, root], capture_output=True, text=True)
            return result.returncode, result.stdout.replace(root, "ROOT"), result.stderr

    def test_each_fault_fails_with_its_report(self):
        for name, tree, faults, reports in CASES:
            with self.subTest(name):
                returncode, output, errors = self.run_checker(tree)
                self.assertEqual(errors, "")
                if faults == 0:
                    self.assertEqual((returncode, output), (0, ""))
                    continue
                self.assertEqual(returncode, 1, output)
                self.assertIn("check-layering: %d fault(s) in ROOT" % faults, output)
                for report in reports:
                    self.assertIn("check-layering: " + report, output)

    def test_the_graph_lists_each_folder_with_what_it_includes(self):
        returncode, output, _ = self.run_checker(LAYERED, "--graph")
        self.assertEqual(returncode, 0, output)
        self.assertEqual(output.splitlines(),
                         ["animation/clip -> core/blob services/log", "core/blob -> core/math"])


if __name__ == "__main__":
    unittest.main()
