#!/usr/bin/env python3
"""sidtrack-schedule's rows through a pipe against cat passing the same
bytes through one: a year (TZ=Europe/Berlin) and the whole range, in each
row format, and a year of program track (--format=track, a line a minute,
525,600 lines). Each pair runs the program and cat one after the other, in
interleaved repetitions, and the ratio is that of their medians (wall
time from the start of the process to the end of its output, read by this
script in 1 MiB reads). A CSV year must stay within 1.5 times cat, the
whole range within 3 times, the year of program track within 2 times;
text and JSON Lines are reported only.

Usage: stream_vs_cat.py SCHEDULE SAT_DAT [PAIRS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

schedule, sat_dat = sys.argv[1:3]
pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 31
env = dict(os.environ, TZ="Europe/Berlin")
YEAR = ["--from", "2026-01-01T00:00Z", "--hours", "8760"]
RANGE = ["--from", "1992-01-01T00:00Z", "--until", "2060-01-19T03:14:08Z"]
TRACK = ["--station", "STATION", "--step", "60"]  # the station file's place, below
CASES = [  # name, span, format, limit (None: reported only), pairs
    ("a year of program track", YEAR + TRACK, "track", 2.0, pairs),
    ("a year of CSV", YEAR, "csv", 1.5, pairs),
    ("the whole range of CSV", RANGE, "csv", 3.0, max(5, pairs // 3)),
    ("a year of JSON Lines", YEAR, "json", None, pairs),
    ("the whole range of JSON Lines", RANGE, "json", None, max(5, pairs // 3)),
    ("a year of text", YEAR, "text", None, pairs),
    ("the whole range of text", RANGE, "text", None, max(5, pairs // 3)),
]


def through_pipe(command):
    """Seconds from the start of `command` to the end of its output and its
    exit, and the bytes it wrote."""
    start = time.perf_counter()
    # The reference's age over the range is said on standard error, each run.
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    size = 0
    while chunk := os.read(process.stdout.fileno(), 1 << 20):
        size += len(chunk)
    process.stdout.close()
    status = process.wait()
    if status != 0:
        sys.exit(f"{command[0]} exited with status {status}")
    return time.perf_counter() - start, size


failed = False
with tempfile.TemporaryDirectory() as folder:
    same = os.path.join(folder, "same")
    station = os.path.join(folder, "station")
    with open(station, "w") as f:
        f.write("station BERLIN 52.52 13.405 34\nsatellite TESTSAT1 19.2\n")
    for name, span, form, limit, count in CASES:
        span = [station if word == "STATION" else word for word in span]
        command = [schedule, "--reference", sat_dat, *span, "--format", form]
        with open(same, "wb") as f:
            subprocess.run(command, stdout=f, stderr=subprocess.DEVNULL, env=env, check=True)
        size = os.path.getsize(same)
        program, cat = [], []
        for _ in range(count):
            seconds, written = through_pipe(command)
            if written != size:
                sys.exit(f"{name}: {written} bytes, then {size}")
            program.append(seconds)
            cat.append(through_pipe(["cat", same])[0])
        ratio = statistics.median(program) / statistics.median(cat)
        verdict = "" if limit is None else f" (limit {limit:.1f})"
        if limit is not None and ratio > limit:
            verdict += " TOO SLOW"
            failed = True
        print(f"{name:30} {size / 1e6:7.2f} MB  sidtrack-schedule "
              f"{1000 * statistics.median(program):8.2f} ms  cat {1000 * statistics.median(cat):8.2f} ms"
              f"  ratio {ratio:.2f}{verdict}", flush=True)
sys.exit(1 if failed else 0)
