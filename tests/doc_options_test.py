#!/usr/bin/env python3
"""Every option the program takes (the table of app/cmdline.cpp) is in the
manual page and in README, each in the synopsis and in the list."""

import os
import re
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def program_options():
    """(long name, letter) of each entry of LongOptions."""
    text = read("app/cmdline.cpp")
    table = text[text.index("const option LongOptions[]"):]
    table = table[:table.index("};")]
    return re.findall(r'\{"([a-z-]+)", \w+, nullptr, \'(\w)\'\}', table)


def between(text, start, end):
    at = text.index(start) + len(start)
    return text[at:text.index(end, at)]


class DocumentedOptions(unittest.TestCase):
    def test_the_table_is_read(self):
        # Without this the checks below would pass on an empty list.
        self.assertIn(("adi", "a"), program_options())
        self.assertIn(("web", "w"), program_options())

    def test_every_option_is_documented(self):
        man = read("doc/spotwatch.1")
        readme = read("README.md")
        man_synopsis = between(man, ".SH SYNOPSIS", ".SH DESCRIPTION")
        man_list = between(man, ".SH OPTIONS", ".SH FILES")
        command_line = between(readme, "## Command line", "\n## ")
        readme_synopsis = between(command_line, "    spotwatch ", "\n\n")
        # (where, how the option is written there)
        places = [
            ("manual page synopsis", man_synopsis, lambda l, c: f"[\\fB\\-{c}\\fR"),
            ("manual page options", man_list,
             lambda l, c: f".BR \\-{c} \", \" \\-\\-{l.replace('-', chr(92) + '-')}"),
            ("README synopsis", readme_synopsis, lambda l, c: f"[-{c}"),
            ("README table", command_line, lambda l, c: f"| `-{c}` | `--{l}` |"),
        ]
        for long_name, letter in program_options():
            for where, text, written in places:
                with self.subTest(option=long_name, where=where):
                    self.assertIn(written(long_name, letter), text)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
