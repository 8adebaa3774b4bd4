#!/usr/bin/env python3
"""sidtrack-schedule --follow --format=track on the real clock, moved by
faketime to 12 seconds before a table begins, with --lead 10: the lines of
the table in force come at once, those of the next table (its 1795 seconds
at the step, from its start) once the clock reads 10 seconds before it
begins and before it begins, and every figure is the model's (computed
apart, pointing_model.py).

Usage: track_follow_check.py SCHEDULE
"""
import math
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, failures  # noqa: E402
import fake_clock  # noqa: E402
from pointing_model import UNIX_AT_1992, model  # noqa: E402

schedule = os.path.abspath(sys.argv[1])
if not shutil.which("faketime"):
    fake_clock.end_without("faketime", "a program track followed")
fake_clock.remove_stale()


SATELLITE = ("ROT", (1, 1, 26, 0, 0, 0, 0), 9.0, 19.2)
STATION = ("BERLIN", 52.52, 13.405, 34.0)
STEP, LEAD = 300, 10
# Table 7 of the sidereal day that begins in 2026-12-22, in system seconds.
start = fake_clock.table_start(7) - UNIX_AT_1992
env = dict(os.environ, TZ="UTC", ASAN_OPTIONS="verify_asan_link_order=0")

with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "rot.dat"), "w") as f:
        f.write("1,1,26,0,0,0,0,9.000000,ROT")
    with open(os.path.join(folder, "station"), "w") as f:
        f.write("station BERLIN 52.52 13.405 34\nsatellite ROT 19.2\n")
    unix = start + UNIX_AT_1992
    offset = unix - 12 - math.floor(time.time())
    process = subprocess.Popen(
        ["faketime", "-f", f"{offset:+d}", schedule, "--follow", "--format", "track", "--station",
         "station", "--step", str(STEP), "--lead", str(LEAD), "--from", f"@{unix - 12}", "--until",
         f"@{unix + 5}", "rot.dat"],
        cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    got, pending = [], b""
    while True:
        select.select([process.stdout], [], [], 60)
        chunk = os.read(process.stdout.fileno(), 65536)
        now = time.time() + offset - UNIX_AT_1992  # the faked clock, in system seconds
        if not chunk:
            break
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            got.append((line.decode(), now))
    check(process.wait(60) == 0, f"the follow ended with {process.returncode}")

    lines = [(line, t) for line, t in got if not line.startswith("#")]
    check(len(got) - len(lines) == 5, f"heading: {got[:6]}")
    before = list(range(start - 1795, start, STEP))
    table = list(range(start, start + 1795, STEP))
    check(len(lines) == len(before) + len(table), f"{len(lines)} lines for {before} and {table}")
    for (line, arrived), t in zip(lines, before + table):
        date, az, el = line.split(" ")
        want = model(SATELLITE, STATION, t)
        check(abs(float(date) - (2440587.5 + (t + UNIX_AT_1992) / 86400)) <= 1e-8, f"{line} at {t}")
        check(abs(float(az) - want[0]) <= 0.5e-4 + 1e-7 and abs(float(el) - want[1]) <= 0.5e-4 + 1e-7,
              f"{line}: not the model's {want} at {t}")
        if t < start:
            check(arrived < start - LEAD, f"{line}: the table in force came at {arrived - start:+.2f}")
        else:
            check(start - LEAD <= arrived < start,
                  f"{line}: the next table's line came {arrived - start:+.2f} s from its start")

print(f"track follow: {len(failures)} failures")
sys.exit(1 if failures else 0)
