#!/usr/bin/env python3
"""sidtrack-schedule --watch with several references on a real terminal
under tmux: with 3 and with 12 satellites, at 80x24 and then resized to
40x10, the view shows the headline once, a line for each satellite in the
order given whose inclination and trend are what --at says of the same
second, and the coming tables below where there is room; 12 satellites at
40x10 lose the lines at the bottom. q ends it and leaves the terminal as it
was.

Usage: watch_satellites_check.py SCHEDULE
"""
import csv
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, failures  # noqa: E402
from tmux_pane import Pane, tmux  # noqa: E402
import fake_clock  # noqa: E402

schedule = os.path.abspath(sys.argv[1])
# The kernel's clock as the view should find it, synchronised: no check
# rests on the host's.
shim = os.path.abspath(sys.argv[2])
for tool in ("tmux",):
    if not shutil.which(tool):
        fake_clock.end_without(tool, "the live view of several satellites")
if not fake_clock.LIBRARY:
    fake_clock.end_without("libfaketime", "the live view of several satellites")

session = f"sidtrack-satellites-{os.getpid()}"
view = Pane(session)
pane, wait_for = view.lines, view.wait_for
HEADLINE = re.compile(r"Table (\d+)  next in (\d\d):(\d\d)  now (?:\d{4}-\d\d-\d\d )?"
                      r"(\d\d:\d\d:\d\d)(?: \+00:00)?$")
ENTRY = re.compile(r"(\S+) +(-?\d+\.\d\d) (rising|falling)")


def at(files, work, clock):
    """--at's CSV records of the satellites for 2026-12-23 at `clock` (GMT)."""
    out = subprocess.run([schedule, *files, "--at", f"2026-12-23T{clock}Z", "--format", "csv"],
                         cwd=work, capture_output=True, text=True, env={"TZ": "UTC"}).stdout
    return list(csv.DictReader(io.StringIO(out)))


def agrees(files, names, work, size, rows):
    """The frame's figures are --at's for the second it shows; the frame may
    be caught half drawn, so it is looked at again a few times."""
    last = ""
    for _ in range(10):
        lines = pane()
        head = HEADLINE.match(lines[0])
        shown = min(len(names), rows - 3)
        entries = [ENTRY.match(line) for line in lines[3:3 + shown]]
        if head and all(entries):
            records = at(files, work, head[4])
            seen = (int(head[1]), int(head[2]) * 60 + int(head[3]),
                    [(e[1], e[2]) for e in entries])
            want = (int(records[0]["table"]), int(records[0]["seconds_left"]),
                    [(r["satellite"], "%.2f" % float(r["inclination"]))
                     for r in records[:shown]])
            if seen == want:
                return lines
            last = f"{size}: the view shows {seen} at {head[4]}, --at says {want}"
        else:
            last = f"{size}: no whole frame in {lines}"
        time.sleep(0.2)
    check(False, last)
    return pane()


work = tempfile.mkdtemp()
try:
    fake_clock.remove_stale()
    for count in (3, 12):
        names = [f"GEO{k:02d}" for k in range(count)]
        files = []
        for k, name in enumerate(names):
            files.append(f"{name}.dat")
            with open(os.path.join(work, files[-1]), "w") as f:
                f.write(f"{1 + k},{10 + k},{(93 + 2 * k) % 100},{k},30,0,{k % 2},"
                        f"{0.5 + k - 8 * (k > 9):.6f},{name}")
        command = " ".join(["cd", work, "&&", "env", "TZ=UTC",
                            "ASAN_OPTIONS=verify_asan_link_order=0",
                            f"LD_PRELOAD={fake_clock.LIBRARY}:{shim}", "KERNEL_CLOCK=synchronised",
                            "FAKETIME='@2026-12-23 08:30:00'", schedule, *files, "--watch",
                            ";", "stty", "-g", ">", "after.txt", ";", "sleep", "60"])
        settings_before = os.path.join(work, "before.txt")
        tmux("new-session", "-d", "-s", session, "-x", "80", "-y", "24",
             f"stty -g > {settings_before}; {command}")
        try:
            lines = wait_for(lambda l: HEADLINE.match(l[0]) is not None and
                             (l[4 + count] if 4 + count < len(l) else "") == "Coming tables")
            lines = agrees(files, names, work, f"{count} at 80x24", 24)
            check(all(len(line) <= 80 for line in lines), f"{count} at 80x24: a line too wide")
            check([ENTRY.match(line)[1] for line in lines[3:3 + count]] == names,
                  f"{count} at 80x24: the satellites {lines[3:3 + count]}")
            check(lines[4 + count] == "Coming tables" and lines[5 + count].strip() != "",
                  f"{count} at 80x24: no coming tables below the satellites: {lines}")
            check(re.fullmatch(r"\[#*-*\]", lines[1]) is not None and len(lines[1]) == 80,
                  f"{count} at 80x24: the bar {lines[1]!r}")

            tmux("resize-window", "-t", session, "-x", "40", "-y", "10")
            lines = wait_for(lambda l: HEADLINE.match(l[0]) is not None and len(l[1]) == 40)
            lines = agrees(files, names, work, f"{count} at 40x10", 10)
            check(all(len(line) <= 40 for line in lines), f"{count} at 40x10: a line too wide")
            shown = min(count, 7)
            check([ENTRY.match(line)[1] for line in lines[3:3 + shown]] == names[:shown],
                  f"{count} at 40x10: the satellites {lines[3:3 + shown]}")
            if count == 3:
                check(lines[7] == "Coming tables", f"3 at 40x10: {lines}")
            else:
                check("Coming tables" not in lines, f"12 at 40x10: the lower parts stay: {lines}")

            tmux("send-keys", "-t", session, "q")
            after = os.path.join(work, "after.txt")
            with open(settings_before) as f:
                before = f.read()
            deadline = time.monotonic() + 10
            text = ""
            while time.monotonic() < deadline:
                if os.path.exists(after):
                    with open(after) as f:
                        text = f.read()
                    if text.count("\n") >= before.count("\n"):
                        break
                time.sleep(0.05)
            check(text == before, f"{count}: q left other stty settings: {text}")
            state = tmux("display", "-p", "-t", session,
                         "#{alternate_on} #{cursor_flag} #{wrap_flag}").strip()
            check(state == "0 1 1", f"{count}: q left the screen as {state}")
        finally:
            tmux("kill-session", "-t", session)
            for name in ("before.txt", "after.txt"):
                if os.path.exists(os.path.join(work, name)):
                    os.remove(os.path.join(work, name))
finally:
    shutil.rmtree(work)

print(f"watch of several satellites: {len(failures)} failures")
sys.exit(1 if failures else 0)
