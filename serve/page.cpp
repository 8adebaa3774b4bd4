// The page, whole in itself: its HTML, its style sheet and its script, and
// nothing from outside (no font, no library). The script takes every
// figure and the time from the server's answers, once a second, and says
// so when none has come for three seconds instead of showing old figures
// as current.
#include "serve/serve.hpp"

namespace sidtrack {

// Holds the browser's side of the server as three constant texts, each handed out as a view of a
// string literal that lives as long as the program. The texts depend on each other: the HTML asks
// for the other two by path, and the script finds elements by their ids, builds a card per
// satellite and switches classes that the style sheet gives a look. In the script ask() fetches
// /api/now, show() writes the answer into the page, and pictures() fetches /picture.svg for each
// card. The time of the last answer is shared by ask() and a separate timer, and either can call
// lost().
std::string_view page_html() {
  // The literal runs to the first closing parenthesis followed by its delimiter word and a quote,
  // so the markup must not hold that sequence. The script tag's defer is needed: the script
  // attaches listeners to the dialog and its close button as it starts, and run before the body
  // was parsed it would find neither. The satellites element stays empty here because show()
  // appends the cards, and the dashes stand until the first answer fills them in. Both warning
  // bars start hidden; the script shows or hides them through that attribute, so their ids must
  // match the ones it looks up.
  return R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>sidtrack</title>
<link rel="stylesheet" href="/page.css">
<script src="/page.js" defer></script>
</head>
<body>
<header>
  <h1>sidtrack</h1>
  <div id="clock" class="box" data-unix="">--:--:-- GMT</div>
  <div id="local" class="box">&nbsp;</div>
  <div id="clock-state" class="box">&nbsp;</div>
</header>
<div id="contact" class="contact" hidden>NO CONTACT WITH THE SERVER: the figures below are not current</div>
<div id="range" class="contact" hidden>The clock is outside the range that system times count exactly</div>
<section id="tables" aria-label="track tables">
  <div class="figure box"><div class="label">track table</div><div class="value" id="table">--</div></div>
  <div class="figure box"><div class="label">next table in</div><div class="value" id="countdown">--</div></div>
  <div class="figure box" id="progress"><div class="label" id="table-span">--</div><div class="bar"><div></div></div></div>
  <div class="figure box" id="coming-box"><div class="label">coming tables</div><ol id="coming"></ol></div>
</section>
<main id="satellites"></main>
<dialog id="whole" aria-label="the picture whole">
  <button type="button" id="close-whole">close</button>
  <img alt="">
</dialog>
<footer>Figures from the server, updated every second; a picture opens whole on a click.</footer>
</body>
</html>
)html";
}

// Several selectors are states that the script switches: stale on the body, soon on the tables,
// bad on the clock state, doubtful on a card and below on its pointing. Renaming one here without
// the script loses its look with no error. The elements that the script hides (the two bars, the
// refused and doubt lines, the pointing figure) are given no display of their own: such a rule
// would override the hidden attribute and keep them in sight. The stale rule dims the figures but
// leaves out the contact bar, so the warning keeps its full strength.
std::string_view page_css() {
  // The satellite grid makes as many columns of at least 34em as fit, and the inner min() keeps a
  // column from outgrowing a narrow window. At 1600 px wide the font is 1.05vw = 16.8 px, so a
  // column needs about 571 px and two fit, three do not. The font stops shrinking at 14 px, below
  // about 1333 px of width, and stops growing at 22 px, above about 2095 px. In the picture's
  // filter invert(.88) turns white into 12 % grey and black into 88 %, and the half turn of hue
  // undoes the inversion's change of colours.
  return R"css(:root {
  color-scheme: dark;
  --bg: #0b0f14; --panel: #131a22; --line: #263241; --text: #d8e1ea;
  --dim: #8d9aa8; --accent: #5fb3f0; --soon: #f0b429; --bad: #f25f5c; --good: #5ad17a;
}
* { box-sizing: border-box; }
html, body { margin: 0; background: var(--bg); color: var(--text);
  font-family: "DejaVu Sans", "Liberation Sans", sans-serif; }
body { padding: .8em 1.2em; font-size: clamp(14px, 1.05vw, 22px); }
header { display: flex; flex-wrap: wrap; align-items: baseline; gap: .3em 2em;
  border-bottom: 1px solid var(--line); padding-bottom: .4em; }
h1 { margin: 0; font-size: 1.4em; letter-spacing: .08em; color: var(--accent); }
#clock { font-size: 2em; font-variant-numeric: tabular-nums; }
#local, #clock-state { color: var(--dim); }
#clock-state.bad { color: var(--bad); font-weight: bold; }
.contact { margin: .6em 0; padding: .6em 1em; background: var(--bad); color: #000;
  font-weight: bold; font-size: 1.3em; }
.box { min-width: 0; overflow-wrap: anywhere; }
.label { color: var(--dim); font-size: .8em; text-transform: uppercase; letter-spacing: .05em; }
.value { font-variant-numeric: tabular-nums; }
#tables { display: flex; flex-wrap: wrap; gap: .6em 2em; align-items: end; margin: .8em 0;
  padding: .6em 1em; background: var(--panel); border: 2px solid var(--line); border-radius: 6px; }
#tables .value { font-size: 2.4em; }
#tables.soon { border-color: var(--soon); }
#tables.soon #countdown { color: var(--soon); }
#progress { flex: 1 1 10em; }
#coming-box { flex: 3 1 24em; }
.bar { height: .7em; margin-top: .4em; background: var(--line); border-radius: 3px; overflow: hidden; }
.bar div { height: 100%; width: 0; background: var(--accent); }
#tables.soon .bar div { background: var(--soon); }
#coming { list-style: none; margin: .2em 0 0; padding: 0; display: flex; flex-wrap: wrap;
  gap: .2em 1.4em; font-variant-numeric: tabular-nums; }
#coming li b { color: var(--accent); font-weight: normal; }
#satellites { display: grid; gap: 1em;
  grid-template-columns: repeat(auto-fill, minmax(min(100%, 34em), 1fr)); }
.satellite { background: var(--panel); border: 2px solid var(--line); border-radius: 6px;
  padding: .8em 1em; display: flex; flex-direction: column; gap: .6em; min-width: 0; }
.satellite .head { display: flex; flex-wrap: wrap; gap: .2em 1em; align-items: baseline; }
.satellite .name { font-size: 1.3em; font-weight: bold; }
.satellite .file { color: var(--dim); font-size: .85em; }
.satellite .refused, .satellite .doubt { padding: .3em .6em; border-radius: 4px; font-weight: bold; }
.satellite .refused { background: var(--bad); color: #000; }
.satellite .doubt { background: var(--soon); color: #000; }
.satellite.doubtful { border-color: var(--soon); }
.satellite .pointing.below { color: var(--bad); font-weight: bold; }
.figures { display: grid; gap: .6em 1.2em;
  grid-template-columns: repeat(auto-fill, minmax(min(100%, 10em), 1fr)); }
.figure .value { font-size: 1.15em; }
.figure .value.inclination { font-size: 2.2em; }
.coming-inclinations { display: flex; flex-wrap: wrap; gap: .2em 1.2em;
  font-variant-numeric: tabular-nums; }
.coming-inclinations .label { flex-basis: 100%; }
.coming-inclinations b { color: var(--dim); font-weight: normal; }
/* The picture is drawn on white; turned dark here, its hues kept. */
.picture { display: block; width: 100%; padding: 0; border: 1px solid var(--line);
  border-radius: 4px; background: #fff; cursor: zoom-in;
  filter: invert(.88) hue-rotate(180deg); }
.picture img { display: block; width: 100%; height: auto; }
#whole { padding: .5em; border: 1px solid var(--line); background: var(--panel); color: var(--text);
  max-width: calc(100vw - 1em); max-height: calc(100vh - 1em); overflow: auto; }
#whole::backdrop { background: rgba(0, 0, 0, .7); }
#whole img { display: block; background: #fff; filter: invert(.88) hue-rotate(180deg);
  max-width: none; }
#close-whole { display: block; margin: 0 0 .5em auto; font: inherit; }
footer { margin-top: 1em; color: var(--dim); font-size: .8em; }
body.stale main, body.stale #tables, body.stale #clock { opacity: .35; }
)css";
}

// The script is a constant of its own rather than a function's body: it is
// text the browser runs, read as a file, not a step of the server.
constexpr std::string_view page_script_text = R"js('use strict';
// Every figure and the time come from the server's answers; the page's own
// clock only paces the questions and tells how long ago the last answer came.
const LOST_AFTER_MS = 3000;
let lastAnswer = null;
let lastAnswerAt = -Infinity;   // performance.now() of the last answer
let pictureShown = 0;           // the server's second of the pictures shown

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}
function two(n) { return String(n).padStart(2, '0'); }
function duration(s) {
  s = Math.max(0, Math.floor(s));
  const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60;
  return (h > 0 ? h + ':' + two(m) : String(m)) + ':' + two(s % 60);
}
function age(s) {
  const d = Math.floor(s / 86400), h = Math.floor(s / 3600) % 24;
  return d > 0 ? d + ' d ' + h + ' h' : h + ' h ' + Math.floor(s / 60) % 60 + ' min';
}
// A GMT text of the server's, "2026-12-24T11:38:09Z", as the page shows it:
// every time names its zone.
function gmt(text) { return text.replace('T', ' ').replace('Z', '') + ' GMT'; }
function gmtClock(text) { return text.slice(11, 19) + ' GMT'; }
// A local text, "2026-12-24T12:38:09+01:00": its offset named as UTC's.
function local(text) {
  const m = /^(\d{4}-\d\d-\d\d)T(\d\d:\d\d:\d\d)(Z|[+-]\d\d:\d\d)$/.exec(text);
  if (!m) return text;
  return m[1] + ' ' + m[2] + ' UTC' + (m[3] === 'Z' ? '' : m[3]);
}

function figure(cls, label) {
  const f = el('div', 'figure box');
  f.append(el('div', 'label', label), el('div', 'value ' + cls, '--'));
  return f;
}

function card() {
  const c = el('section', 'satellite');
  const head = el('div', 'head box');
  head.append(el('span', 'name'), el('span', 'file'));
  const refused = el('div', 'refused box');
  const doubt = el('div', 'doubt box');
  refused.hidden = doubt.hidden = true;
  const figures = el('div', 'figures');
  figures.append(figure('inclination', 'inclination'), figure('direction', 'going'),
                 figure('node', 'next node'), figure('peak', 'next peak'),
                 figure('age', 'reference'), figure('pointing', 'pointing'));
  const coming = el('div', 'coming-inclinations box');
  const picture = el('button', 'picture box');
  picture.type = 'button';
  picture.title = 'open the picture whole';
  picture.append(el('img'));
  picture.addEventListener('click', () => openWhole(picture.querySelector('img')));
  c.append(head, refused, doubt, figures, coming, picture);
  return c;
}

function openWhole(img) {
  if (!img.src) return;
  const whole = document.getElementById('whole');
  const big = whole.querySelector('img');
  big.src = img.src;
  big.alt = img.alt;
  whole.showModal();
}

function show(a) {
  document.body.classList.remove('stale');
  document.getElementById('contact').hidden = true;
  const clock = document.getElementById('clock');
  clock.textContent = gmt(a.time).slice(11);
  clock.dataset.unix = a.unix_time;
  const first = a.satellites.find(s => s.at);
  document.getElementById('local').textContent = first ? 'local ' + local(first.at.at_local) : '';
  const state = document.getElementById('clock-state');
  state.textContent = !a.clock.known ? 'clock state unknown (the kernel does not say)'
      : a.clock.synchronised
      ? 'clock synchronised, maximum error ' + a.clock.max_error_seconds + ' s'
      : 'CLOCK NOT SYNCHRONISED (maximum error ' + a.clock.max_error_seconds + ' s)';
  state.classList.toggle('bad', a.clock.known && !a.clock.synchronised);
  document.getElementById('range').hidden = a.in_range;

  // The table in force and the coming ones, the same for every satellite.
  const tables = document.getElementById('tables');
  const t = a.table;
  tables.classList.toggle('soon', !!t && t.soon);
  document.getElementById('table').textContent = t ? t.table : '--';
  document.getElementById('countdown').textContent = t ? duration(t.seconds_left) : '--';
  document.getElementById('table-span').textContent =
      t ? 'from ' + gmtClock(t.start_gmt) + ' to ' + gmtClock(t.end_gmt) : '--';
  tables.querySelector('.bar div').style.width =
      t ? (100 * (t.seconds - t.seconds_left) / t.seconds).toFixed(2) + '%' : '0';
  document.getElementById('coming').replaceChildren(...a.coming.map(c => {
    const li = el('li', 'box');
    li.append(el('b', '', String(c.table)), ' at ' + gmtClock(c.start_gmt) + ', in ' +
              duration(c.start_unix_time - a.unix_time));
    return li;
  }));

  const list = document.getElementById('satellites');
  a.satellites.forEach((s, i) => {
    let c = list.children[i];
    if (!c) { c = card(); list.append(c); }
    if (c.dataset.name !== s.name) {
      c.dataset.name = s.name;
      c.querySelector('.name').textContent = s.name;
      c.querySelector('img').alt = 'the inclination of ' + s.name + ' over the day';
      c.querySelector('img').removeAttribute('src');
      pictureShown = 0;
    }
    c.querySelector('.file').textContent = s.file;
    const refused = c.querySelector('.refused');
    refused.textContent = s.refused ? 'reference refused on reading again: ' + s.refused +
        ' (the one read before is shown)' : '';
    refused.hidden = !s.refused;
    const doubt = c.querySelector('.doubt');
    doubt.textContent = s.doubt || '';
    doubt.hidden = !s.doubt;
    c.classList.toggle('doubtful', !!s.doubt);
    c.querySelector('.age').textContent = age(s.reference_age_seconds) + ' old';
    const pointing = c.querySelector('.pointing');
    pointing.parentElement.hidden = !a.station;
    pointing.textContent = s.pointing ? 'azimuth ' + s.pointing.azimuth.toFixed(4) +
        '\u00b0, elevation ' + s.pointing.elevation.toFixed(4) + '\u00b0' + (s.pointing.below_horizon ? ' \u2014 BELOW THE HORIZON' : '')
        : '--';
    pointing.classList.toggle('below', !!s.pointing && s.pointing.below_horizon);
    if (!s.at) return;
    c.querySelector('.inclination').textContent = s.at.inclination.toFixed(2) + '\u00b0';
    c.querySelector('.inclination').dataset.value = s.at.inclination;
    c.querySelector('.direction').textContent = s.rising ? 'rising' : 'falling';
    c.querySelector('.node').textContent = gmt(s.next_node_gmt);
    c.querySelector('.peak').textContent = s.next_peak_gmt
        ? gmt(s.next_peak_gmt) + ' (' + s.peak_inclination.toFixed(2) + '\u00b0)' : 'past the range';
    const coming = c.querySelector('.coming-inclinations');
    coming.replaceChildren(el('div', 'label', 'at the coming tables\' starts'),
                           ...a.coming.map(t => {
      const e = el('span');
      e.append(el('b', '', t.table + ': '), t.inclinations[i].toFixed(2) + '\u00b0');
      return e;
    }));
  });
  while (list.children.length > a.satellites.length) list.lastChild.remove();
  if (a.unix_time - pictureShown >= 30) { pictureShown = a.unix_time; pictures(); }
}

// The pictures again every 30 s, so that their now line moves.
async function pictures() {
  for (const c of document.querySelectorAll('.satellite')) {
    try {
      const r = await fetch('/picture.svg?satellite=' + encodeURIComponent(c.dataset.name),
                            {cache: 'no-store'});
      if (!r.ok) continue;
      const img = c.querySelector('img');
      const old = img.src;
      img.src = URL.createObjectURL(await r.blob());
      const whole = document.getElementById('whole');
      if (whole.open && whole.querySelector('img').src === old) whole.querySelector('img').src = img.src;
      if (old.startsWith('blob:')) URL.revokeObjectURL(old);
    } catch (e) { /* the next round tries again */ }
  }
}

function lost() {
  document.body.classList.add('stale');
  const contact = document.getElementById('contact');
  const when = lastAnswer ? ' since ' + gmt(lastAnswer.time) : '';
  contact.textContent = 'NO CONTACT WITH THE SERVER' + when + ': the figures below are not current';
  contact.hidden = false;
}

async function ask() {
  const started = performance.now();
  const stop = new AbortController();
  const timer = setTimeout(() => stop.abort(), 2000);
  try {
    const r = await fetch('/api/now', {cache: 'no-store', signal: stop.signal});
    if (!r.ok) throw new Error('status ' + r.status);
    lastAnswer = await r.json();
    lastAnswerAt = performance.now();
    show(lastAnswer);
  } catch (e) {
    if (performance.now() - lastAnswerAt > LOST_AFTER_MS) lost();
  } finally {
    clearTimeout(timer);
  }
  setTimeout(ask, Math.max(100, 1000 - (performance.now() - started)));
}

document.getElementById('close-whole').addEventListener('click',
    () => document.getElementById('whole').close());
document.getElementById('whole').addEventListener('click', e => {
  if (e.target === e.currentTarget) e.currentTarget.close();
});
// Also while a question hangs: no answer for three seconds is said at once.
setInterval(() => { if (performance.now() - lastAnswerAt > LOST_AFTER_MS) lost(); }, 500);
ask();
)js";

// In this text ask() sets its next timer only after the last question ended, so questions never
// overlap: an answer after 300 ms waits 700 ms more, one cut off at 2000 ms waits the least, 100
// ms. The check every 500 ms runs apart from that, so silence shows at most about half a second
// late. With lastAnswerAt starting at minus infinity, a first question that fails is reported at
// once. Coming inclinations are picked by the satellite's index, so both lists must keep one
// order. A picture's old blob URL is released only after the card and an open dialog have moved to
// the new one.
std::string_view page_script() { return page_script_text; }

}  // namespace sidtrack
