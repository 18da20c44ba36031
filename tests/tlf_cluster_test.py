#!/usr/bin/env python3
"""The spot server's DX cluster lines in tlf's band map (not yet in ctest).

Starts a loopback stand-in for the spot server that asks for the call, takes
the call line tlf sends at once (CLUSTERLOGIN, LF only, without waiting for
the prompt), answers with a greeting and the prompt, and sends the lines of
spotwatch-dx-lines; runs tlf in a tmux session of its own and reads its band
map with tmux capture-pane: every spot on the HF bands (tlf's band map
leaves out 2 m and up) shows with its frequency and its whole call.

What tlf reads: the frequency from column 17 on (a frequency that starts
further left is read without its first digits, and a spot read out of band
is dropped), the call from column 27 to the next blank (a call that starts
in column 26 loses its first letter; a longer call is taken whole). The
spotter (also with "-#") and what follows the call are not checked.

Exits 77 (skipped) when tlf or tmux is missing.
  tlf_cluster_test.py --dx-lines PATH
"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
CALL = 'K1USR'


def serve(listener, lines, got):
    conn, _ = listener.accept()
    with conn:
        conn.sendall(b'Please enter your call: ')
        data = b''
        while b'\n' not in data and b'\r' not in data:
            piece = conn.recv(1024)
            if not piece:
                return
            data += piece
        got.append(data)
        conn.sendall(f'Hello {CALL}, this is SPOTWATCH: the spots Spotwatch reports.\r\n'
                     f'{CALL} de SPOTWATCH 03-Jan-2027 1423Z >\r\n'.encode())
        for line in lines:
            conn.sendall(line.encode() + b'\r\n')
        conn.settimeout(30)
        try:
            conn.recv(1024)
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--dx-lines', required=True)
    args = parser.parse_args()
    if not shutil.which('tlf') or not shutil.which('tmux'):
        print('tlf or tmux is missing: skipped')
        return SKIP
    out = subprocess.run([args.dx_lines], check=True, capture_output=True).stdout.decode()
    rows = [row.split('\t') for row in out.splitlines()]
    lines = [row[5] for row in rows]
    # (frequency as the band map shows it, call) of the spots tlf keeps.
    wanted = [(f'{float(row[2]):.1f}', ''.join(c for c in row[1] if 32 <= ord(c) <= 126))
              for row in rows if float(row[2]) < 30000]

    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    got = []
    threading.Thread(target=serve, args=(listener, lines, got), daemon=True).start()

    tmux = ['tmux', '-L', f'tlf-test-{os.getpid()}']
    with tempfile.TemporaryDirectory() as home:
        with open(os.path.join(home, 'logcfg.dat'), 'w') as f:
            f.write(f'CALL={CALL}\nCONTEST=qso\nLOGFILE=test.log\nTELNETHOST=127.0.0.1\n'
                    f'TELNETPORT={port}\nCLUSTERLOGIN={CALL}\nBANDMAP\nCLUSTER\n')
        subprocess.run(tmux + ['new-session', '-d', '-x', '100', '-y', '40', '-c', home,
                               'tlf -r -f logcfg.dat; sleep 60'],
                       check=True, env=dict(os.environ, HOME=home))
        try:
            screen = ''
            deadline = time.time() + 30
            while time.time() < deadline:
                time.sleep(1)
                screen = subprocess.run(tmux + ['capture-pane', '-p'], capture_output=True,
                                        text=True).stdout
                if 'Press any key' in screen:
                    subprocess.run(tmux + ['send-keys', 'Enter'])
                elif got and all(call in screen for _, call in wanted):
                    break
            # The band map instead of the cluster window.
            subprocess.run(tmux + ['send-keys', 'M-a'])
            time.sleep(2)
            screen = subprocess.run(tmux + ['capture-pane', '-p'], capture_output=True,
                                    text=True).stdout
        finally:
            subprocess.run(tmux + ['kill-server'])
    print(screen)
    print('tlf sent:', got)
    shown = [line.split() for line in screen.splitlines()]
    missing = [(khz, call) for khz, call in wanted if not any(
        words[:2] == [khz, call] for words in shown)]
    if not got or missing:
        print('not in the band map:', missing)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
