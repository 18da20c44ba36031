#!/usr/bin/env python3
"""The band map cannot be locked out by a page of another site.

Starts spotwatch-sim (the tiny club), a relay of its own and Spotwatch with
-w, and a web server of its own on 127.0.0.2 whose page, open in one tab
of headless Chromium, keeps asking the band map for things (fetch in
no-cors mode and images, to 127.0.0.1 and localhost, every 2 s). Beside
it the test holds every one of the map's connection slots with
connections that never send a byte, as a browser holds the ones it opens
for such a page and then does not use. Meanwhile the user opens the map
in another tab: it loads, goes live and shows a spot sent by the relay,
keeps streaming while the other page goes on, and loads again.

Exits 77 (skipped) only when chromium or chromedriver is missing.
  band_map_lockout_test.py --spotwatch PATH --sim PATH --tiny-world PATH
"""

import http.server
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from band_map_browser_test import (SKIP, TEST_CLOCK, MEMBER, KHZ, Output, Relay, free_port,  # noqa: E402
                                   program_args, serve_world, spot_line, start_watching,
                                   stop_processes, wait_until)

SLOTS = 16
OTHER_HOST = '127.0.0.2'

# The other site's page: it keeps the browser asking the map for things it
# may not read, on both names of this computer.
OTHER_PAGE = """<!doctype html>
<meta charset="utf-8"><title>another site</title>
<script>
window.tries = 0;
function hold() {
  for (const host of ['127.0.0.1', 'localhost']) {
    for (let i = 0; i < 8; ++i) {
      const url = 'http://' + host + ':%d/?n=' + (++window.tries);
      fetch(url, {mode: 'no-cors', cache: 'no-store'}).catch(() => {});
      new Image().src = url + '&image';
    }
  }
}
hold();
setInterval(hold, 2000);
</script>
"""


class OtherSite(threading.Thread):
    """The web server of another site, on another loopback address."""

    def __init__(self, map_port):
        super().__init__(daemon=True)
        page = (OTHER_PAGE % map_port).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header('Content-Type', 'text/html; charset=utf-8')
                self.send_header('Content-Length', str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer((OTHER_HOST, 0), Handler)
        self.url = 'http://%s:%d/' % (OTHER_HOST, self.server.server_address[1])

    def run(self):
        self.server.serve_forever(poll_interval=0.2)


class SilentHolder(threading.Thread):
    """Keeps SLOTS connections to the map open without sending a byte, and
    opens a new one for each the map closes."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.stop = threading.Event()
        self.closed_by_map = 0
        self.sockets = []

    def open_one(self):
        try:
            self.sockets.append(socket.create_connection(('127.0.0.1', self.port), timeout=2))
        except OSError:
            pass

    def run(self):
        while not self.stop.is_set():
            while len(self.sockets) < SLOTS:
                self.open_one()
            # Like a page's timer, not a tight loop: a new one a few times a
            # second at most.
            ready, _, _ = select.select(self.sockets, [], [], 0.1)
            time.sleep(0.1)
            for s in ready:
                try:
                    ended = not s.recv(100)
                except OSError:
                    ended = True
                if ended:
                    self.closed_by_map += 1
                    self.sockets.remove(s)
                    s.close()
        for s in self.sockets:
            s.close()


def main():
    args = program_args()

    chromium = shutil.which('chromium') or shutil.which('chromium-browser')
    driver_path = shutil.which('chromedriver')
    if not chromium or not driver_path:
        print('SKIP: chromium or chromedriver is not installed (./scripts/install-deps)')
        return SKIP
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By

    scratch = tempfile.mkdtemp(prefix='band-map-lockout.')
    world, home = os.path.join(scratch, 'world'), os.path.join(scratch, 'home')
    processes = []
    relay = Relay()
    other = holder = driver = None
    try:
        subprocess.run([args.tiny_world, world, home], check=True)
        sked_file = os.path.join(scratch, 'sked.json')
        with open(sked_file, 'w') as f:
            f.write('[["VE3FFF", "QRV 7.030"]]')
        http_port, sked_port = serve_world(args.sim, world, scratch, sked_file, processes)

        relay.start()
        map_port = free_port()
        with open(os.path.join(home, 'spotwatch.cfg'), 'a') as f:
            f.write("BAND_MAP = {'PORT': %d}\n" % map_port)
        env = dict(os.environ)
        at = lambda port: '127.0.0.1:%d' % port
        env.update(SPOTWATCH_CLUB_SERVER=at(http_port), SPOTWATCH_RBN_SERVER=at(http_port),
                   SPOTWATCH_SKED_SERVER=at(sked_port), SPOTWATCH_QVRA_RELAY=at(relay.port),
                   SPOTWATCH_Q2TRW_RELAY=at(relay.port), SPOTWATCH_TEST_CLOCK=TEST_CLOCK)
        _, out = start_watching(args.spotwatch, home, env, processes)
        url = 'http://127.0.0.1:%d/' % map_port
        out.wait_for('Band map: ' + url, 30)
        i_run, _, _ = out.wait_for('Running...', 5)

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                     '--window-size=1400,1000', '--lang=en'):
            options.add_argument(flag)
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
        driver.set_page_load_timeout(20)

        # The other site's page goes first, and every slot is held.
        other = OtherSite(map_port)
        other.start()
        driver.get(other.url)
        wait_until("the other site's page at work", 10,
                   lambda: driver.execute_script('return window.tries') >= 32)
        holder = SilentHolder(map_port)
        holder.start()
        wait_until('every slot held', 10, lambda: len(holder.sockets) == SLOTS)
        time.sleep(1)

        # The user's page loads and goes live.
        driver.switch_to.new_window('tab')
        opened_at = time.monotonic()
        driver.get(url)
        live = lambda: [e for e in driver.find_elements(By.ID, 'link') if e.text == 'live']
        wait_until('the event stream', 15, live)
        print('the map went live %.1f s after it was opened' % (time.monotonic() - opened_at))

        # It streams: a spot sent now shows.
        wait_until('the relay login', 20, relay.logged_in.is_set)
        relay.lines.put(spot_line('W1NT', KHZ, MEMBER, 'CW', 24, 22, 'CQ', '1330Z'))
        out.wait_for(' on  14050.0 by W1NT(', 10, i_run)
        selector = '#band-20 .spot[data-call="%s"]' % MEMBER
        wait_until('the spot on the page', 5, lambda: driver.find_elements(By.CSS_SELECTOR, selector))

        # Past the limit for a first byte, with the other site still at
        # work, the stream is still live, and the page loads again.
        time.sleep(7)
        assert live(), 'the stream was lost'
        driver.refresh()
        wait_until('the event stream again', 15, live)
        wait_until('the spot again', 5, lambda: driver.find_elements(By.CSS_SELECTOR, selector))
        assert holder.closed_by_map > 0, 'the silent connections were never closed'
        print('silent connections closed by the map: %d' % holder.closed_by_map)
        print('band map lockout test: passed')
        return 0
    finally:
        if driver is not None:
            driver.quit()
        if holder is not None:
            holder.stop.set()
            holder.join(5)
        if other is not None:
            other.server.shutdown()
            other.server.server_close()
        relay.stop.set()
        relay.server.close()
        stop_processes(processes)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
