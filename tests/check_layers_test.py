#!/usr/bin/env python3
"""scripts/check-layers on small trees: what it lets through, what it stops."""

import os
import sys
import tempfile
import unittest

import script_module

check_layers = script_module.load("check-layers")

# (file, its text, whether the tree passes)
CASES = [
    ("awards/tally.cpp", '#include "refdata/qvra.h"\n#include "base/clock.h"\n', True),
    ("events/socket_loop.cpp", '#include "base/clock.h"\n#include "platform/net.h"\n', True),
    ("bandmap/server.cpp", '#include "rig/rig.h"\n', True),
    ("app/startup.cpp", '#include "bandmap/band_map.h"\n#include "sked/sked.h"\n', True),
    ("base/context.h", '#include "events/state_machine.h"\n', False),
    ("base/clock.cpp", '#  include   "awards/qso.h"\n', False),
    ("RBN/rbn_filter.cpp", '#include "app/startup.h"\n', False),
    ("rig/rig.cpp", '#include "bandmap/band_map.h"\n', False),
    ("spotserver/session.cpp", '#include "bandmap/band_map.h"\n', True),
    ("bandmap/band_map.cpp", '#include "spotserver/session.h"\n', False),
    ("netserver/tcp_server.cpp", '#include "events/socket_loop.h"\n', True),
    ("spotserver/server.cpp", '#include "netserver/tcp_server.h"\n', True),
    ("netserver/tcp_server.cpp", '#include "refdata/qvra.h"\n', False),
    ("spotserver/session.cpp", '#include "app/startup.h"\n', False),
    ("sked/sked.cpp", '#include "testing/awards_fixture.h"\n', False),
    ("sked/sked_test.cpp", '#include "testing/awards_fixture.h"\n', True),
    ("RBN/rbn_client_test.cpp", '#include "sim/relay.h"\n', True),
    ("awards/qso_test.cpp", '#include "app/startup.h"\n', False),
    ("testing/awards_fixture.h", '#include "awards/qso.h"\n', True),
    ("testing/harness.h", '#include "app/startup.h"\n', False),
    ("awards/qso.cpp", '#include "bench/refresh_world.h"\n', False),
    ("awards/qso.cpp", '#include <fmt/format.h>\n#include "qso.h"\n', True),
    ("awards/qso.cpp", '// #include "app/startup.h" once, no more\n', True),
]


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for path, text, passes in CASES:
            with self.subTest(path=path, text=text), tempfile.TemporaryDirectory() as root:
                for layer in check_layers.LAYERS:
                    os.mkdir(os.path.join(root, layer))
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
                faults = check_layers.check(root)
                self.assertEqual(faults == [], passes, faults)
                if not passes:
                    self.assertTrue(faults[0].startswith(path + ":"), faults)


if __name__ == "__main__":
    sys.exit(unittest.main())
