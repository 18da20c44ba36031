#!/usr/bin/env python3
"""The spot server with loggers' clients on loopback.

Starts spotwatch-sim (the tiny club), a relay of its own and Spotwatch with
the band map and the spot server, then connects clients as loggers do: one
that waits for the prompt, one that sends its call and a burst of commands
at once (sh/dx, echo, set/ve7cc, an unknown command), one that never reads
while it asks for much, and as many more as there are places, and a last
one that is turned away. Every DX line a client gets is read with
pyhamtools' decode_char_spot into the spotter, frequency, call and comment
the line was made of. Then a second Spotwatch on the port already
taken stops at start-up with one line. Prints the time from the relay's
spot line to the line at a client.

Exits 77 (skipped) where python3-pyhamtools is missing, once everything
else has passed.
  spot_server_test.py --spotwatch PATH --sim PATH --tiny-world PATH
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from band_map_browser_test import (SKIP, TEST_CLOCK, MEMBER, KHZ, Output, Relay,  # noqa: E402
                                   free_port, spot_line, wait_port_file, wait_until)

PROMPT = b'Please enter your call: '
FULL = b'Sorry, all 8 places are taken; try later.\r\n'
OTHER = 'VE3FFF'


class Client(threading.Thread):
    """A logger's connection: what it received, each line with the moment
    it came."""

    def __init__(self, port, receive_buffer=None):
        super().__init__(daemon=True)
        self.sock = socket.socket()
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.connect(('127.0.0.1', port))
        self.data = b''
        self.lines = []
        self.closed = threading.Event()
        self.lock = threading.Lock()

    def run(self):
        pending = b''
        while True:
            try:
                piece = self.sock.recv(65536)
            except OSError:
                piece = b''
            if not piece:
                self.closed.set()
                return
            at = time.time()
            with self.lock:
                self.data += piece
                pending += piece
                while b'\r\n' in pending:
                    line, pending = pending.split(b'\r\n', 1)
                    self.lines.append((at, line.decode('ascii')))

    def send(self, text):
        self.sock.sendall(text.encode())

    def wait_line(self, what, seconds=10, after=0):
        def found():
            with self.lock:
                for i, (at, line) in enumerate(self.lines):
                    if i >= after and what(line):
                        return i, at, line
            return None
        try:
            return wait_until(repr(what), seconds, found)
        except AssertionError:
            raise AssertionError('no such line; the client got:\n' + self.data.decode('ascii'))

    def wait_data(self, text, seconds=10):
        wait_until(repr(text), seconds, lambda: text in self.data)


def start_world(args, scratch, config, flags=()):
    """The sim, the relay and Spotwatch with config added: (processes,
    relay, spotwatch, its output, the index of its Running... line)."""
    world, home = os.path.join(scratch, 'world'), os.path.join(scratch, 'home')
    processes = []
    subprocess.run([args.tiny_world, world, home], check=True)
    sim = subprocess.Popen(
        [args.sim, 'serve', world, '--http', '0', '--port-file', os.path.join(scratch, 'http.port')],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes.append(sim)
    http_port = wait_port_file(os.path.join(scratch, 'http.port'), sim)
    relay = Relay()
    relay.start()
    with open(os.path.join(home, 'spotwatch.cfg'), 'a') as f:
        f.write(config)
    env = dict(os.environ)
    at = lambda port: '127.0.0.1:%d' % port
    env.update(SPOTWATCH_CLUB_SERVER=at(http_port), SPOTWATCH_RBN_SERVER=at(http_port),
               SPOTWATCH_QVRA_RELAY=at(relay.port), SPOTWATCH_Q2TRW_RELAY=at(relay.port),
               SPOTWATCH_TEST_CLOCK=TEST_CLOCK)
    spotwatch = subprocess.Popen([args.spotwatch] + list(flags), cwd=home, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT)
    processes.append(spotwatch)
    out = Output(spotwatch.stdout)
    out.start()
    i_run, _, _ = out.wait_for('Running...', 30)
    return processes, relay, spotwatch, out, i_run, home, env


def stop(processes):
    for p in processes:
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def rss_kib(pid, field):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1])
    return 0


def check_decoded(lines, decode_char_spot):
    """Every DX line as pyhamtools reads it: the fields it was made of (the
    comment with what the parser blanks out blanked)."""
    from pyhamtools.consts import LookupConventions as const
    from dx_lines_test import COMMENT_KEPT
    for line in lines:
        spot = decode_char_spot(line)
        assert spot[const.SPOTTER] == line[6:line.index(':')], (line, spot)
        assert spot[const.FREQUENCY] == float(line[15:24]), (line, spot)
        assert spot[const.DX] == line[26:38].strip(), (line, spot)
        assert spot[const.COMMENT] == COMMENT_KEPT.sub(' ', line[39:69]).strip(), (line, spot)
        # (The parser takes the time from its own clock, not the line.)
        assert line[70:74].isdigit() and line[74] == 'Z', line


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--spotwatch', required=True)
    parser.add_argument('--sim', required=True)
    parser.add_argument('--tiny-world', required=True)
    args = parser.parse_args()
    for name in ('spotwatch', 'sim', 'tiny_world'):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    try:
        from pyhamtools.dxcluster import decode_char_spot
    except ImportError:
        decode_char_spot = None

    scratch = tempfile.mkdtemp(prefix='spot-server-test.')
    processes = []
    clients = []
    try:
        map_port, port = free_port(), free_port()
        config = ("BAND_MAP = {'PORT': %d}\nSPOT_SERVER = {'ENABLED': True, 'PORT': %d}\n"
                  % (map_port, port))
        processes, relay, spotwatch, out, i_run, home, env = start_world(
            args, scratch, config, ['-w'])
        with out.lock:
            printed = [line for _, line in out.lines]
        assert printed[i_run - 2].startswith('Band map: http://127.0.0.1:%d/' % map_port), printed
        assert printed[i_run - 1] == 'Spot server: telnet 127.0.0.1:%d' % port, printed

        # 1. The prompt, then the call.
        polite = Client(port)
        clients.append(polite)
        polite.start()
        polite.wait_data(PROMPT)
        polite.send('k1usr\r\n')
        polite.wait_line(lambda l: l.startswith('K1USR de SPOTWATCH ') and l.endswith('Z >'))

        # 2. The call at once (LF only), and a burst of commands after it.
        hasty = Client(port)
        clients.append(hasty)
        hasty.send('W2ABC\nsh/dx\necho ready to go\nset/nothing\nwhat\n')
        hasty.start()
        hasty.wait_line(lambda l: l == 'ready to go')
        hasty.wait_line(lambda l: l.startswith('Unknown command'))
        prompts = [l for _, l in hasty.lines if l.startswith('W2ABC de SPOTWATCH ')]
        assert len(prompts) == 5, hasty.data  # the login's and one a command
        assert hasty.data.startswith(PROMPT + b'Hello W2ABC'), hasty.data

        # 3. The spot, at every logged-in client, as the console reports it.
        wait_until('the relay login', 20, relay.logged_in.is_set)
        sent_at = time.time()
        relay.lines.put(spot_line('W1NT', KHZ, MEMBER, 'CW', 24, 22, 'CQ', '1330Z'))
        _, line_at, line = polite.wait_line(lambda l: l.startswith('DX de ') and MEMBER in l)
        print('latency: relay line to client %.0f ms' % ((line_at - sent_at) * 1000))
        assert line.startswith('DX de W1NT:      14050.0  KL7EEE       YOU:'), line
        assert len(line) == 75 and line.endswith(' 1330Z'), line
        out.wait_for(' on  14050.0 by W1NT(', 5, i_run)
        hasty.wait_line(lambda l: l == line)

        # 4. sh/dx: the last spots, newest first; set/ve7cc: the caret lines.
        relay.lines.put(spot_line('W1NT', '14052.0', OTHER, 'CW', 20, 25, 'CQ', '1331Z'))
        newer = polite.wait_line(lambda l: l.startswith('DX de ') and OTHER in l)[2]
        mark = len(polite.lines)
        polite.send('sh/dx 5\r\n')
        shown = polite.wait_line(lambda l: l.startswith('DX de ') and MEMBER in l, after=mark)
        assert polite.lines[shown[0] - 1][1] == newer, polite.data
        hasty.send('set/ve7cc\n')
        hasty.wait_line(lambda l: l == 'Spots in CC-Cluster format.')
        mark = len(hasty.lines)
        relay.lines.put(spot_line('W1NT', '14053.0', MEMBER, 'CW', 24, 22, 'CQ', '1332Z'))
        cc = hasty.wait_line(lambda l: l.startswith('CC11^'), after=mark)[2]
        assert cc.startswith('CC11^14053.0^KL7EEE^10-Mar-2026^1332Z^') and cc.endswith('\a'), cc
        assert '^W1NT^^^SPOTWATCH^' in cc, cc

        # 5. A client that asks for much and never reads is dropped once
        # what waits for it passes the bound; the others go on, and
        # Spotwatch does not hold what it asked for.
        before = rss_kib(spotwatch.pid, 'VmRSS')
        greedy = Client(port, receive_buffer=4096)
        clients.append(greedy)
        greedy.send('G4GRD\n' + 'sh/dx 100\n' * 3000)
        # Its socket is read only after Spotwatch has had the time to take
        # every command: then what it got ends soon, far short of all it
        # asked for (23 MB).
        time.sleep(3)
        greedy.start()
        assert greedy.closed.wait(20), 'the client that never reads was not dropped'
        print('a client that never reads got %d bytes before it was dropped' % len(greedy.data))
        assert len(greedy.data) < 8 * 1024 * 1024, len(greedy.data)
        grown = rss_kib(spotwatch.pid, 'VmHWM') - before
        print('memory: grew %d KiB beside a client that never reads' % grown)
        assert grown < 8 * 1024, grown
        relay.lines.put(spot_line('W1NT', '7030.0', MEMBER, 'CW', 24, 22, 'CQ', '1333Z'))
        polite.wait_line(lambda l: l.startswith('DX de W1NT:       7030.0  KL7EEE'))

        # 6. Eight places: the ninth is told so and closed; the logged-in
        # clients stay.
        while len(clients) < 9:
            c = Client(port)
            clients.append(c)
            c.start()
            c.wait_data(PROMPT)
        ninth = Client(port)
        ninth.start()
        assert ninth.closed.wait(5), 'the ninth client was not closed'
        assert ninth.data == FULL, ninth.data
        polite.send('echo still here\r\n')
        polite.wait_line(lambda l: l == 'still here')

        # Every DX line sent reads in pyhamtools as it was made.
        dx = [l for c in (polite, hasty) for _, l in c.lines if l.startswith('DX de ')]
        assert len(dx) >= 5, dx
        if decode_char_spot:
            check_decoded(dx, decode_char_spot)

        # 7. A port already taken: one line, status 16.
        second = subprocess.run([args.spotwatch], cwd=home, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        said = second.stdout.decode()
        assert second.returncode == 16, said
        assert said.splitlines()[-1].startswith(
            'Spot server: cannot listen on 127.0.0.1:%d: ' % port), said
        assert 'Running...' not in said, said
        relay.stop.set()
        if not decode_char_spot:
            # Everything else was checked; the lines were not read.
            print('SKIP: python3-pyhamtools is not installed (./scripts/install-deps)')
            return SKIP
        return 0
    finally:
        for c in clients:
            c.sock.close()
        stop(processes)


if __name__ == '__main__':
    sys.exit(main())
