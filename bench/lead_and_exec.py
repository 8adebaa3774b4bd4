#!/usr/bin/env python3
"""How late --follow --lead writes a row after its moment (its table's start
less the lead), and how long after that moment the command of --exec
starts.

For each of N consecutive tables, faketime's library puts the clock a
second before the row's moment (an offset of whole seconds, so the fraction
is the real one); the row's arrival is read on the faked clock, and the
command's start is the faked clock that `date +%s.%N`, its first word,
reads (so it counts /bin/sh's start and date's too; the floor beside it is
the same command spawned by this script). p50, p99 and max over the
tables, for each.

Usage: lead_and_exec.py SCHEDULE SAT_DAT [N [LEAD]]
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import fake_clock  # noqa: E402
from lateness import offset_to, percentiles, rows_as_they_come, table_start  # noqa: E402

schedule, sat_dat = sys.argv[1:3]
tables = int(sys.argv[3]) if len(sys.argv) > 3 else 24
lead = int(sys.argv[4]) if len(sys.argv) > 4 else 30
if fake_clock.LIBRARY is None:
    sys.exit("faketime's library is not installed")


late, delay = [], []
with tempfile.TemporaryDirectory() as work:
    record = os.path.join(work, "record")
    for k in range(tables):
        start = table_start(k)
        moment = start - lead
        offset = offset_to(moment)
        env = dict(os.environ, TZ="UTC", LD_PRELOAD=fake_clock.LIBRARY, FAKETIME=f"{offset:+d}",
                   ASAN_OPTIONS="verify_asan_link_order=0", RECORD=record)
        if os.path.exists(record):
            os.unlink(record)
        process = subprocess.Popen(
            [schedule, "--reference", sat_dat, "--from", f"@{moment - 1}", "--until",
             f"@{start + 1}", "--format", "csv", "--follow", "--lead", str(lead), "--exec",
             'date +%s.%N >>"$RECORD"'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=env)
        seen, arrived = rows_as_they_come(process, 3, offset)
        process.stdout.read()
        if process.wait() != 0 or seen.count(b"\n") != 3:
            sys.exit(f"table {k}: status {process.returncode}, output {seen!r}")
        with open(record) as f:
            began = [float(line) for line in f]
        late.append(arrived - moment)
        delay.append(began[-1] - moment)

# The floor: /bin/sh -c 'date +%s.%N' started from here, from its spawn to
# the reading of its date.
floor = []
for _ in range(tables):
    before = time.time()
    out = subprocess.run(["/bin/sh", "-c", "date +%s.%N"], capture_output=True, text=True).stdout
    floor.append(float(out) - before)

print(f"a row {lead} s ahead, after its moment, over {tables} tables: {percentiles(late)}")
print(f"the command's start after the row's moment, over {tables} tables: {percentiles(delay)}")
print(f"the floor, /bin/sh -c date spawned by python: {percentiles(floor)}")
sys.exit(0 if min(late) >= 0 and min(delay) >= 0 else 1)
