#!/usr/bin/env python3
"""A member the relay reports shows in tlf's band map, through the spot
server.

Starts spotwatch-sim (the tiny club), a relay of its own and Spotwatch with
the spot server, then tlf in a tmux session of its own configured with
TELNETHOST, TELNETPORT, CLUSTERLOGIN, BANDMAP and CLUSTER (tlf sends its
call at once, LF only, without waiting for the prompt), sends a spot line
from the relay and reads tlf's band map with tmux capture-pane: the
member's call and frequency are there. tlf reads the frequency from column
17 on and the call from column 27 to the next blank, and drops a line out
of band: that is the test of the layout. tlf gets a HOME of its own (with
the real one it keeps spots of an earlier run).

Exits 77 (skipped) when tlf or tmux is missing.
  tlf_cluster_test.py --spotwatch PATH --sim PATH --tiny-world PATH
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from band_map_browser_test import SKIP, MEMBER, KHZ, free_port, spot_line, wait_until  # noqa: E402
from spot_server_test import start_world, stop  # noqa: E402

CALL = 'K1USR'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--spotwatch', required=True)
    parser.add_argument('--sim', required=True)
    parser.add_argument('--tiny-world', required=True)
    args = parser.parse_args()
    for name in ('spotwatch', 'sim', 'tiny_world'):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if not shutil.which('tlf') or not shutil.which('tmux'):
        print('SKIP: tlf or tmux is missing (./scripts/install-deps)')
        return SKIP

    scratch = tempfile.mkdtemp(prefix='tlf-cluster-test.')
    port = free_port()
    processes, relay, _, out, i_run, _, _ = start_world(
        args, scratch, "SPOT_SERVER = {'ENABLED': True, 'PORT': %d}\n" % port)
    tmux = ['tmux', '-L', 'tlf-test-%d' % os.getpid()]
    home = os.path.join(scratch, 'tlf-home')
    os.mkdir(home)

    def screen():
        return subprocess.run(tmux + ['capture-pane', '-p'], capture_output=True,
                              text=True).stdout
    try:
        with open(os.path.join(home, 'logcfg.dat'), 'w') as f:
            f.write('CALL=%s\nCONTEST=qso\nLOGFILE=test.log\nTELNETHOST=127.0.0.1\n'
                    'TELNETPORT=%d\nCLUSTERLOGIN=%s\nBANDMAP\nCLUSTER\n' % (CALL, port, CALL))
        subprocess.run(tmux + ['new-session', '-d', '-x', '100', '-y', '40', '-c', home,
                               'tlf -r -f logcfg.dat; sleep 60'],
                       check=True, env=dict(os.environ, HOME=home))
        wait_until('the relay login', 20, relay.logged_in.is_set)
        # tlf is up once it asks for nothing more; then it has logged in.
        until = time.monotonic() + 30
        while time.monotonic() < until:
            shown = screen()
            if 'Press any key' in shown:
                subprocess.run(tmux + ['send-keys', 'Enter'])
            elif CALL + ' de SPOTWATCH' in shown or 'SPOTWATCH' in shown:
                break
            time.sleep(0.5)
        relay.lines.put(spot_line('W1NT', KHZ, MEMBER, 'CW', 24, 22, 'CQ', '1330Z'))
        out.wait_for(' on  14050.0 by W1NT(', 10, i_run)
        # The band map instead of the cluster window.
        time.sleep(1)
        subprocess.run(tmux + ['send-keys', 'M-a'])
        found = None
        until = time.monotonic() + 20
        while time.monotonic() < until and not found:
            time.sleep(0.5)
            shown = screen()
            # A line of the band map begins with the frequency and the
            # call (the cluster window's with "DX de").
            found = [line for line in shown.splitlines() if line.split()[:2] == [KHZ, MEMBER]]
        print(shown)
        if not found:
            print('%s on %s is not in the band map' % (MEMBER, KHZ))
            return 1
        return 0
    finally:
        subprocess.run(tmux + ['kill-server'], stderr=subprocess.DEVNULL)
        stop(processes)


if __name__ == '__main__':
    sys.exit(main())
