#!/usr/bin/env python3
"""sidtrack-serve's /metrics read by real clients with hostile satellite
names (bytes that are not UTF-8, a cut sequence, a surrogate, a code point
past U+10FFFF, ESC and C1 controls, quotes, backslashes, the format's own
punctuation): every scrape, before and after a reading that refuses one
reference, passes `promtool check metrics` and Python's prometheus_client
parser; each satellite's label is the name the JSON gives it, with its
values; and the picture and the rows of each satellite are found by that
name.

Usage: serve_metrics_check.py SERVE SAT_DAT
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, finish  # noqa: E402
import fake_clock  # noqa: E402
from serve_support import Server  # noqa: E402

serve, sat_dat = (os.path.abspath(a) for a in sys.argv[1:3])
promtool = shutil.which("promtool")
if not promtool:
    fake_clock.end_without("promtool", "the metrics read by Prometheus")
try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:
    fake_clock.end_without("python3-prometheus-client", "the metrics read by its parser")


# The names as the files hold them (at most 19 bytes, no white space).
NAMES = [
    b"PLAIN",
    b'Q"U\\O\\"TE',
    b"ESC\x1b[31mRED",
    b"BAD\xff\xfe",
    b"CUT\xc3",
    b"SURR\xed\xa0\x80",
    b"BEYOND\xf4\x90\x80\x80",
    b"C1\xc2\x9b2J\x7f",
    b"{x=\"y\"},#HELP",
    b"\xc3\xa9\xe5\x90\x8d\xe2\x80\xa8",
    b"OVERLONG\xc0\xaf",
]
ENV = dict(os.environ, TZ="UTC")


def scrape(server, when):
    """The samples of one scrape, each read by promtool and by the parser:
    {(family, label or None): value}."""
    status, headers, body = server.get("/metrics")
    check(status == 200, f"{when}: /metrics {status}")
    lint = subprocess.run([promtool, "check", "metrics"], input=body, capture_output=True)
    check(lint.returncode == 0, f"{when}: promtool: {lint.returncode} "
          f"{(lint.stdout + lint.stderr).decode(errors='replace')}")
    samples = {}
    try:
        text = body.decode("utf-8")
        for family in text_string_to_metric_families(text):
            for sample in family.samples:
                key = (sample.name, sample.labels.get("satellite"))
                check(key not in samples, f"{when}: {key} twice")
                samples[key] = sample.value
    except (UnicodeDecodeError, ValueError) as e:
        check(False, f"{when}: the parser: {e!r}")
    return samples


work = tempfile.mkdtemp(prefix="sidtrack-metrics-")
try:
    files = []
    for i, name in enumerate(NAMES):
        path = os.path.join(work, f"ref{i}.dat")
        with open(path, "wb") as f:
            f.write(b"6,1,24,0,0,0,0,1.25," + name + b"\n")
        files.append(f"ref{i}.dat")
    server = Server(serve, files, work, env=ENV)

    for when in ("at the start", "after a refusal"):
        status, _, body = server.get("/api/now")
        now = json.loads(body)
        shown = [s["name"] for s in now["satellites"]]
        check(shown == [n.decode("utf-8", "replace") for n in NAMES],
              f"{when}: the JSON's names {shown}")
        samples = scrape(server, when)
        for s in now["satellites"]:
            for family in ("sidtrack_inclination_amplitude_degrees",
                           "sidtrack_reference_age_seconds", "sidtrack_reference_refused",
                           "sidtrack_inclination_degrees"):
                check((family, s["name"]) in samples, f"{when}: no {family} for {s['name']!r}")
            check(samples.get(("sidtrack_reference_refused", s["name"]))
                  == (1.0 if s["refused"] else 0.0), f"{when}: {s['name']!r} refused?")
            # Found by the name the JSON gives, as the page asks.
            quoted = urllib.parse.quote(s["name"], safe="")
            status, headers, picture = server.get("/picture.svg?satellite=" + quoted)
            check(status == 200 and headers["Content-Type"] == "image/svg+xml"
                  and picture.startswith(b"<?xml"), f"{when}: the picture of {s['name']!r}: "
                  f"{status} {picture[:80]!r}")
            status, _, rows = server.get("/api/schedule?format=json&satellite=" + quoted)
            heading = json.loads(rows.splitlines()[0]) if status == 200 else {}
            check(heading.get("satellite") == s["name"] and len(rows.splitlines()) > 1,
                  f"{when}: the rows of {s['name']!r}: {status} {rows[:80]!r}")
        check(len([k for k in samples if k[0] == "sidtrack_reference_refused"]) == len(NAMES),
              f"{when}: not one sample of each satellite")
        if when == "at the start":
            mark = server.mark()
            with open(os.path.join(work, "ref3.dat"), "w") as f:
                f.write("13,1,24,0,0,0,0,1.25,BROKEN\n")
            check(server.wait_line(r"ref3\.dat: refused", 30, mark) is not None
                  and server.wait_line(r"references read again", 30, mark) is not None,
                  "ref3.dat: no refusal")
    check(server.stop(signal.SIGTERM) == 0, "SIGTERM: not status 0")
finally:
    shutil.rmtree(work, ignore_errors=True)

finish("ok   /metrics read by promtool and prometheus_client with hostile names")
