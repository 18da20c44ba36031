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
    dials: new Map(),       // band -> {from, to, club: [kHz]}
    radioKhz: null, radioBand: null,
    downSince: null,        // page seconds when the stream went down, null while it is up
    zoom: new Map(),        // band -> how many dial heights its scale is tall
    shown: null,            // the spot whose details the panel holds
    search: '',
  };

  // What the user chose, kept across reloads.
  const choices = Object.assign(
    { hiddenBands: [], neededOnly: false, awards: {}, sound: false, theme: 'system', picked: null },
    readChoices());
  map.hiddenBands = new Set(choices.hiddenBands);

  function readChoices() {
    try {
      return JSON.parse(localStorage.getItem('spotwatch-band-map')) || {};
    } catch (e) {
      return {};
    }
  }

  function keepChoices() {
    choices.hiddenBands = [...map.hiddenBands];
    try {
      localStorage.setItem('spotwatch-band-map', JSON.stringify(choices));
    } catch (e) {
      // Storage refused (a private window): the choices last as long as the page.
    }
  }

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

  // The award a verdict is for: "Q5Z/3 (20m)" is Q5Z's, "WAS-C" its own.
  function award(verdict) {
    const m = /^[A-Z0-9-]+/.exec(verdict);
    return m ? m[0].replace(/^Q5Z.*/, 'Q5Z') : verdict;
  }

  const minor = (a) => a === 'BRAG' || a === 'P';

  // What a spot is worth: 3 rare, 2 worth a contact, 1 only Brag or P, 0 not needed.
  // Fallback while the program sends no rank: from the verdicts' awards alone.
  function rank(s) {
    if (typeof s.rank === 'number') return s.rank;
    const goals = s.goals.map(award), targets = s.targets.map(award);
    if (targets.some((a) => !minor(a)) || goals.some((a) => a === 'Q5Z' || a.startsWith('WAS'))) return 3;
    if (goals.some((a) => !minor(a))) return 2;
    return goals.length || targets.length ? 1 : 0;
  }

  // "Needed only": needed for an award whose box is ticked (Brag and P unticked
  // unless chosen), or ranked above Brag and P by the program.
  function counts(a) {
    return a in choices.awards ? choices.awards[a] : !minor(a);
  }

  function wanted(s) {
    if (!choices.neededOnly) return true;
    const awards = s.goals.concat(s.targets).map(award);
    if (!awards.some(counts)) return false;
    return typeof s.rank !== 'number' || s.rank >= 2 || awards.some((a) => minor(a) && counts(a));
  }

  // --- Dials ----------------------------------------------------------------

  // Fallback while the program sends no dials: the CW segment of each band.
  const segments = {
    160: [1800, 1840], 80: [3500, 3600], 40: [7000, 7070], 30: [10100, 10140], 20: [14000, 14070],
    17: [18068, 18095], 15: [21000, 21070], 12: [24890, 24915], 10: [28000, 28070], 6: [50000, 50100],
  };

  function setDials(dials) {
    map.dials.clear();
    for (const d of dials || []) map.dials.set(d.band, { from: d.from, to: d.to, club: d.club || [] });
    for (const band of map.bands) {
      if (!map.dials.has(band) && segments[band])
        map.dials.set(band, { from: segments[band][0], to: segments[band][1], club: [] });
    }
  }

  function bandOf(khz) {
    if (khz === null || khz === undefined) return null;
    for (const [band, d] of map.dials) if (khz >= d.from - 1 && khz <= d.to + 1) return band;
    return null;
  }

  // A dial's range, widened to hold every spot on it.
  function range(band) {
    const d = map.dials.get(band) || { from: Infinity, to: -Infinity, club: [] };
    let from = d.from, to = d.to;
    for (const s of map.spots.values()) {
      if (s.band !== band) continue;
      from = Math.min(from, Math.floor(s.khz));
      to = Math.max(to, Math.ceil(s.khz));
    }
    if (!isFinite(from)) return { from: 0, to: 1, club: [] };
    if (to - from < 5) to = from + 5;
    return { from, to, club: d.club };
  }

  const steps = [[1, 0.5], [2, 1], [5, 1], [10, 5], [20, 5], [25, 5], [50, 10], [100, 20], [200, 50]];

  // Draws a band's scale at the height its column has (times its zoom) and
  // puts its stations on it, stacked where they would overlap.
  function layout(band) {
    const col = $('band-' + band);
    if (!col || col.classList.contains('hidden') || !col.offsetParent) return;
    const dial = col.querySelector('.dial');
    const scale = col.querySelector('.scale');
    const r = range(band);
    const spots = [...map.spots.values()].filter((s) => s.band === band && !s.item.classList.contains('hidden'))
      .sort((a, b) => a.khz - b.khz);
    // A line's height, which a narrow column makes taller for two rows.
    const line = parseFloat(getComputedStyle(dial).getPropertyValue('--line')) || 26;
    let height = Math.max(120, dial.clientHeight - 16) * (map.zoom.get(band) || 1);
    height = Math.max(height, spots.length * line + line);
    const y = (khz) => line / 2 + (khz - r.from) / (r.to - r.from) * (height - line);
    scale.style.height = height + 'px';
    const perKhz = (height - line) / (r.to - r.from);
    const [major, minorStep] = steps.find(([m]) => m * perKhz >= 34) || steps[steps.length - 1];

    const marks = scale.querySelector('.marks');
    marks.replaceChildren(el('div', 'axis'));
    const first = Math.ceil(r.from / minorStep) * minorStep;
    for (let k = first; k <= r.to + 1e-9; k += minorStep) {
      const khz = Math.round(k * 10) / 10;
      const isMajor = Math.abs(khz / major - Math.round(khz / major)) < 1e-6;
      if (!isMajor && minorStep * perKhz < 5) continue;
      const t = el('div', isMajor ? 'tick major' : 'tick');
      t.style.top = y(khz) + 'px';
      t.dataset.khz = khz;
      if (isMajor) t.append(kilohertz(el('span', 'lbl'), String(khz)));
      marks.append(t);
    }
    for (const c of r.club) {
      if (c < r.from || c > r.to) continue;
      const m = el('div', 'club');
      m.style.top = y(c) + 'px';
      m.dataset.khz = c;
      m.title = 'club frequency ' + c;
      marks.append(m);
    }
    if (map.radioKhz !== null && map.radioBand === band) {
      const c = el('div', 'cursor');
      c.style.top = y(map.radioKhz) + 'px';
      c.dataset.khz = map.radioKhz.toFixed(1);
      c.append(kilohertz(el('span'), map.radioKhz.toFixed(1)));
      marks.append(c);
    }
    col.classList.toggle('on-radio', map.radioBand === band);
    col.querySelector('.radio-here').textContent = map.radioBand === band ? 'radio' : '';

    // Each at its frequency, or just below the one above it; then pushed up
    // from the bottom where the scale ends.
    const tops = spots.map((s) => y(s.khz) - line / 2);
    for (let i = 1; i < tops.length; i++) tops[i] = Math.max(tops[i], tops[i - 1] + line);
    if (tops.length) tops[tops.length - 1] = Math.min(tops[tops.length - 1], height - line);
    for (let i = tops.length - 2; i >= 0; i--) tops[i] = Math.min(tops[i], tops[i + 1] - line);
    spots.forEach((s, i) => {
      s.item.style.top = Math.max(0, tops[i]) + 'px';
      s.pin.style.top = y(s.khz) + 'px';
    });
  }

  let pending = new Set();
  function layoutSoon(band) {
    if (!pending.size) requestAnimationFrame(() => {
      const bands = pending;
      pending = new Set();
      for (const b of bands) layout(b);
    });
    pending.add(band);
  }

  function layoutAll() {
    for (const band of map.bands) layoutSoon(band);
  }

  // --- Band columns ---------------------------------------------------------

  const bandKey = (i) => (i < 9 ? String(i + 1) : i === 9 ? '0' : null);

  function buildColumns() {
    const main = $('bands');
    const toggles = $('band-toggles');
    const select = $('band-select');
    main.replaceChildren();
    toggles.replaceChildren();
    select.replaceChildren();
    map.bands.forEach((band, i) => {
      const col = el('section', 'band');
      col.id = 'band-' + band;
      col.dataset.band = band;
      col.setAttribute('aria-label', band + ' m');
      const h = el('h2');
      h.append(el('span', '', band + ' m'), el('span', 'radio-here', ''), el('span', 'count', ''));
      const dial = el('div', 'dial');
      dial.tabIndex = -1;
      const scale = el('div', 'scale');
      scale.append(el('div', 'marks'), el('ol'));
      dial.append(scale);
      dial.addEventListener('wheel', (e) => {
        if (!e.ctrlKey && !e.altKey) return;  // a plain wheel scrolls the column
        e.preventDefault();
        zoom(band, e.deltaY < 0 ? 1.25 : 0.8);
      }, { passive: false });
      col.append(h, dial);
      main.append(col);

      const label = el('label');
      const box = el('input');
      box.type = 'checkbox';
      box.checked = !map.hiddenBands.has(band);
      box.addEventListener('change', () => showBand(band, box.checked));
      col.classList.toggle('hidden', map.hiddenBands.has(band));
      const k = bandKey(i);
      label.append(box, document.createTextNode(' ' + band + ' m' + (k ? ' (' + k + ')' : '')));
      toggles.append(label);

      const option = el('option', '', band + ' m');
      option.value = band;
      select.append(option);
    });
    pick(choices.picked !== null && map.bands.includes(choices.picked) ? choices.picked : null);
  }

  function showBand(band, on) {
    if (on) map.hiddenBands.delete(band); else map.hiddenBands.add(band);
    $('band-' + band).classList.toggle('hidden', !on);
    const i = map.bands.indexOf(band);
    const box = $('band-toggles').children[i].querySelector('input');
    box.checked = on;
    keepChoices();
    // The others' columns are wider or narrower now, and may have taller
    // or shorter lines.
    layoutAll();
  }

  function zoom(band, by) {
    map.zoom.set(band, Math.min(20, Math.max(1, (map.zoom.get(band) || 1) * by)));
    layout(band);
  }

  // The band a phone shows: the one chosen, else the radio's, else the first with spots.
  function pick(band) {
    if (band === null) {
      band = map.radioBand;
      if (band === null) {
        const busy = map.bands.find((b) => [...map.spots.values()].some((s) => s.band === b));
        band = busy !== undefined ? busy : map.bands[0];
      }
    } else {
      choices.picked = band;
      keepChoices();
    }
    map.picked = band;
    $('band-select').value = String(band);
    for (const col of $('bands').children) col.classList.toggle('picked', Number(col.dataset.band) === band);
    layoutSoon(band);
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
    map.goalCodes = st.progress.map((g) => g.code);
    showProgress(st.progress);
  }

  function showRadio(radio) {
    $('radio').textContent = !radio.enabled ? 'not enabled (RIG)'
      : radio.text + (radio.hz ? ', ' + (radio.hz / 1000).toFixed(1) + ' kHz' : '');
    document.body.classList.toggle('no-radio', !radio.enabled);
    // The cursor: where the radio is, as read (else as last tuned).
    const khz = 'khz' in radio ? radio.khz : radio.hz ? radio.hz / 1000 : null;
    const was = map.radioBand;
    map.radioKhz = radio.enabled && typeof khz === 'number' ? khz : null;
    map.radioBand = map.radioKhz === null ? null
      : typeof radio.band === 'number' ? radio.band : bandOf(map.radioKhz);
    if (was !== null && was !== map.radioBand) layoutSoon(was);
    if (map.radioBand !== null) layoutSoon(map.radioBand);
    // A phone shows the radio's band until the user picks one.
    if (choices.picked === null && map.radioBand !== null && map.radioBand !== was && map.bands.length) pick(null);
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
    map.radioKhz = null;
    layoutAll();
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

  // --- Stations -------------------------------------------------------------

  function spotButton(s) {
    const b = el('button', 'spot');
    b.type = 'button';
    b.addEventListener('click', () => { showDetails(s); tune(s.khz, s.node); });
    b.addEventListener('mouseenter', () => showDetails(s));
    b.addEventListener('focus', () => showDetails(s));
    return b;
  }

  const rankMarks = ['', '\u00b7', '\u25c7', '\u25c6'];
  const rankWords = ['not needed', 'only Brag or P', 'worth a contact', 'rare'];

  // A frequency's text whose MHz (all but the last three digits before the
  // point) a narrow column leaves out: "14050" reads "050" there.
  function kilohertz(e, text) {
    const point = text.indexOf('.');
    const cut = Math.max(0, (point < 0 ? text.length : point) - 3);
    if (cut > 0 && /^\d+$/.test(text.slice(0, cut))) e.append(el('span', 'mhz', text.slice(0, cut)));
    e.append(text.slice(cut));
    return e;
  }

  // The frequency as the line shows it: its offset from a club frequency
  // within 3 kHz, else the frequency.
  function khzText(s) {
    const d = map.dials.get(s.band);
    let near = null;
    for (const c of d ? d.club : []) if (Math.abs(s.khz - c) <= 3 && (near === null || Math.abs(s.khz - c) < Math.abs(s.khz - near))) near = c;
    if (near === null) return s.khz.toFixed(1);
    const off = s.khz - near;
    return (Math.abs(off) < 0.05 ? '' : off > 0 ? '+' : '\u2212') + (Math.abs(off) < 0.05 ? String(near) : Math.abs(off).toFixed(1));
  }

  function fillSpot(s) {
    const b = s.node;
    const verdict = need(s.goals, s.targets);
    const r = rank(s);
    b.className = 'spot need-' + verdict + ' rank-' + r + (map.shown === s ? ' shown' : '');
    s.pin.className = 'pin need-' + verdict;
    b.dataset.call = s.call;
    b.dataset.need = verdict;
    b.dataset.rank = r;
    b.dataset.khz = s.khz.toFixed(1);
    b.replaceChildren();
    s.ageNode = el('span', 'age', '');
    s.ageBar = el('span', 'agebar');
    // After the call, in this order, what fits the line's width: what does
    // not goes whole to a second row out of sight (the details hold it).
    const more = el('span', 'more');
    more.append(kilohertz(el('span', 'khz'), khzText(s)));
    if (s.goals.length) more.append(el('span', 'v you', 'you ' + [...new Set(s.goals.map(award))].join(' ')));
    if (s.targets.length) more.append(el('span', 'v they', 'they ' + [...new Set(s.targets.map(award))].join(' ')));
    if (s.friend) more.append(el('span', 'mark friend', 'F'));
    if (s.you) more.append(el('span', 'mark', 'you'));
    if (s.off) more.append(el('span', 'mark warn', 'off'));
    if (s.fast) more.append(el('span', 'mark warn', s.wpm + '!'));
    more.append(s.ageNode);
    b.append(el('span', 'rank', rankMarks[r]), netEl('span', 'call', s.call), more, s.ageBar);
    b.setAttribute('aria-label', plain(s.call) + ' on ' + s.khz.toFixed(1) + ' kHz, ' +
                   (verdict === 'none' ? 'not needed' : verdict === 'you' ? 'you need them'
                    : verdict === 'they' ? 'they need you' : 'needed both ways') +
                   (r ? ', ' + rankWords[r] : '') + (map.radioEnabled ? '; press to tune' : ''));
  }

  function place(s) {
    const col = $('band-' + s.band);
    if (!col) return;
    if (!s.item) {
      s.item = el('li', 'station');
      s.node = spotButton(s);
      s.pin = el('span', 'pin');
      s.pin.dataset.id = s.id;
      s.item.append(s.node);
    }
    fillSpot(s);
    s.item.dataset.id = s.id;
    const list = col.querySelector('ol');
    if (s.item.parentNode !== list) list.append(s.item);
    if (s.pin.parentNode !== list.parentNode) list.parentNode.append(s.pin);
  }

  function putSpot(data, fresh) {
    const old = map.spots.get(data.id);
    const oldBand = old ? old.band : undefined;
    const s = Object.assign(old || {}, data);
    s.born = now() - data.age;
    map.spots.set(s.id, s);
    place(s);
    if (oldBand !== undefined && oldBand !== s.band) layoutSoon(oldBand);
    ageSpot(s, now());
    filterSpot(s);
    countBands();
    layoutSoon(s.band);
    if (map.shown === s) showDetails(s);
    if (fresh && choices.sound && rank(s) === 3 && !s.item.classList.contains('hidden')) beep();
  }

  function removeSpot(id) {
    const s = map.spots.get(id);
    if (!s) return;
    if (s.item) s.item.remove();
    if (s.pin) s.pin.remove();
    map.spots.delete(id);
    countBands();
    layoutSoon(s.band);
  }

  // The age: a bar that shortens towards the spot's leaving and a lighter
  // line for the first two minutes; the text keeps its colour.
  function ageSpot(s, t) {
    const age = t - s.born;
    s.ageNode.textContent = ageText(age);
    const left = Math.max(0, 1 - age / map.persistence);
    s.ageBar.style.width = (100 * left).toFixed(1) + '%';
    s.node.classList.toggle('new', age < 120);
    return age <= map.persistence;
  }

  function filterSpot(s) {
    const search = map.search;
    s.item.classList.toggle('hidden', !wanted(s) || (search !== '' && !s.call.includes(search)));
    s.pin.classList.toggle('hidden', s.item.classList.contains('hidden'));
  }

  function filterAll() {
    for (const s of map.spots.values()) filterSpot(s);
    countBands();
    layoutAll();
  }

  function countBands() {
    for (const col of $('bands').children) {
      const band = Number(col.dataset.band);
      let n = 0, shown = 0;
      for (const s of map.spots.values()) {
        if (s.band !== band) continue;
        n++;
        if (!s.item.classList.contains('hidden')) shown++;
      }
      // A narrow column shows the number alone.
      const count = col.querySelector('.count');
      if (!n) count.textContent = 'quiet';
      else count.replaceChildren((shown < n ? shown + ' of ' : '') + n, el('span', 'unit', n === 1 ? ' spot' : ' spots'));
    }
  }

  // --- The details panel ----------------------------------------------------

  // The member's facts: from the program's fields, else its info text
  // without the console's padding.
  function memberText(s) {
    const m = s.member;
    if (m && m.number !== undefined)
      return ['#' + m.number, m.level, m.name, m.state].filter((x) => x !== undefined && x !== '').join(' ');
    return String(s.info).replace(/^\(\s*|\s*\)$/g, '').replace(/\s+/g, ' ').trim();
  }

  function showDetails(s) {
    if (map.shown && map.shown !== s && map.shown.node) map.shown.node.classList.remove('shown');
    map.shown = s;
    s.node.classList.add('shown');
    const box = $('details');
    box.replaceChildren();
    box.dataset.call = s.call;
    const h = el('h3');
    h.append(netEl('span', 'call', s.call), el('span', '', s.khz.toFixed(1) + ' kHz'),
             el('span', 'dim', s.zulu || ''));
    box.append(h);
    const info = memberText(s);
    if (info) box.append(netEl('p', 'member', info));
    const verdicts = el('div', 'verdicts');
    if (s.goals.length) verdicts.append(el('span', 'verdict you', 'YOU need them for ' + s.goals.join(', ')));
    if (s.targets.length) verdicts.append(el('span', 'verdict they', 'THEY need you for ' + s.targets.join(', ')));
    if (!s.goals.length && !s.targets.length) verdicts.append(el('span', 'dim', 'not needed'));
    box.append(verdicts);
    if (s.gives && s.gives.length) box.append(el('p', 'gives', 'Gives: ' + s.gives.join('; ')));
    const r = rank(s);
    if (r) box.append(el('p', 'dim', 'Rank ' + r + ': ' + rankWords[r]));
    const heard = s.heard && s.heard.length ? s.heard
      : [{ spotter: s.spotter, db: s.db, nearby: s.nearby, distance: s.distance, age: null }];
    const skimmers = typeof s.skimmers === 'number' ? s.skimmers : heard.length;
    const best = typeof s.best_db === 'number' ? s.best_db : Math.max(...heard.map((x) => x.db));
    box.append(el('p', 'summary', 'Heard by ' + skimmers + (skimmers === 1 ? ' skimmer' : ' skimmers') +
                  ', best ' + best + ' dB, ' + s.wpm + ' WPM'));
    const list = el('ul', 'heard');
    for (const x of heard) {
      const li = el('li');
      const parts = [];
      if (x.distance !== undefined && x.distance !== null) parts.push(x.distance + map.units);
      parts.push(x.db + ' dB');
      if (typeof x.age === 'number') parts.push(ageText(x.age) + ' ago');
      li.append(netEl('bdi', 'spotter', x.spotter), ' ' + parts.join(', ') + (x.nearby ? ', nearby' : ''));
      list.append(li);
    }
    box.append(list);
    const badges = [];
    if (s.friend) badges.push('friend');
    if (s.you) badges.push('spotted by you');
    if (s.off) badges.push('off the club frequency');
    if (s.fast) badges.push('fast: ' + s.wpm + ' WPM');
    if (badges.length) box.append(el('p', 'dim', badges.join(', ')));
  }

  // --- Sound ----------------------------------------------------------------

  let audio = null;
  function beep() {
    if (!audio) return;
    const osc = audio.createOscillator(), gain = audio.createGain();
    osc.frequency.value = 880;
    gain.gain.value = 0.08;
    osc.connect(gain).connect(audio.destination);
    osc.start();
    osc.stop(audio.currentTime + 0.12);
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
      if (typeof m.tune_khz === 'number') {
        const b = el('button', 'small tune', 'Tune ' + m.tune_khz.toFixed(1));
        b.type = 'button';
        b.dataset.khz = m.tune_khz.toFixed(1);
        b.addEventListener('click', () => tune(m.tune_khz, b));
        li.append(b);
      }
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

  // --- Awards for "Needed only" ---------------------------------------------

  let awardsShown = '';
  function awardToggles() {
    const codes = new Set(map.goalCodes || []);
    for (const s of map.spots.values()) for (const v of s.goals.concat(s.targets)) codes.add(award(v));
    const list = [...codes].sort();
    if (list.join() === awardsShown) return;
    awardsShown = list.join();
    const box = $('award-toggles');
    box.replaceChildren();
    for (const a of list) {
      const label = el('label');
      const input = el('input');
      input.type = 'checkbox';
      input.checked = counts(a);
      input.dataset.award = a;
      input.addEventListener('change', () => {
        choices.awards[a] = input.checked;
        keepChoices();
        filterAll();
      });
      label.append(input, document.createTextNode(' ' + a));
      box.append(label);
    }
  }

  // --- Everything -----------------------------------------------------------

  function snapshot(snap) {
    if (!streamUp(snap)) return;
    map.bands = snap.bands;
    map.persistence = snap.persistence;
    map.most = snap.most;
    map.units = snap.units;
    map.radioEnabled = snap.status.radio.enabled;
    setDials(snap.dials);
    for (const s of map.spots.values()) { if (s.item) s.item.remove(); if (s.pin) s.pin.remove(); }
    map.spots.clear();
    map.shown = null;
    buildColumns();
    showStatus(snap.status);
    showSked(snap.sked);
    for (const s of snap.spots) putSpot(s, false);
    countBands();
    awardToggles();
    if (choices.picked === null) pick(null);
    layoutAll();
  }

  function notice(text, bad) {
    const n = $('notice');
    n.textContent = text;
    n.className = 'notice ' + (bad ? 'bad' : 'ok');
  }

  // Tunes the radio, and says so where the click was when it could not.
  async function tune(khz, from) {
    const refused = (text) => {
      notice(text, true);
      if (from) {
        from.classList.add('refused');
        setTimeout(() => from.classList.remove('refused'), 3000);
      }
    };
    if (!map.radioEnabled) return refused('Not tuned: no radio (RIG is off)');
    try {
      const answer = await fetch(keyed('/tune'), {
        method: 'POST',
        headers: { 'Content-Type': 'text/plain', 'X-Spotwatch-Token': token },
        body: String(Math.round(khz * 1000)),
      });
      if (answer.ok) {
        const radio = await answer.json();
        showRadio(radio);
        if (radio.reachable === false) refused('Not tuned: the radio is not reachable');
        else notice('Tuned to ' + khz.toFixed(1) + ' kHz', false);
      } else {
        const why = (await answer.text()).trim();
        $('radio').textContent = 'tune refused: ' + why;
        refused('Not tuned: ' + why);
      }
    } catch (e) {
      $('radio').textContent = 'tune not sent: Spotwatch not reachable';
      refused('Not tuned: Spotwatch not reachable');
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
    on('spot', (s) => { putSpot(s, true); skedSpotted(map.spots.get(s.id)); awardToggles(); });
    on('remove', (r) => removeSpot(r.id));
    on('sked', showSked);
    on('status', (st) => { map.radioEnabled = st.radio.enabled; showStatus(st); awardToggles(); });
  }

  // --- Keyboard -------------------------------------------------------------

  // The stations of a band shown, low to high.
  function stationsOf(band) {
    return [...map.spots.values()].filter((s) => s.band === band && !s.item.classList.contains('hidden'))
      .sort((a, b) => a.khz - b.khz);
  }

  function visibleBands() {
    if (getComputedStyle($('band-select').parentNode).display !== 'none') return map.bands.slice();
    return map.bands.filter((b) => !map.hiddenBands.has(b));
  }

  function focusSpot(s) {
    s.node.focus();
    s.item.scrollIntoView({ block: 'nearest' });
  }

  function move(key) {
    const current = map.spots.get(Number(document.activeElement.closest('.station')?.dataset.id));
    const bands = visibleBands();
    if (!bands.length) return;
    let band = current ? current.band : (map.radioBand !== null ? map.radioBand : bands[0]);
    if (key === 'ArrowUp' || key === 'ArrowDown') {
      const list = stationsOf(band);
      if (!list.length) return;
      const i = current ? list.indexOf(current) : -1;
      const j = key === 'ArrowDown' ? Math.min(list.length - 1, i + 1) : Math.max(0, i < 0 ? 0 : i - 1);
      focusSpot(list[j]);
      return;
    }
    const i = bands.indexOf(band);
    band = bands[(i + (key === 'ArrowRight' ? 1 : bands.length - 1)) % bands.length];
    if (getComputedStyle($('band-select').parentNode).display !== 'none') pick(band);
    const list = stationsOf(band);
    if (!list.length) { $('band-' + band).querySelector('.dial').focus(); return; }
    const khz = current ? current.khz : (map.radioKhz || 0);
    const r = range(band), rc = current ? range(current.band) : r;
    const at = r.from + (khz - rc.from) / (rc.to - rc.from) * (r.to - r.from);
    focusSpot(list.reduce((a, b) => (Math.abs(b.khz - at) < Math.abs(a.khz - at) ? b : a)));
  }

  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const typing = e.target.matches('input[type="search"], select');
    if (e.target.id === 'search') {
      if (e.key === 'Escape') { e.target.value = ''; setSearch(''); e.target.blur(); }
      if (e.key === 'Enter') {
        const first = [...map.spots.values()].find((s) => !s.item.classList.contains('hidden'));
        if (first) focusSpot(first);
      }
      return;
    }
    if (typing) return;
    if (e.key === '/') { e.preventDefault(); $('search').focus(); return; }
    if (e.key.startsWith('Arrow')) { e.preventDefault(); move(e.key); return; }
    if (e.key === '+' || e.key === '-') {
      const s = map.spots.get(Number(document.activeElement.closest('.station')?.dataset.id));
      const band = s ? s.band : Number(document.activeElement.closest('.band')?.dataset.band || map.picked);
      zoom(band, e.key === '+' ? 1.5 : 1 / 1.5);
      return;
    }
    if (e.target.matches('input')) return;
    const i = map.bands.findIndex((b, j) => bandKey(j) === e.key);
    if (i >= 0) showBand(map.bands[i], map.hiddenBands.has(map.bands[i]));
  });

  function setSearch(text) {
    map.search = plain(text).trim().toUpperCase();
    filterAll();
  }

  // --- Choices --------------------------------------------------------------

  const system = matchMedia('(prefers-color-scheme: light)');
  const themeNames = { system: 'system', light: 'light', dark: 'dark' };
  function applyTheme() {
    const light = choices.theme === 'light' || (choices.theme === 'system' && system.matches);
    document.documentElement.dataset.theme = light ? 'light' : 'dark';
    $('theme').textContent = 'Theme: ' + themeNames[choices.theme];
  }
  system.addEventListener('change', applyTheme);
  $('theme').addEventListener('click', () => {
    choices.theme = choices.theme === 'system' ? 'light' : choices.theme === 'light' ? 'dark' : 'system';
    keepChoices();
    applyTheme();
  });
  applyTheme();

  $('needed-only').checked = choices.neededOnly;
  $('needed-only').addEventListener('change', (e) => {
    choices.neededOnly = e.target.checked;
    keepChoices();
    filterAll();
  });
  $('sound').checked = choices.sound;
  const startAudio = () => {
    if (choices.sound && !audio && window.AudioContext) audio = new AudioContext();
  };
  $('sound').addEventListener('change', (e) => {
    choices.sound = e.target.checked;
    keepChoices();
    startAudio();
  });
  // A browser lets a page sound only after a gesture: the first click starts it.
  document.addEventListener('pointerdown', startAudio, { once: true });
  $('band-select').addEventListener('change', (e) => pick(Number(e.target.value)));
  $('search').addEventListener('input', (e) => setSearch(e.target.value));
  const filters = $('filters');
  filters.open = !matchMedia('(max-width: 40rem)').matches;
  window.addEventListener('resize', layoutAll);
  connect();
  setInterval(every, 1000);
})();
