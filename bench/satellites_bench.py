#!/usr/bin/env python3
"""sidtrack-schedule's CSV for several satellites beside one satellite's:
a day for 1 and for 50 satellites, the whole range for 1 and for 10. For
each, the records written, the time (the best of a few runs: wall and
CPU), the records per second and the peak memory (the program's maximum
resident set, as GNU time reports it). Fails where memory is not constant: where a run's peak
passes the one-satellite day's by more than 1 MiB.

Usage: satellites_bench.py SCHEDULE [RUNS]
Needs GNU time (Debian's package time) as /usr/bin/time.
"""
import os
import subprocess
import sys
import tempfile
import time

schedule = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
DAY = ["--from", "2026-12-23T00:00:00Z", "--hours", "24"]
RANGE = ["--from", "1992-01-01T00:00:00Z", "--until", "2060-01-19T03:14:08Z"]


def measure(args, folder):
    """The best wall seconds (with GNU time's start, about a millisecond) and
    CPU seconds (to 10 ms) of `runs` runs, and the largest peak
    resident set in KiB, of the program with its output to /dev/null. GNU
    time measures it: a child of this script would count the script's own
    memory, which it shares until it starts the program."""
    best_wall = best_cpu = float("inf")
    peak = 0
    report = os.path.join(folder, "time.txt")
    for _ in range(runs):
        with open(os.devnull, "wb") as null:
            start = time.monotonic()
            status = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%e %U %S %M", schedule,
                                     *args], cwd=folder, stdout=null, stderr=subprocess.DEVNULL,
                                    env={"TZ": "Europe/Berlin"}).returncode
            elapsed = time.monotonic() - start
        if status != 0:
            sys.exit(f"{args}: status {status}")
        with open(report) as f:
            _, user, system, resident = f.read().split()
        best_wall = min(best_wall, elapsed)
        best_cpu = min(best_cpu, float(user) + float(system))
        peak = max(peak, int(resident))
    return best_wall, best_cpu, peak


def tables(span, folder):
    """The tables of the span: the lines of one satellite's CSV but its header."""
    with subprocess.Popen([schedule, "sat0.dat", *span, "--format", "csv"], cwd=folder,
                          stdout=subprocess.PIPE, env={"TZ": "Europe/Berlin"}) as process:
        lines = sum(chunk.count(b"\n") for chunk in iter(lambda: process.stdout.read(1 << 20), b""))
    return lines - 1


with tempfile.TemporaryDirectory() as folder:
    for k in range(50):
        with open(os.path.join(folder, f"sat{k}.dat"), "w") as f:
            f.write(f"{1 + k % 12},{1 + k % 28},{(92 + k) % 100},{k % 24},{k % 60},{k % 60},"
                    f"{k % 2},{0.1 + k * 0.15:.6f},GEO{k:02d}")
    failed = False
    least_peak = None
    print("%-26s %10s %9s %9s %14s %10s" % ("run", "records", "wall s", "cpu s",
                                           "records/s", "peak KiB"))
    for label, span, count in (("a day, 1 satellite", DAY, 1), ("a day, 50 satellites", DAY, 50),
                               ("the range, 1 satellite", RANGE, 1),
                               ("the range, 10 satellites", RANGE, 10)):
        records = tables(span, folder) * count
        files = [f"sat{k}.dat" for k in range(count)]
        wall, cpu, peak = measure([*files, *span, "--format", "csv"], folder)
        least_peak = peak if least_peak is None else least_peak
        print("%-26s %10d %9.3f %9.2f %14.0f %10d" % (label, records, wall, cpu, records / wall,
                                                     peak))
        if peak > least_peak + 1024:
            print(f"FAIL {label}: peak memory {peak} KiB against {least_peak} KiB for a day of one")
            failed = True
    sys.exit(1 if failed else 0)
