#!/usr/bin/env python3
"""sidtrack-schedule --follow as a whole program on the real clock, moved by
faketime to two seconds before a table begins: the rows due come at once,
the next one at its start and within 50 ms of it, and the output is the
batch output of the same span, byte for byte. SIGINT, SIGTERM and SIGHUP end
it by that signal after the rows due, and a reader that goes away ends it at
once, as a write to it would.

Usage: follow_check.py SCHEDULE SAT_DAT
"""
import math
import os
import select
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, failures  # noqa: E402
import fake_clock  # noqa: E402
from fake_clock import table_start  # noqa: E402
import time

schedule, sat_dat = (os.path.abspath(a) for a in sys.argv[1:3])
if not shutil.which("faketime"):
    fake_clock.end_without("faketime", "following a table start")

fake_clock.remove_stale()
LATENESS = 0.050
# The sanitised build takes faketime's library in front of its own.
env = dict(os.environ, TZ="UTC", ASAN_OPTIONS="verify_asan_link_order=0")


def lines_with_times(process, offset):
    """Each line of the output with the faked clock's reading when it came."""
    got, pending = [], b""
    while True:
        select.select([process.stdout], [], [], 10)
        chunk = os.read(process.stdout.fileno(), 65536)
        now = time.time() + offset
        if not chunk:
            return got
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            got.append((line + b"\n", now))


for k, format in ((7, "csv"), (48, "text")):
    start = table_start(k)
    span = ["--reference", sat_dat, "--from", f"@{start - 2}", "--until", f"@{start + 2}",
            "--format", format]
    batch = subprocess.run([schedule, *span], capture_output=True, env=env)
    check(batch.returncode == 0, f"batch: {batch}")
    # Whole seconds of offset keep the fraction: the clock reads start - 2
    # plus less than a second at the launch.
    offset = start - 2 - math.floor(time.time())
    process = subprocess.Popen(["faketime", "-f", f"{offset:+d}", schedule, *span, "--follow"],
                               stdout=subprocess.PIPE, env=env)
    lines = lines_with_times(process, offset)
    check(process.wait(10) == 0, f"table {k}: follow ended with {process.returncode}")
    check(b"".join(line for line, _ in lines) == batch.stdout,
          f"table {k}: the follow wrote {lines}, the batch {batch.stdout}")
    last_line, arrived = lines[-1] if lines else (b"", 0.0)
    check(all(t < start for _, t in lines[:-1]), f"table {k}: the rows due came late: {lines}")
    check(start <= arrived <= start + LATENESS,
          f"table {k}: its row came {arrived - start:+.3f} s from its start")
    print(f"table {k} ({format}): row written {1000 * (arrived - start):.1f} ms after its start")

# The signals that end a follow, after the rows already due.
for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    span = ["--reference", sat_dat, "--from", f"@{int(time.time()) - 3 * 1795}", "--format",
            "csv"]
    due = subprocess.run([schedule, *span, "--until", f"@{int(time.time()) + 1}"],
                         capture_output=True, env=env).stdout
    process = subprocess.Popen([schedule, *span, "--follow"], stdout=subprocess.PIPE, env=env)
    got = b""
    while got.count(b"\n") < due.count(b"\n"):
        chunk = os.read(process.stdout.fileno(), 65536)
        if not chunk:
            break
        got += chunk
    process.send_signal(sig)
    got += process.stdout.read()
    check(process.wait(10) == -sig, f"{sig.name}: ended with {process.returncode}")
    check(got == due, f"{sig.name}: wrote {got!r}, due were {due!r}")

# A reader that goes away between rows: ended at once by SIGPIPE.
process = subprocess.Popen([schedule, "--reference", sat_dat, "--follow"],
                           stdout=subprocess.PIPE, env=env)
process.stdout.readline()
process.stdout.close()
try:
    check(process.wait(5) == -signal.SIGPIPE, f"reader gone: ended with {process.returncode}")
except subprocess.TimeoutExpired:
    process.kill()
    check(False, "reader gone: the follow went on waiting")

print(f"follow: {len(failures)} failures")
sys.exit(1 if failures else 0)
