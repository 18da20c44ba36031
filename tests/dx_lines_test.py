#!/usr/bin/env python3
"""The spot server's DX cluster lines as a logger's parser reads them.

Runs spotwatch-dx-lines (the lines of a table of spots) and reads every line
with pyhamtools' decode_char_spot, the column parser of Debian's
python3-pyhamtools: it must give back the spotter (its callsign without the
"-#" of a skimmer: the parser takes only letters, digits and "/" before the
colon), the frequency (to the tenth of a kHz, from 1 GHz up to the kHz), the
call as received but for letters outside ASCII, and the comment (the
parser makes a blank of every character outside its set, such as ":").
The parser takes the time from the clock, so the time is read from the
line's last five columns as column parsers do.

Exits 77 (skipped) when pyhamtools is missing.
  dx_lines_test.py --dx-lines PATH
"""

import argparse
import re
import subprocess
import sys
import unittest

SKIP = 77
DX_LINES = None

try:
    from pyhamtools.consts import LookupConventions as const
    from pyhamtools.dxcluster import decode_char_spot
except ImportError:
    decode_char_spot = None

# The characters decode_char_spot keeps in a comment.
COMMENT_KEPT = re.compile(r'[^\sA-Za-z0-9\.,;\#\+\-!\?\$\(\)@\/]')


def ascii_only(text):
    return ''.join(c for c in text if 32 <= ord(c) <= 126)


def spotter_sent(received):
    call = re.match(r'[A-Za-z0-9/]*', ascii_only(received)).group(0)
    return call[:8]


def frequency_sent(khz):
    return round(khz, 1) if khz < 999999.95 else float(round(khz))


class DxLinesTest(unittest.TestCase):
    def test_every_line_reads_as_sent(self):
        out = subprocess.run([DX_LINES], check=True, capture_output=True).stdout.decode()
        rows = [row.split('\t') for row in out.splitlines()]
        self.assertGreater(len(rows), 0)
        for spotter, call, khz, zulu, comment, line in rows:
            with self.subTest(line=line):
                self.assertEqual(len(line), 75)
                self.assertTrue(line.isascii())
                spot = decode_char_spot(line)
                self.assertEqual(spot[const.SPOTTER], spotter_sent(spotter))
                self.assertEqual(spot[const.FREQUENCY], frequency_sent(float(khz)))
                self.assertEqual(spot[const.DX], ascii_only(call))
                self.assertEqual(spot[const.COMMENT], COMMENT_KEPT.sub(' ', comment).strip())
                self.assertEqual(line[70:], zulu)


def main():
    global DX_LINES
    parser = argparse.ArgumentParser()
    parser.add_argument('--dx-lines', required=True)
    args, rest = parser.parse_known_args()
    if decode_char_spot is None:
        print('pyhamtools is missing (apt install python3-pyhamtools): skipped')
        return SKIP
    DX_LINES = args.dx_lines
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
