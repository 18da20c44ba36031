#!/usr/bin/env python3
"""scripts/check-deb on small packages made here: a whole one passes, and
each fault of a package is named."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import script_module

check_deb = script_module.load("check-deb")

DEPENDS = "libc6 (>= 2.34), libfmt9 (>= 9.1.0+ds1), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)"


def make_deb(folder, arch="amd64", depends=DEPENDS, leave_out=(), add=(), mode=None):
    """A package of the expected files (empty ones do), changed as asked."""
    tree = os.path.join(folder, "tree")
    for path, want in check_deb.EXPECTED_FILES:
        if path in leave_out:
            continue
        target = os.path.join(tree, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        open(target, "w").close()
        os.chmod(target, 0o755 if want[3] == "x" else 0o644)
    for path in add:
        target = os.path.join(tree, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        open(target, "w").close()
        os.chmod(target, 0o644)
    if mode:
        os.chmod(os.path.join(tree, mode[0]), mode[1])
    os.makedirs(os.path.join(tree, "DEBIAN"))
    control = (f"Package: spotwatch\nVersion: 0.1.0\nArchitecture: {arch}\n"
               "Maintainer: Spotwatch authors <spotwatch@example.org>\n"
               "Description: a test\n")
    if depends:
        control += f"Depends: {depends}\n"
    with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
        f.write(control)
    deb = os.path.join(folder, "spotwatch.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", tree, deb], check=True,
                   capture_output=True)
    return deb


# (what is changed, the words of the one problem expected; None: none)
CASES = [
    ({}, None),
    ({"leave_out": ["./usr/share/man/man1/spotwatch.1.gz"]}, "spotwatch.1.gz is missing"),
    ({"leave_out": ["./usr/lib/systemd/user/spotwatch.service"]}, "spotwatch.service is missing"),
    ({"add": ["./usr/share/man/man1/spotwatch-sim.1"]}, "a manual page not compressed"),
    ({"mode": ("./usr/bin/spotwatch", 0o644)}, "has mode -rw-r--r--, not -rwxr-xr-x"),
    ({"arch": "arm64"}, "Architecture is 'arm64', not 'amd64'"),
    ({"depends": "libc6 (>= 2.34), libstdc++6 (>= 12)"}, "does not name libfmt"),
]


class CheckDeb(unittest.TestCase):
    def setUp(self):
        if not shutil.which("dpkg-deb"):
            self.skipTest("no dpkg-deb")

    def test_cases(self):
        for change, expected in CASES:
            with self.subTest(change=change), tempfile.TemporaryDirectory() as folder:
                found = check_deb.problems(make_deb(folder, **change), "amd64", "0.1.0")
                if expected is None:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual(len(found), 1, found)
                    self.assertIn(expected, found[0])

    def test_no_depends_names_every_library(self):
        with tempfile.TemporaryDirectory() as folder:
            found = check_deb.problems(make_deb(folder, depends=None), "amd64", "0.1.0")
        self.assertEqual(len(found), 3, found)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
