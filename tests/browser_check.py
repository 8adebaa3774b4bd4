#!/usr/bin/env python3
"""sidtrack-serve's page in a real browser (headless Chromium): it loads
with no console error, no exception and no blocked or failed load; each
satellite's table and inclination are what sidtrack-schedule --at says of
the second the page shows; the countdown moves between two looks; a
screenshot at 1920x1080 and one at 1280x720 are kept in ARTIFACTS and read
back (their size, and not blank); a reference refused on reading again is
shown with its reason; with the server stopped the page says it has lost it; and on a clock moved by faketime to just before a table
starts, the page shows the new table once it has begun.

With --picture FILE it only draws the README's picture: two satellites
at 2026-12-24 11:37:40 GMT, 1280x720.

Usage: browser_check.py SERVE SCHEDULE SAT_DAT ARTIFACTS [--picture FILE]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL", what)
    return condition


# What the page shows of every satellite, with the server's second it
# shows them for.
LOOK = """(() => {
  const clock = document.getElementById('clock');
  return JSON.stringify({
    unix: clock.dataset.unix,
    contact: !document.getElementById('contact').hidden,
    contactText: document.getElementById('contact').textContent,
    cards: [...document.querySelectorAll('.satellite')].map(c => ({
      name: c.dataset.name,
      table: c.querySelector('.table').textContent,
      countdown: c.querySelector('.countdown').textContent,
      inclination: c.querySelector('.inclination').dataset.value,
      shown: c.querySelector('.inclination').textContent,
      soon: c.classList.contains('soon'),
      picture: c.querySelector('img').naturalWidth,
    })),
  });
})()"""


def look(b):
    return json.loads(b.evaluate(LOOK))


def at(folder, file, unix):
    r = subprocess.run([schedule, "--reference", file, "--at", f"@{unix}", "--format", "json"],
                       cwd=folder, capture_output=True, text=True, check=True, env=ENV)
    return json.loads(r.stdout)


def shown_and_true(b, folder, files):
    """Whether every card shows what --at says of the page's second."""
    seen = look(b)
    ok = len(seen["cards"]) == len(files)
    for card, file in zip(seen["cards"], files):
        want = at(folder, file, seen["unix"])
        ok &= check(card["name"] == want["satellite"], f"card {card['name']}: not {file}'s")
        ok &= check(card["table"] == str(want["table"]),
                    f"{card['name']} at {seen['unix']}: table {card['table']}, --at says "
                    f"{want['table']}")
        ok &= check(float(card["inclination"]) == want["inclination"],
                    f"{card['name']} at {seen['unix']}: inclination {card['inclination']}, --at "
                    f"says {want['inclination']}")
        ok &= check(card["shown"] == f"{want['inclination']:.2f}\u00b0",
                    f"{card['name']}: shows {card['shown']!r}")
    return seen


ENV = dict(os.environ, TZ="UTC", ASAN_OPTIONS="verify_asan_link_order=0")
FILLED = "document.querySelectorAll('.satellite .table').length === 2 && " \
         "[...document.querySelectorAll('.satellite .table')].every(e => e.textContent !== '--')"
work = tempfile.mkdtemp(prefix="sidtrack-browser-")
profile = tempfile.mkdtemp(prefix="sidtrack-browser-profile-")
os.makedirs(artifacts, exist_ok=True)
files = ["sat.dat", "other.dat"]
b = None
try:
    shutil.copy(sat_dat, os.path.join(work, "sat.dat"))
    with open(os.path.join(work, "other.dat"), "w") as f:
        f.write("6,1,24,0,0,0,0,1.250000,OTHER\n")

    if picture:
        env = dict(ENV, LD_PRELOAD=fake_clock.LIBRARY, FAKETIME="@2026-12-24 11:37:40")
        server = Server(serve, files, work, env=env)
        b = browser.Browser(profile)
        b.size(1280, 720)
        b.open(server.url + "/")
        b.wait_for(FILLED + " && [...document.querySelectorAll('.satellite img')]"
                            ".every(i => i.naturalWidth > 0)")
        b.screenshot(picture)
        server.stop()
        sys.exit(0)

    # --- the page, its figures, its pictures and its countdown -------------
    server = Server(serve, files, work, env=ENV)
    b = browser.Browser(profile)
    b.size(1920, 1080)
    b.open(server.url + "/")
    check(b.wait_for(FILLED) is not None, "the page shows no table")
    check(b.wait_for("[...document.querySelectorAll('.satellite img')]"
                     ".every(i => i.naturalWidth > 0)") is not None, "the pictures are not shown")
    first = shown_and_true(b, work, files)
    later = b.wait_for(f"document.getElementById('clock').dataset.unix >= {int(first['unix']) + 3}")
    check(later is not None, "the page's second does not move")
    second = shown_and_true(b, work, files)
    check(second["cards"][0]["countdown"] != first["cards"][0]["countdown"],
          f"the countdown stays at {first['cards'][0]['countdown']}")
    for size in ((1920, 1080), (1280, 720)):
        b.size(*size)
        b.wait_for("window.innerWidth === %d" % size[0])
        path = os.path.join(artifacts, f"page-{size[0]}x{size[1]}.png")
        b.screenshot(path)
        width, height, differing, colours = browser.read_png(path)
        check((width, height) == size, f"{path}: {width}x{height}")
        check(differing > width * height // 20 and colours > 16,
              f"{path}: {differing} pixels differ from the background, {colours} colours")
        # Nothing is cut at the right: the page is no wider than the screen.
        check(b.evaluate("document.documentElement.scrollWidth") <= size[0],
              f"{size}: wider than the screen")
    check(b.problems() == [], f"the page: {b.problems()}")

    # A reference refused on reading again: the page says why, and goes on
    # with the one read before.
    with open(os.path.join(work, "other.dat"), "w") as f:
        f.write("13,1,24,0,0,0,0,1.25,BROKEN\n")
    said = b.wait_for("document.querySelectorAll('.satellite .refused')[1].textContent")
    check(said is not None and "month 13 is not a month" in said, f"the refusal shown: {said!r}")
    check(look(b)["cards"][1]["name"] == "OTHER", "after a refusal: not the reference before")
    with open(os.path.join(work, "other.dat"), "w") as f:
        f.write("6,1,24,0,0,0,0,1.250000,OTHER\n")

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
    # Tables 22 and 23 of 2026-12-24: 23 begins at 11:38:09 GMT.
    env = dict(ENV, LD_PRELOAD=fake_clock.LIBRARY, FAKETIME="@2026-12-24 11:37:59")
    server = Server(serve, files, work, env=env)
    b = browser.Browser(profile)
    b.size(1280, 720)
    b.open(server.url + "/")
    check(b.wait_for(FILLED) is not None, "under faketime: no table")
    before = shown_and_true(b, work, files)
    check(before["cards"][0]["table"] == "22" and before["cards"][0]["soon"],
          f"under faketime, before the start: {before['cards'][0]}")
    check(b.wait_for("[...document.querySelectorAll('.satellite .table')]"
                     ".every(e => e.textContent === '23')", timeout=60) is not None,
          "the new table is not shown")
    after = shown_and_true(b, work, files)
    check(int(after["unix"]) >= 1798112289 and not after["cards"][0]["soon"],
          f"after the start: {after}")
    check(b.problems() == [], f"under faketime: {b.problems()}")
    server.stop()
finally:
    if b:
        b.close()
    shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(profile, ignore_errors=True)

if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("ok   the page in a browser; screenshots in " + artifacts)
