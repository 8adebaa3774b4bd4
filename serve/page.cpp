// The page, whole in itself: its HTML, its style sheet and its script, and
// nothing from outside (no font, no library). The script takes every
// figure and the time from the server's answers, once a second, and says
// so when none has come for three seconds instead of showing old figures
// as current.
#include "serve/serve.hpp"

namespace sidtrack {

std::string_view page_html() {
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
  <div id="clock" data-unix="">--:--:-- GMT</div>
  <div id="local">&nbsp;</div>
  <div id="clock-state">&nbsp;</div>
</header>
<div id="contact" class="contact" hidden>NO CONTACT WITH THE SERVER: the figures below are not current</div>
<div id="range" class="contact" hidden>The clock is outside the range that system times count exactly</div>
<main>
  <div id="satellites"></div>
  <section id="coming-panel">
    <h2>Coming tables</h2>
    <table id="coming"><thead><tr id="coming-head"><th>table</th><th>starts (GMT)</th><th>in</th></tr></thead><tbody></tbody></table>
  </section>
</main>
<footer>Figures from the server, updated every second.</footer>
</body>
</html>
)html";
}

std::string_view page_css() {
  return R"css(:root {
  color-scheme: dark;
  --bg: #0b0f14; --panel: #131a22; --line: #263241; --text: #d8e1ea;
  --dim: #7d8a98; --accent: #5fb3f0; --soon: #f0b429; --bad: #f25f5c; --good: #5ad17a;
}
* { box-sizing: border-box; }
html, body { margin: 0; background: var(--bg); color: var(--text);
  font-family: "DejaVu Sans", "Liberation Sans", sans-serif; }
body { padding: 1.2vw 1.6vw; font-size: clamp(14px, 1.05vw, 22px); }
header { display: flex; align-items: baseline; gap: 2em; border-bottom: 1px solid var(--line);
  padding-bottom: .4em; }
h1 { margin: 0; font-size: 1.4em; letter-spacing: .08em; color: var(--accent); }
h2 { margin: 0 0 .4em 0; font-size: 1em; color: var(--dim); font-weight: normal;
  text-transform: uppercase; letter-spacing: .1em; }
#clock { font-size: 2em; font-variant-numeric: tabular-nums; }
#local, #clock-state { color: var(--dim); }
#clock-state.bad { color: var(--bad); }
.contact { margin: .6em 0; padding: .6em 1em; background: var(--bad); color: #000;
  font-weight: bold; font-size: 1.3em; }
main { display: grid; grid-template-columns: 3fr 1fr; gap: 1.2em; margin-top: 1em; }
#satellites { display: flex; flex-direction: column; gap: 1em; }
.satellite { background: var(--panel); border: 2px solid var(--line); border-radius: 6px;
  padding: .8em 1em; display: grid; grid-template-columns: minmax(0, 1.2fr) minmax(0, 1fr);
  gap: 1.2em; align-items: center; }
.satellite.soon { border-color: var(--soon); }
.satellite.soon .countdown { color: var(--soon); }
.satellite .name { font-size: 1.3em; font-weight: bold; }
.satellite .refused { color: var(--bad); margin: .3em 0; }
.figures { display: grid; grid-template-columns: repeat(4, auto); gap: .6em 1.4em;
  margin: .6em 0; justify-content: start; }
.figure .label { color: var(--dim); font-size: .8em; text-transform: uppercase; }
.figure .value { font-size: 2.4em; font-variant-numeric: tabular-nums; }
.bar { height: .6em; background: var(--line); border-radius: 3px; overflow: hidden; }
.bar div { height: 100%; width: 0; background: var(--accent); }
.satellite.soon .bar div { background: var(--soon); }
.facts { display: flex; gap: 2em; color: var(--dim); margin-top: .5em; flex-wrap: wrap; }
.facts b { color: var(--text); font-weight: normal; }
/* The picture is drawn on white; turned dark here, its hues kept. */
.picture { background: #fff; border-radius: 4px; filter: invert(.88) hue-rotate(180deg); }
.picture img { display: block; width: 100%; height: auto; max-height: 34vh; object-fit: contain; }
#coming-panel { background: var(--panel); border: 1px solid var(--line); border-radius: 6px;
  padding: .8em 1em; align-self: start; }
#coming { width: 100%; border-collapse: collapse; font-variant-numeric: tabular-nums; }
#coming th { text-align: left; color: var(--dim); font-weight: normal; font-size: .85em; }
#coming td, #coming th { padding: .2em .4em; border-bottom: 1px solid var(--line); }
footer { margin-top: 1em; color: var(--dim); font-size: .8em; }
body.stale main, body.stale #clock { opacity: .35; }
@media (max-width: 1400px) {
  body { font-size: 14px; }
  main { grid-template-columns: minmax(0, 1fr) auto; }
  .figure .value { font-size: 2em; }
  .facts { gap: .3em 1.2em; }
}
)css";
}

std::string_view page_script() {
  return R"js('use strict';
// Every figure and the time come from the server's answers; the page's own
// clock only paces the questions and tells how long ago the last answer came.
const LOST_AFTER_MS = 3000;
let lastAnswer = null;
let lastAnswerAt = -Infinity;   // performance.now() of the last answer
let pictureShown = 0;           // the server's second of the picture shown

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
function gmt(text) { return text.replace('T', ' ').replace('Z', ''); }

function card(name) {
  const c = el('section', 'satellite');
  c.dataset.name = name;
  const readout = el('div', 'readout');
  readout.append(el('div', 'name', name), el('div', 'refused'));
  const figures = el('div', 'figures');
  for (const [cls, label] of [['table', 'track table'], ['countdown', 'next table in'],
                              ['inclination', 'inclination'], ['direction', 'going']]) {
    const f = el('div', 'figure');
    f.append(el('div', 'label', label), el('div', 'value ' + cls, '--'));
    figures.append(f);
  }
  const bar = el('div', 'bar');
  bar.append(el('div'));
  const facts = el('div', 'facts');
  for (const [cls, label] of [['node', 'next node '], ['peak', 'next peak '], ['age', 'reference ']]) {
    const f = el('span', '', label);
    f.append(el('b', cls, '--'));
    facts.append(f);
  }
  const picture = el('div', 'picture');
  picture.append(el('img'));
  picture.querySelector('img').alt = 'the inclination of ' + name + ' over the day';
  readout.append(figures, bar, facts);
  c.append(readout, picture);
  return c;
}

function show(a) {
  document.body.classList.remove('stale');
  document.getElementById('contact').hidden = true;
  const clock = document.getElementById('clock');
  clock.textContent = gmt(a.time) + ' GMT';
  clock.dataset.unix = a.unix_time;
  const first = a.satellites.find(s => s.at);
  document.getElementById('local').textContent = first ? 'local ' + gmt(first.at.at_local) : '';
  const state = document.getElementById('clock-state');
  state.textContent = !a.clock.known ? 'clock state unknown (the kernel does not say)'
      : a.clock.synchronised
      ? 'clock synchronised, maximum error ' + a.clock.max_error_seconds + ' s'
      : 'CLOCK NOT SYNCHRONISED (maximum error ' + a.clock.max_error_seconds + ' s)';
  state.classList.toggle('bad', a.clock.known && !a.clock.synchronised);
  document.getElementById('range').hidden = a.in_range;

  const list = document.getElementById('satellites');
  for (const s of a.satellites) {
    let c = [...list.children].find(x => x.dataset.name === s.name);
    if (!c) { c = card(s.name); list.append(c); }
    c.querySelector('.refused').textContent = s.refused ? 'reference refused on reading again: ' +
        s.refused + ' (the one read before is shown)' : '';
    c.querySelector('.age').textContent = age(s.reference_age_seconds) + ' old';
    if (!s.at) continue;
    c.classList.toggle('soon', s.soon);
    c.querySelector('.table').textContent = s.at.table;
    c.querySelector('.countdown').textContent = duration(s.at.seconds_left);
    c.querySelector('.inclination').textContent = s.at.inclination.toFixed(2) + '\u00b0';
    c.querySelector('.inclination').dataset.value = s.at.inclination;
    c.querySelector('.direction').textContent = s.rising ? 'rising' : 'falling';
    const length = Date.parse(s.at.table_end_gmt) / 1000 - Date.parse(s.at.table_start_gmt) / 1000;
    c.querySelector('.bar div').style.width =
        (100 * (length - s.at.seconds_left) / length).toFixed(2) + '%';
    c.querySelector('.node').textContent = gmt(s.next_node_gmt);
    c.querySelector('.peak').textContent = s.next_peak_gmt
        ? gmt(s.next_peak_gmt) + ' (' + s.peak_inclination.toFixed(2) + '\u00b0)' : 'past the range';
  }
  const head = document.getElementById('coming-head');
  while (head.children.length > 3) head.lastChild.remove();
  for (const s of a.satellites) head.append(el('th', '', s.name));
  const body = document.querySelector('#coming tbody');
  body.replaceChildren(...a.coming.map(t => {
    const row = el('tr');
    row.append(el('td', '', t.table), el('td', '', gmt(t.start_gmt).slice(11)),
               el('td', '', duration(t.start_unix_time - a.unix_time)));
    for (const i of t.inclinations) row.append(el('td', '', i.toFixed(2)));
    return row;
  }));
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
      if (old.startsWith('blob:')) URL.revokeObjectURL(old);
    } catch (e) { /* the next round tries again */ }
  }
}

function lost() {
  document.body.classList.add('stale');
  const contact = document.getElementById('contact');
  const when = lastAnswer ? ' since ' + gmt(lastAnswer.time) + ' GMT' : '';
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

// Also while a question hangs: no answer for three seconds is said at once.
setInterval(() => { if (performance.now() - lastAnswerAt > LOST_AFTER_MS) lost(); }, 500);
ask();
)js";
}

}  // namespace sidtrack
