// The band map's page. Every text that came from the network is put in
// with textContent, never as markup, without bidirectional controls and in
// an isolate of its own.
'use strict';

(() => {
  const token = document.querySelector('meta[name="spotwatch-token"]').content;
  // The run of the program that served this page, and with it the token.
  const run = document.querySelector('meta[name="spotwatch-run"]').content;
  // On a network address every request carries the key of the page's own address.
  const key = new URLSearchParams(location.search).get('key');
  const keyed = (path) => (key === null ? path : path + '?key=' + encodeURIComponent(key));
  const $ = (id) => document.getElementById(id);
  const now = () => performance.now() / 1000;

  const map = {
    bands: [], persistence: 900, most: 40, units: 'mi',
    spots: new Map(),       // id -> spot, with .born (page seconds at age 0)
    sked: null,
    clockOffset: 0,         // server's wall clock minus the page's
    hiddenBands: new Set(), neededOnly: false,
    downSince: null,        // page seconds when the stream went down, null while it is up
  };

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // --- Texts from the network -------------------------------------------------

  // The embeddings, overrides, isolates and marks a text could use to
  // reorder the line around it.
  const bidiControls = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

  function plain(text) {
    return String(text).replace(bidiControls, '');
  }

  // An element holding a text from the network: its controls dropped, its
  // direction its own, and isolated from what stands around it.
  function netEl(tag, className, text) {
    const e = el(tag, className, plain(text));
    e.dir = 'auto';
    return e;
  }

  function need(goals, targets) {
    if (goals.length && targets.length) return 'both';
    if (goals.length) return 'you';
    if (targets.length) return 'they';
    return 'none';
  }

  function ageText(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    if (s < 60) return s + ' s';
    const m = Math.floor(s / 60);
    return m < 60 ? m + ' min' : Math.floor(m / 60) + ' h ' + (m % 60) + ' min';
  }

  // --- Header ---------------------------------------------------------------

  function showStatus(st) {
    $('call').textContent = st.call;
    document.title = st.call + ' band map';
    $('feed').textContent = st.feed;
    $('log').textContent = st.log.read
      ? 'read ' + st.log.read + ', ' + st.log.contacts.toLocaleString('en') + ' contacts' : '\u2013';
    showRadio(st.radio);
    map.clockOffset = st.now - Date.now() / 1000;
    showProgress(st.progress);
  }

  function showRadio(radio) {
    $('radio').textContent = !radio.enabled ? 'not enabled (RIG)'
      : radio.text + (radio.hz ? ', ' + (radio.hz / 1000).toFixed(1) + ' kHz' : '');
    document.body.classList.toggle('no-radio', !radio.enabled);
  }

  // "HH:MM:SSZ" of the header's clock at page seconds since the epoch.
  function utcAt(seconds) {
    return new Date((seconds + map.clockOffset) * 1000).toISOString().slice(11, 19) + 'Z';
  }

  function tickClock() {
    $('utc').textContent = utcAt(Date.now() / 1000);
  }

  // --- While Spotwatch is not answering -------------------------------------

  // The stream broke: from its first failure on, the header says since when
  // in place of the feed's state, the radio's state is unknown, and the
  // spots stop ageing until a snapshot tells how they are.
  function streamDown() {
    if (map.downSince !== null) return;
    map.downSince = Date.now() / 1000;
    const feed = $('feed');
    feed.textContent = 'Spotwatch is not answering since ' + utcAt(map.downSince);
    feed.classList.add('down');
    $('radio').textContent = 'unknown';
  }

  // A snapshot came: from another run of the program, the page loads itself
  // again (the token it holds is the old run's); false then.
  function streamUp(snap) {
    if (snap.run !== run) {
      location.reload();
      return false;
    }
    map.downSince = null;
    $('feed').classList.remove('down');
    return true;
  }

  // --- Progress -------------------------------------------------------------

  function showProgress(goals) {
    const box = $('progress');
    box.replaceChildren();
    for (const g of goals) {
      const item = el('div', 'goal');
      const label = el('div', 'label');
      let value = g.total, max = g.total + g.remaining, count;
      if (g.code === 'BRAG') {
        label.append(el('span', '', g.next + ' Brag'), el('span', 'count', String(g.total)));
        max = 0;
      } else if (g.code.startsWith('WAS')) {
        max = g.of;
        count = g.total + ' of ' + g.of;
        label.append(el('span', '', g.code), el('span', 'count', count));
      } else {
        count = g.total.toLocaleString('en') + ', ' + g.remaining.toLocaleString('en') +
                ' more for ' + g.next;
        label.append(el('span', '', g.code), el('span', 'count', count));
      }
      item.append(label);
      item.title = g.line;
      if (max > 0) {
        const bar = el('div', 'bar');
        bar.setAttribute('role', 'progressbar');
        bar.setAttribute('aria-valuemin', '0');
        bar.setAttribute('aria-valuemax', String(max));
        bar.setAttribute('aria-valuenow', String(value));
        bar.setAttribute('aria-label', g.line);
        const fill = el('div', 'fill');
        fill.style.width = Math.min(100, 100 * value / max) + '%';
        bar.append(fill);
        item.append(bar);
      }
      if (g.code.startsWith('WAS') && g.missing.length)
        item.append(el('div', 'states', 'needed: ' + g.missing.join(' ')));
      box.append(item);
    }
  }

  // --- Band columns ---------------------------------------------------------

  function buildColumns() {
    const main = $('bands');
    const toggles = $('band-toggles');
    main.replaceChildren();
    toggles.replaceChildren();
    for (const band of map.bands) {
      const col = el('section', 'band');
      col.id = 'band-' + band;
      col.dataset.band = band;
      const h = el('h2');
      h.append(el('span', '', band + ' m'), el('span', 'count', ''));
      col.append(h, el('ol'));
      main.append(col);

      const label = el('label');
      const box = el('input');
      box.type = 'checkbox';
      box.checked = !map.hiddenBands.has(band);
      box.addEventListener('change', () => {
        if (box.checked) map.hiddenBands.delete(band); else map.hiddenBands.add(band);
        col.classList.toggle('hidden', !box.checked);
      });
      col.classList.toggle('hidden', map.hiddenBands.has(band));
      label.append(box, document.createTextNode(' ' + band + ' m'));
      toggles.append(label);
    }
  }

  function spotButton(s) {
    const b = el('button', 'spot');
    b.type = 'button';
    b.addEventListener('click', () => tune(s.id));
    return b;
  }

  function fillSpot(s) {
    const b = s.node;
    const verdict = need(s.goals, s.targets);
    b.className = 'spot need-' + verdict;
    b.dataset.call = s.call;
    b.dataset.need = verdict;
    b.replaceChildren();
    const top = el('span', 'top');
    top.append(netEl('span', 'call', s.call), el('span', 'khz', s.khz.toFixed(1)));
    b.append(top);
    if (s.info) b.append(netEl('span', 'info', s.info));
    b.append(el('br'));
    const parts = [];
    if (s.distance !== undefined) parts.push(s.distance + map.units);
    parts.push(s.db + ' dB');
    const heard = el('span', 'heard', 'by ');
    heard.append(netEl('bdi', '', s.spotter),
                 ' (' + parts.join(', ') + '), ' + s.wpm + ' WPM, ');
    b.append(heard);
    s.ageNode = el('span', 'heard age', '');
    b.append(s.ageNode);
    const marks = el('span', 'marks');
    if (s.you) marks.append(el('span', 'mark', 'you'));
    if (s.friend) marks.append(el('span', 'mark friend', 'friend'));
    if (s.off) marks.append(el('span', 'mark warn', 'off club frequency'));
    if (s.fast) marks.append(el('span', 'mark warn', s.wpm + ' WPM!'));
    if (marks.childElementCount) b.append(marks);
    if (s.goals.length)
      b.append(el('span', 'verdict you', 'YOU need them for ' + s.goals.join(', ')));
    if (s.targets.length)
      b.append(el('span', 'verdict they', 'THEY need you for ' + s.targets.join(', ')));
    b.setAttribute('aria-label', plain(s.call) + ' on ' + s.khz.toFixed(1) + ' kHz, ' +
                   (verdict === 'none' ? 'not needed' : verdict === 'you' ? 'you need them'
                    : verdict === 'they' ? 'they need you' : 'needed both ways') +
                   (map.radioEnabled ? '; press to tune' : ''));
  }

  function place(s) {
    const col = $('band-' + s.band);
    if (!col) return;
    const list = col.querySelector('ol');
    if (!s.item) {
      s.item = el('li');
      s.node = spotButton(s);
      s.item.append(s.node);
    }
    fillSpot(s);
    // By frequency, low to high, as on the dial.
    let before = null;
    for (const li of list.children) {
      const other = map.spots.get(Number(li.dataset.id));
      if (other && other !== s && other.khz > s.khz) { before = li; break; }
    }
    s.item.dataset.id = s.id;
    if (s.item.parentNode !== list || s.item.nextSibling !== before) list.insertBefore(s.item, before);
  }

  function putSpot(data, fresh) {
    const old = map.spots.get(data.id);
    const s = Object.assign(old || {}, data);
    s.born = now() - data.age;
    map.spots.set(s.id, s);
    if (old && old.item && old.item.parentNode && old.band !== undefined) {
      // Moved to another band: the old place goes.
      const col = $('band-' + s.band);
      if (col && old.item.parentNode.parentNode !== col) old.item.remove();
    }
    place(s);
    if (fresh) {
      s.node.classList.remove('fresh');
      void s.node.offsetWidth;  // restarts the animation
      s.node.classList.add('fresh');
    }
    ageSpot(s, now());
    filterSpot(s);
    countBands();
  }

  function removeSpot(id) {
    const s = map.spots.get(id);
    if (!s) return;
    if (s.item) s.item.remove();
    map.spots.delete(id);
    countBands();
  }

  function ageSpot(s, t) {
    const age = t - s.born;
    s.ageNode.textContent = ageText(age) + ' ago';
    // Fresh spots stand out; old ones fade towards leaving.
    const left = Math.max(0, 1 - age / map.persistence);
    s.node.style.opacity = (0.35 + 0.65 * left).toFixed(2);
    return age <= map.persistence;
  }

  function filterSpot(s) {
    s.item.classList.toggle('hidden',
                            map.neededOnly && need(s.goals, s.targets) === 'none');
  }

  function countBands() {
    for (const col of $('bands').children) {
      const n = col.querySelector('ol').children.length;
      col.querySelector('.count').textContent = n ? n + (n === 1 ? ' spot' : ' spots') : 'quiet';
    }
  }

  // --- Sked Page ------------------------------------------------------------

  function showSked(sked) {
    const t = now();
    for (const m of sked.members) if (m.last) m.last.born = t - m.last.age;
    map.sked = sked;
    $('sked-poll').textContent = !sked.enabled ? 'off (SKED)'
      : sked.polled ? 'read ' + sked.polled : 'not read yet';
    drawSked();
  }

  function drawSked() {
    const list = $('sked-list');
    list.replaceChildren();
    const sked = map.sked;
    if (!sked) return;
    if (!sked.members.length) {
      list.append(el('li', 'empty', sked.enabled ? 'Nobody of interest logged in.'
                                                  : 'The Sked Page is not watched.'));
      return;
    }
    const t = now();
    for (const m of sked.members) {
      const li = el('li', 'member need-' + need(m.goals, m.targets));
      li.dataset.call = m.call;
      li.append(netEl('strong', 'call', m.call), document.createTextNode(' '));
      if (m.friend) li.append(el('span', 'mark friend', 'friend'));
      li.append(netEl('div', 'info', m.info));
      if (m.status) li.append(netEl('div', 'status', m.status));
      if (m.goals.length) li.append(el('div', 'verdict you', 'YOU need them for ' + m.goals.join(', ')));
      if (m.targets.length)
        li.append(el('div', 'verdict they', 'THEY need you for ' + m.targets.join(', ')));
      const last = el('div', 'last', '');
      if (m.last) {
        last.dataset.khz = m.last.khz;
        last.dataset.born = m.last.born;
      } else {
        last.textContent = 'not spotted lately';
      }
      li.append(last);
      list.append(li);
    }
    ageSked(t);
  }

  function ageSked(t) {
    for (const last of document.querySelectorAll('#sked-list .last')) {
      if (last.dataset.born === undefined) continue;
      last.textContent = 'last spotted ' + ageText(t - Number(last.dataset.born)) + ' ago on ' +
                         Number(last.dataset.khz).toFixed(1);
    }
  }

  // A spot of a Sked member moves its "last spotted".
  function skedSpotted(s) {
    if (!map.sked) return;
    const m = map.sked.members.find((x) => x.call === s.call);
    if (!m) return;
    m.last = { khz: s.khz, born: now() };
    drawSked();
  }

  // --- Everything -----------------------------------------------------------

  function snapshot(snap) {
    if (!streamUp(snap)) return;
    map.bands = snap.bands;
    map.persistence = snap.persistence;
    map.most = snap.most;
    map.units = snap.units;
    map.radioEnabled = snap.status.radio.enabled;
    for (const s of map.spots.values()) if (s.item) s.item.remove();
    map.spots.clear();
    buildColumns();
    showStatus(snap.status);
    showSked(snap.sked);
    for (const s of snap.spots) putSpot(s, false);
    countBands();
  }

  async function tune(id) {
    const s = map.spots.get(id);
    if (!s || !map.radioEnabled) return;
    try {
      const answer = await fetch(keyed('/tune'), {
        method: 'POST',
        headers: { 'Content-Type': 'text/plain', 'X-Spotwatch-Token': token },
        body: String(Math.round(s.khz * 1000)),
      });
      if (answer.ok) showRadio(await answer.json());
      else $('radio').textContent = 'tune refused: ' + (await answer.text()).trim();
    } catch (e) {
      $('radio').textContent = 'tune not sent: Spotwatch not reachable';
    }
  }

  function every() {
    const t = now();
    if (map.downSince === null) {
      for (const s of [...map.spots.values()]) if (!ageSpot(s, t)) removeSpot(s.id);
      ageSked(t);
    }
    tickClock();
  }

  function connect() {
    const link = $('link');
    const events = new EventSource(keyed('/events'));
    events.onopen = () => { link.textContent = 'live'; link.className = 'link live'; };
    events.onerror = () => {
      link.textContent = 'reconnecting\u2026';
      link.className = 'link lost';
      streamDown();
    };
    const on = (name, fn) => events.addEventListener(name, (e) => fn(JSON.parse(e.data)));
    on('snapshot', snapshot);
    on('spot', (s) => { putSpot(s, true); skedSpotted(map.spots.get(s.id)); });
    on('remove', (r) => removeSpot(r.id));
    on('sked', showSked);
    on('status', (st) => { map.radioEnabled = st.radio.enabled; showStatus(st); });
  }

  $('needed-only').addEventListener('change', (e) => {
    map.neededOnly = e.target.checked;
    for (const s of map.spots.values()) filterSpot(s);
  });
  connect();
  setInterval(every, 1000);
})();
