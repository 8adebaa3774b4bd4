#!/usr/bin/env python3
"""sidtrack-serve's page in a real browser (headless Chromium): it loads
with no console error, no exception and no blocked or failed load; the
table in force, its countdown and the coming tables' starts, once at the
top, and each satellite's inclination are what sidtrack-schedule --at
says of the second the page shows; the countdown moves between two looks;
an old reference is marked on its card in the words sidtrack-schedule
warns with, and a recent one is not; every time on the page names its
zone; at 1920x1080, 1280x720 and 800x600 no two of the page's boxes
overlap (their bounding rectangles), none holds more than it shows, and
every card can be scrolled whole into view; a picture opens whole, at
its own size, on a click; a screenshot at each size is kept in ARTIFACTS
and read back (its size, and not blank); a reference refused on reading
again is shown with its reason; with the server stopped the page says it
has lost it; and on a clock moved by faketime to just before a table
starts, the page shows the new table once it has begun.

With --picture FILE it only draws the README's picture: two satellites
at 2026-12-24 11:37:40 GMT, 1280x720.

Usage: browser_check.py SERVE SCHEDULE SAT_DAT ARTIFACTS [--picture FILE]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, finish  # noqa: E402
import browser  # noqa: E402
import fake_clock  # noqa: E402
from serve_support import Server  # noqa: E402

serve, schedule, sat_dat, artifacts = (os.path.abspath(a) for a in sys.argv[1:5])
picture = os.path.abspath(sys.argv[6]) if sys.argv[5:6] == ["--picture"] else None
if not browser.program():
    fake_clock.end_without("chromium-headless-shell", "the page in a browser")
if not fake_clock.LIBRARY:
    fake_clock.end_without("libfaketime", "the page across a table start")
fake_clock.remove_stale()


# What the page shows: the table at the top and every satellite's card,
# with the server's second it shows them for.
LOOK = """(() => {
  const clock = document.getElementById('clock');
  const text = sel => { const e = document.querySelector(sel); return e ? e.textContent : null; };
  return JSON.stringify({
    unix: clock.dataset.unix,
    contact: !document.getElementById('contact').hidden,
    contactText: document.getElementById('contact').textContent,
    table: text('#table'),
    countdown: text('#countdown'),
    soon: document.getElementById('tables').classList.contains('soon'),
    coming: [...document.querySelectorAll('#coming li')].map(e => e.textContent),
    cards: [...document.querySelectorAll('.satellite')].map(c => ({
      name: c.dataset.name,
      inclination: c.querySelector('.inclination').dataset.value,
      shown: c.querySelector('.inclination').textContent,
      doubt: c.querySelector('.doubt').hidden ? null : c.querySelector('.doubt').textContent,
      doubtSeen: c.querySelector('.doubt').getBoundingClientRect().height > 0,
      picture: c.querySelector('img').naturalWidth,
    })),
  });
})()"""

# Every pair of the page's boxes that overlap (neither inside the other),
# every box whose text runs past it, and every card that cannot be
# scrolled whole into view (or, taller than the window, its top).
LAYOUT = """(() => {
  const found = [];
  const seen = e => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
  const where = e => (e.closest('.satellite') ? e.closest('.satellite').dataset.name + ' ' : '') +
      e.className + ' ' + JSON.stringify(e.textContent.slice(0, 40));
  const boxes = [...document.querySelectorAll('.box, .satellite, #tables, h1, footer')].filter(seen);
  for (let i = 0; i < boxes.length; ++i) {
    const a = boxes[i], ra = a.getBoundingClientRect();
    if (a.scrollWidth > a.clientWidth + 1 || a.scrollHeight > a.clientHeight + 1)
      found.push('runs past its box: ' + where(a));
    if (ra.left < -0.5 || ra.right > document.documentElement.clientWidth + 0.5)
      found.push('past the window\\'s sides: ' + where(a));
    const card = a.parentElement && a.parentElement.closest('.satellite');
    if (card) {
      const rc = card.getBoundingClientRect();
      if (ra.left < rc.left - 0.5 || ra.right > rc.right + 0.5 || ra.top < rc.top - 0.5 ||
          ra.bottom > rc.bottom + 0.5)
        found.push('past its card: ' + where(a));
    }
    for (let j = i + 1; j < boxes.length; ++j) {
      const b = boxes[j];
      if (a.contains(b) || b.contains(a)) continue;
      const rb = b.getBoundingClientRect();
      const w = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
      const h = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
      if (w > 0.5 && h > 0.5) found.push('overlap: ' + where(a) + ' and ' + where(b));
    }
  }
  // Reached as a person reaches it: the page itself scrolls.
  for (const e of [document.documentElement, document.body]) {
    const o = getComputedStyle(e);
    if (/hidden|clip/.test(o.overflowY + ' ' + o.overflowX))
      found.push('does not scroll: ' + e.tagName + ' ' + o.overflowX + ' ' + o.overflowY);
  }
  for (const c of document.querySelectorAll('.satellite')) {
    c.scrollIntoView({block: 'start'});
    const r = c.getBoundingClientRect();
    const whole = r.height <= innerHeight;
    if (Math.abs(r.top) > 1 && !(whole && r.bottom <= innerHeight + 0.5))
      found.push('cannot be scrolled into view: ' + c.dataset.name + ' at ' + r.top);
    if (whole && (r.top < -0.5 || r.bottom > innerHeight + 0.5))
      found.push('not whole in view: ' + c.dataset.name);
  }
  scrollTo(0, 0);
  return found;
})()"""

# Every time of day in the page's text, and what follows it: each names
# its zone.
TIMES = r"""(() => [...document.body.innerText.matchAll(
    /(?<![\d:])\d\d:\d\d:\d\d(?![\d:]).{0,10}/g)].map(m => m[0]))()"""
ZONE_NAMED = re.compile(r"^\d\d:\d\d:\d\d( GMT| UTC(?:[+-]\d\d:\d\d)?(?![+\d]))")


def look(b):
    return json.loads(b.evaluate(LOOK))


def at(folder, file, unix):
    """--at's figures of the second, and the doubt it warns of (or None)."""
    r = subprocess.run([schedule, "--reference", file, "--at", f"@{unix}", "--format", "json"],
                       cwd=folder, capture_output=True, text=True, check=True, env=ENV)
    doubt = [line[len("sidtrack-schedule: "):] for line in r.stderr.splitlines()
             if "'s reference is " in line]
    return json.loads(r.stdout), (doubt[0] if doubt else None)


def duration(seconds):
    h, m, s = seconds // 3600, seconds // 60 % 60, seconds % 60
    return f"{h}:{m:02}:{s:02}" if h else f"{m}:{s:02}"


def shown_and_true(b, folder, files):
    """Whether the page shows what --at says of its second."""
    seen = look(b)
    ok = check(len(seen["cards"]) == len(files), f"{len(seen['cards'])} cards")
    for card, file in zip(seen["cards"], files):
        want, doubt = at(folder, file, seen["unix"])
        ok &= check(card["name"] == want["satellite"], f"card {card['name']}: not {file}'s")
        ok &= check(seen["table"] == str(want["table"]),
                    f"at {seen['unix']}: table {seen['table']}, --at says {want['table']}")
        ok &= check(seen["countdown"] == duration(want["seconds_left"]),
                    f"at {seen['unix']}: countdown {seen['countdown']}, --at says "
                    f"{want['seconds_left']} s")
        ok &= check(bool(seen["coming"]) and seen["coming"][0].startswith(
            f"{want['table'] + 1 if want['table'] < 47 else 0} at {want['table_end_gmt'][11:19]}"
            " GMT, in "), f"the coming tables {seen['coming'][:1]}, --at ends at "
            f"{want['table_end_gmt']}")
        ok &= check(float(card["inclination"]) == want["inclination"],
                    f"{card['name']} at {seen['unix']}: inclination {card['inclination']}, --at "
                    f"says {want['inclination']}")
        ok &= check(card["shown"] == f"{want['inclination']:.2f}\u00b0",
                    f"{card['name']}: shows {card['shown']!r}")
        ok &= check(card["doubt"] == doubt and (doubt is None or card["doubtSeen"]),
                    f"{card['name']}: the doubt {card['doubt']!r}, sidtrack-schedule says "
                    f"{doubt!r}")
    return seen


def recent_reference():
    """A reference of ten days ago, of which no doubt is said."""
    t = time.gmtime(time.time() - 10 * 86400)
    return f"{t.tm_mon},{t.tm_mday},{t.tm_year % 100},3,4,5,0,1.5,RECENT\n"


ENV = dict(os.environ, TZ="CET-1CEST,M3.5.0,M10.5.0/3", ASAN_OPTIONS="verify_asan_link_order=0")


def filled(count):
    return (f"document.querySelectorAll('.satellite').length === {count} && "
            "document.getElementById('table').textContent !== '--' && "
            "[...document.querySelectorAll('.satellite .inclination')]"
            ".every(e => e.textContent !== '--')")


PICTURES = ("[...document.querySelectorAll('.satellite img')]"
            ".every(i => i.complete && i.naturalWidth > 0)")
work = tempfile.mkdtemp(prefix="sidtrack-browser-")
profile = tempfile.mkdtemp(prefix="sidtrack-browser-profile-")
os.makedirs(artifacts, exist_ok=True)
files = ["sat.dat", "other.dat", "recent.dat"]
b = None
try:
    shutil.copy(sat_dat, os.path.join(work, "sat.dat"))
    with open(os.path.join(work, "other.dat"), "w") as f:
        f.write("6,1,24,0,0,0,0,1.250000,OTHER\n")
    with open(os.path.join(work, "recent.dat"), "w") as f:
        f.write(recent_reference())

    if picture:
        # faketime reads its time as a local one: 11:37:40 GMT.
        env = dict(ENV, LD_PRELOAD=fake_clock.LIBRARY, FAKETIME="@2026-12-24 12:37:40")
        server = Server(serve, files[:2], work, env=env)
        b = browser.Browser(profile)
        b.size(1280, 720)
        b.open(server.url + "/")
        b.wait_for(filled(2) + " && " + PICTURES)
        b.screenshot(picture)
        server.stop()
        sys.exit(0)

    # --- the page, its figures, its pictures and its countdown -------------
    server = Server(serve, files, work, env=ENV)
    b = browser.Browser(profile)
    b.size(1920, 1080)
    b.open(server.url + "/")
    check(b.wait_for(filled(3)) is not None, "the page shows no table")
    check(b.wait_for(PICTURES) is not None, "the pictures are not shown")
    first = shown_and_true(b, work, files)
    check([c["doubt"] is not None for c in first["cards"]] == [True, True, False],
          f"the doubts: {[c['doubt'] for c in first['cards']]}")
    later = b.wait_for(f"document.getElementById('clock').dataset.unix >= {int(first['unix']) + 3}")
    check(later is not None, "the page's second does not move")
    second = shown_and_true(b, work, files)
    check(second["countdown"] != first["countdown"], f"the countdown stays at {first['countdown']}")
    times = b.evaluate(TIMES)
    check(len(times) >= 10 and all(ZONE_NAMED.match(t) for t in times),
          f"times that name no zone: {[t for t in times if not ZONE_NAMED.match(t)]} of {times}")

    for size in ((1920, 1080), (1280, 720), (800, 600)):
        b.size(*size)
        b.wait_for("window.innerWidth === %d" % size[0])
        problems = b.evaluate(LAYOUT)
        check(problems == [], f"{size[0]}x{size[1]}: {problems}")
        path = os.path.join(artifacts, f"page-{size[0]}x{size[1]}.png")
        b.screenshot(path)
        width, height, differing, colours = browser.read_png(path)
        check((width, height) == size, f"{path}: {width}x{height}")
        check(differing > width * height // 20 and colours > 16,
              f"{path}: {differing} pixels differ from the background, {colours} colours")
        # Nothing is cut at the right: the page is no wider than the screen.
        check(b.evaluate("document.documentElement.scrollWidth") <= size[0],
              f"{size}: wider than the screen")
        # A picture opens whole, at its own size, on a click (scrolled in
        # its frame where the window is smaller); closed again.
        b.evaluate("document.querySelector('.satellite .picture').click()")
        whole = b.wait_for("""(() => {
            const d = document.getElementById('whole'), i = d.querySelector('img');
            return d.open && i.complete && i.naturalWidth > 0 && JSON.stringify({
                natural: i.naturalWidth, drawn: i.getBoundingClientRect().width,
                scrolls: d.scrollWidth > d.clientWidth, fits: d.clientWidth >= i.naturalWidth}); })()""")
        whole = json.loads(whole) if whole else {}
        check(whole.get("drawn") == whole.get("natural") and whole.get("natural", 0) > 0
              and (whole.get("fits") or whole.get("scrolls")),
              f"{size}: the picture opened: {whole}")
        b.evaluate("document.getElementById('close-whole').click()")
        check(b.wait_for("!document.getElementById('whole').open") is not None,
              f"{size}: the picture does not close")
    check(b.problems() == [], f"the page: {b.problems()}")

    # A reference refused on reading again: the page says why, and goes on
    # with the one read before.
    with open(os.path.join(work, "other.dat"), "w") as f:
        f.write("13,1,24,0,0,0,0,1.25,BROKEN\n")
    said = b.wait_for("document.querySelectorAll('.satellite .refused')[1].textContent")
    check(said is not None and "month 13 is not a month" in said, f"the refusal shown: {said!r}")
    check(look(b)["cards"][1]["name"] == "OTHER", "after a refusal: not the reference before")
    problems = b.evaluate(LAYOUT)
    check(problems == [], f"800x600 with a refusal: {problems}")
    with open(os.path.join(work, "other.dat"), "w") as f:
        f.write("6,1,24,0,0,0,0,1.250000,OTHER\n")

    # --- with a station: each card's pointing, below the horizon flagged ---
    with open(os.path.join(work, "station.txt"), "w") as f:
        f.write("station BERLIN 52.52 13.405 34\nsatellite TESTSAT1 19.2\nsatellite OTHER 100W\n")
    pointed = Server(serve, ["--station=station.txt", *files[:2]], work, env=ENV)
    b.open(pointed.url + "/")
    check(b.wait_for(filled(2)) is not None, "with a station: the page shows no table")
    shown = json.loads(b.evaluate("""JSON.stringify([...document.querySelectorAll('.satellite')]
        .map(c => { const p = c.querySelector('.pointing');
                    return {name: c.dataset.name, text: p.textContent, seen: !p.parentElement.hidden,
                            below: p.classList.contains('below'), unix: document.getElementById('clock').dataset.unix}; }))"""))
    _, _, body = pointed.get(f"/api/at?t=@{shown[0]['unix']}")
    served = {s["name"]: s["pointing"] for s in json.loads(body, parse_float=str)["satellites"]}
    for card in shown:
        p = served.get(card["name"], {})
        want = (f"azimuth {p.get('azimuth')}\u00b0, elevation {p.get('elevation')}\u00b0" +
                (" \u2014 BELOW THE HORIZON" if p.get("below_horizon") else ""))
        check(card["seen"] and card["text"] == want and card["below"] == p.get("below_horizon"),
              f"{card['name']}: the pointing shown {card['text']!r}, served {want!r}")
    check([c["below"] for c in shown] == [False, True], f"below the horizon: {shown}")
    b.size(800, 600)
    b.wait_for("window.innerWidth === 800")
    problems = b.evaluate(LAYOUT)
    check(problems == [], f"800x600 with a station: {problems}")
    b.screenshot(os.path.join(artifacts, "page-station-800x600.png"))
    check(pointed.stop() == 0, "the server with a station did not end with status 0")
    b.open(server.url + "/")
    check(b.wait_for(filled(3)) is not None, "the page shows no table again")

    # --- the server lost under the open page -------------------------------
    stopped = time.monotonic()
    check(server.stop() == 0, "the server did not end with status 0")
    lost = b.wait_for("!document.getElementById('contact').hidden && "
                      "document.body.classList.contains('stale')", timeout=30)
    took = time.monotonic() - stopped
    check(lost is not None, "the page does not say it has lost the server")
    print(f"the page said it had lost the server {took:.1f} s after it stopped")
    seen = look(b)
    check("NO CONTACT WITH THE SERVER" in seen["contactText"], f"says {seen['contactText']!r}")
    b.close()
    b = None
    shutil.rmtree(profile, ignore_errors=True)
    profile = tempfile.mkdtemp(prefix="sidtrack-browser-profile-")

    # --- across a table start on a clock moved by faketime -----------------
    # Tables 22 and 23 of 2026-12-24: 23 begins at 11:38:09 GMT. faketime
    # reads its time as a local one, an hour past GMT here.
    env = dict(ENV, LD_PRELOAD=fake_clock.LIBRARY, FAKETIME="@2026-12-24 12:37:59")
    server = Server(serve, files[:2], work, env=env)
    b = browser.Browser(profile)
    b.size(1280, 720)
    b.open(server.url + "/")
    check(b.wait_for(filled(2)) is not None, "under faketime: no table")
    before = shown_and_true(b, work, files[:2])
    check(before["table"] == "22" and before["soon"],
          f"under faketime, before the start: {before['table']} {before['soon']}")
    check(b.wait_for("document.getElementById('table').textContent === '23'", timeout=60)
          is not None, "the new table is not shown")
    after = shown_and_true(b, work, files[:2])
    check(int(after["unix"]) >= 1798112289 and not after["soon"],
          f"after the start: {after}")
    check(b.problems() == [], f"under faketime: {b.problems()}")
    server.stop()
finally:
    if b:
        b.close()
    shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(profile, ignore_errors=True)

finish("ok   the page in a browser; screenshots in " + artifacts)
