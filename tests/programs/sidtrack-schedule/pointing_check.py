#!/usr/bin/env python3
"""sidtrack-schedule --station as a whole program: every azimuth,
elevation and range it prints (CSV, JSON Lines, text, --at, the program
track of --format=track, also as --follow writes it) held to the model
computed here its own way, with vectors: the satellite as a point of its
inclined circle turned with the Earth, the station on the WGS84 ellipsoid,
the elevation from the sine of the angle above the local horizon. Stations
north and south, east and west of the slots, under a satellite and beyond
its horizon; amplitudes from 0 to 10 degrees; references before and after
the instants. Then what is refused (status 2, nothing on standard output)
and the warning of a satellite below the horizon, once a run.

Usage: pointing_check.py SCHEDULE
"""
import csv
import datetime
import io
import json
import math
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import checks  # noqa: E402
from checks import check, failures  # noqa: E402
from pointing_model import EPOCH, UNIX_AT_1992, model  # noqa: E402

schedule = os.path.abspath(sys.argv[1])


# The satellites: name, reference (month, day, two-digit year, hour, minute,
# second, node: 0 ascending, 1 descending), maximum inclination, slot. The
# instants lie in January 2026: ZERO's and NINE's references before them,
# FIVE's and TWO's after, so that the amplitudes run from 0 to 10 degrees.
SATELLITES = [
    ("ZERO", (1, 1, 26, 0, 0, 0, 0), 0.0, 19.2),
    ("FIVE", (7, 1, 26, 6, 30, 0, 1), 5.0, -30.0),
    ("NINE", (6, 1, 25, 12, 0, 0, 0), 9.5, -118.5),
    ("TWO", (3, 1, 27, 18, 15, 45, 1), 2.75, 13.0),
]
# The stations: north and east of their slots, south and west, under ZERO,
# and one from which FIVE and NINE lie below the horizon.
STATIONS = [
    ("BERLIN", 52.52, 13.405, 34.0),
    ("SANTIAGO", -33.45, -70.67, 570.0),
    ("UNDER", 0.0, 19.2, 0.0),
    ("PERTH", -31.95, 115.86, 20.0),
]


def agrees(text, value, decimals, circle=False):
    """Whether a printed figure is the value rounded to its decimals (half
    a unit of its last place, and a hair for the two computations' last
    bits), with exactly those decimals."""
    if "." not in text or len(text.split(".")[1]) != decimals:
        return False
    difference = float(text) - value
    if circle:
        difference = (difference + 180) % 360 - 180
    return abs(difference) <= 0.5 * 10 ** -decimals + 1e-7


def run(args, folder):
    return checks.run([schedule, *args], folder, env=dict(os.environ, TZ="UTC"), timeout=120)


def write_files(folder, station):
    for name, reference, max_inclination, _ in SATELLITES:
        with open(os.path.join(folder, name + ".dat"), "w") as f:
            f.write(",".join(str(v) for v in reference) + f",{max_inclination:.6f},{name}")
    with open(os.path.join(folder, "station"), "w") as f:
        name, latitude, longitude, height = station
        f.write(f"# {name}\nstation {name} {latitude} {longitude} {height:g}\n\n")
        for sat in SATELLITES:
            f.write(f"satellite {sat[0]} {abs(sat[3])}{'E' if sat[3] >= 0 else 'W'}\n")


def gmt_seconds(text):
    t = datetime.datetime.strptime(text.rstrip("Z"), "%Y-%m-%dT%H:%M:%S")
    return int((t.replace(tzinfo=datetime.timezone.utc) - EPOCH).total_seconds())


def check_figures(sat, station, t, az, el, rng, where):
    want = model(sat, station, t)
    ok = agrees(az, want[0], 4, circle=True) and agrees(el, want[1], 4) and (
        rng is None or agrees(rng, want[2], 3))
    check(ok, f"{where}: {sat[0]} from {station[0]} at {t}: {az} {el} {rng}, not {want}")
    return want


FROM = "2026-01-10T00:00:00Z"
SPAN = ["--from", FROM, "--hours", "30"]
below_seen = set()
with tempfile.TemporaryDirectory() as folder:
    references = [s[0] + ".dat" for s in SATELLITES]
    for station in STATIONS:
        write_files(folder, station)
        # Every satellite in one CSV run; its records read back by a CSV reader.
        r = run(["--station", "station", "--format", "csv", *SPAN, *references], folder)
        check(r.returncode == 0, f"{station[0]}: CSV status {r.returncode}: {r.stderr}")
        rows = list(csv.DictReader(io.StringIO(r.stdout.decode(), newline="")))
        check(len(rows) > 4 * 60, f"{station[0]}: {len(rows)} CSV records")
        header = r.stdout.decode().split("\r\n")[0]
        check(header.endswith(",inclination,azimuth,elevation,range_km"), f"CSV header {header}")
        below = set()
        for row in rows:
            sat = next(s for s in SATELLITES if s[0] == row["satellite"])
            t = int(row["system_time"])
            want = check_figures(sat, station, t, row["azimuth"], row["elevation"],
                                 row["range_km"], "CSV")
            if want[1] < 0:
                below.add(sat[0])
        below_seen |= below
        # One warning line for each satellite below the horizon, none for the others.
        warnings = [line for line in r.stderr.decode().splitlines() if "below the horizon" in line]
        check(sorted(w.split()[1] for w in warnings) == sorted(below),
              f"{station[0]}: warnings {warnings} for {sorted(below)}")

        # The text table: each satellite's azimuth and elevation beside its
        # inclination, and the station in the heading.
        r = run(["--station", "station", *SPAN, *references], folder)
        text = r.stdout.decode()
        check(f"\nStation    {station[0]} " in text, f"text heading: {text[:600]}")
        names = text.split("\n\ntable")[1].split("\n")[0].split()
        check(names[7:] == [w for s in SATELLITES for w in (s[0], "azimuth", "elevation")],
              f"text columns: {names}")
        for line in text.split("\n\ntable")[1].split("\n")[1:-1]:
            words = line.lstrip("*").split()
            t = int(words[6])
            for k, sat in enumerate(SATELLITES):
                check_figures(sat, station, t, words[9 + 3 * k], words[10 + 3 * k], None, "text")

        # --at in text for every satellite: the station, then each one's
        # azimuth and elevation at the end of its line.
        r = run(["--station", "station", "--at", "2026-01-10T07:31:09Z", *references], folder)
        text = r.stdout.decode()
        check(f"\nStation        {station[0]} " in text and "\n\nsatellite  inclination" in text,
              f"--at text: {text}")
        t = gmt_seconds("2026-01-10T07:31:09Z")
        for sat, line in zip(SATELLITES, text.split("\n\nsatellite")[1].split("\n")[1:]):
            words = line.split()
            check(words[0] == sat[0], f"--at text: {line}")
            check_figures(sat, station, t, words[-2], words[-1], None, "--at text")

        # One satellite's JSON Lines: the pointing right after the inclination.
        for sat in SATELLITES:
            r = run(["--station", "station", "--format", "json", *SPAN, sat[0] + ".dat"], folder)
            lines = [json.loads(line) for line in r.stdout.decode().splitlines()]
            check(lines[0]["station"] == {"name": station[0], "latitude": station[1],
                                          "longitude": station[2], "height_m": station[3]},
                  f"JSON heading {lines[0]}")
            for row in lines[1:]:
                keys = list(row)
                check(keys[keys.index("inclination") + 1:] == ["azimuth", "elevation", "range_km"],
                      f"JSON members {keys}")
                # The figures' texts, as the line holds them.
                text = r.stdout.decode().splitlines()[lines.index(row)]
                figures = [text.split(f'"{k}":')[1].split(",")[0].rstrip("}")
                           for k in ("azimuth", "elevation", "range_km")]
                check_figures(sat, station, row["system_time"], *figures, "JSON")

            # --at: the instant's pointing, in CSV.
            r = run(["--station", "station", "--format", "csv", "--at", "2026-01-10T07:31:09Z",
                     sat[0] + ".dat"], folder)
            at = next(csv.DictReader(io.StringIO(r.stdout.decode(), newline="")))
            check_figures(sat, station, int(at["system_time"]), at["azimuth"], at["elevation"],
                          at["range_km"], "--at")

        # The program track of one satellite, a line every 7 minutes.
        sat = SATELLITES[3]
        r = run(["--station", "station", "--format", "track", "--step", "420", *SPAN,
                 sat[0] + ".dat"], folder)
        text = r.stdout.decode()
        heading = [line for line in text.splitlines() if line.startswith("#")]
        lines = [line for line in text.splitlines() if not line.startswith("#")]
        check(len(heading) == 5 and text.startswith("# station " + station[0]), f"heading {heading}")
        start = gmt_seconds(FROM)
        check(len(lines) == math.ceil(30 * 3600 / 420), f"{len(lines)} track lines")
        for k, line in enumerate(lines):
            date, az, el = line.split(" ")
            t = start + 420 * k
            julian = 2440587.5 + (t + UNIX_AT_1992) / 86400
            check(len(date.split(".")[1]) == 8 and abs(float(date) - julian) <= 0.5e-8 + 1e-9,
                  f"Julian date {date} for {t}")
            check_figures(sat, station, t, az, el, None, "track")

        # The track as --follow writes it, for a span whose tables have all
        # begun: each table's lines from its start.
        r = run(["--station", "station", "--format", "track", "--step", "600", "--follow",
                 "--from", FROM, "--hours", "2", sat[0] + ".dat"], folder)
        lines = [line for line in r.stdout.decode().splitlines() if not line.startswith("#")]
        times = []
        table = start // 86164 * 86164 + min(start % 86164 // 1795, 48) * 1795
        while table < start + 7200:
            length = 1795 if table % 86164 < 48 * 1795 else 86164 - 48 * 1795
            times += list(range(table, table + length, 600))
            table += length
        check(len(lines) == len(times), f"follow: {len(lines)} lines for {len(times)} instants")
        for t, line in zip(times, lines):
            date, az, el = line.split(" ")
            check(abs(float(date) - (2440587.5 + (t + UNIX_AT_1992) / 86400)) <= 1e-8,
                  f"follow: Julian date {date} for {t}")
            check_figures(sat, station, t, az, el, None, "follow")

    check({"FIVE", "NINE"} <= below_seen, f"satellites below the horizon: {below_seen}")

    # Known cases: Berlin sees ZERO, on the equator at 19.2E at its
    # reference, at 172.71 and 29.74 degrees; a station under it at 90.
    write_files(folder, STATIONS[0])
    r = run(["--station", "station", "--format", "csv", "--at", "2026-01-01T00:00:00Z",
             "ZERO.dat"], folder)
    at = next(csv.DictReader(io.StringIO(r.stdout.decode(), newline="")))
    check((round(float(at["azimuth"]), 2), round(float(at["elevation"]), 2)) == (172.71, 29.74),
          f"Berlin: {at['azimuth']} {at['elevation']}")
    write_files(folder, STATIONS[2])
    r = run(["--station", "station", "--at", "2026-01-01T00:00:00Z", "ZERO.dat"], folder)
    check("\nElevation      90.0000\n" in r.stdout.decode(), f"under: {r.stdout.decode()}")
    check("\nStation        UNDER 0N 19.2E 0 m\n" in r.stdout.decode(), r.stdout.decode())

    # What is refused: status 2, a line on standard error, nothing on
    # standard output.
    def refused(args, words, files=None):
        for name, text in (files or {}).items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        r = run(args, folder)
        err = r.stderr.decode()
        check(r.returncode == 2 and r.stdout == b"" and words in err,
              f"{args}: status {r.returncode}, {r.stdout[:80]!r}, {err!r}, not {words!r}")

    refused(["--station", "bad", "ZERO.dat"],
            "sidtrack-schedule: bad:3: latitude 91 is outside -90 to 90 degrees\n",
            {"bad": "# a station\n\nstation A 91 0\n"})
    refused(["--station", "bad", "ZERO.dat"],
            "sidtrack-schedule: bad:2: a second station line; the station is on line 1\n",
            {"bad": "station A 1 0\nstation B 1 0\n"})
    refused(["--station", "bad", "ZERO.dat"],
            "sidtrack-schedule: bad: no station line (station NAME LATITUDE LONGITUDE [HEIGHT])\n",
            {"bad": "satellite ZERO 19.2\n"})
    refused(["--station", "missing", "ZERO.dat"],
            "sidtrack-schedule: missing: No such file or directory\n")
    refused(["--station", ".", "ZERO.dat"], "sidtrack-schedule: .: not a regular file\n")
    os.mkfifo(os.path.join(folder, "fifo"))  # refused at once: no writer is waited for
    refused(["--station", "fifo", "ZERO.dat"], "sidtrack-schedule: fifo: not a regular file\n")
    refused(["--station", "some", "--format", "csv", "ZERO.dat", "FIVE.dat"],
            "sidtrack-schedule: some places no satellite 'FIVE' (of FIVE.dat)",
            {"some": "station A 1 0\nsatellite ZERO 19.2\n"})
    refused(["--station", "station", "--format", "track", "ZERO.dat", "FIVE.dat"],
            "--format track is a table for one satellite; give one reference")
    refused(["--format", "track", "ZERO.dat"], "--format track needs --station")
    refused(["--station", "station", "--format", "track", "--step", "1796", "ZERO.dat"],
            "invalid --step '1796': not a whole number of seconds from 1 to 1795")
    refused(["--station", "station", "--format", "track", "--step", "0", "ZERO.dat"],
            "invalid --step '0'")
    refused(["--station", "station", "--step", "60", "ZERO.dat"],
            "--step goes with --format track or --rotator")
    refused(["--station", "station", "--rotator", "localhost:4533", "ZERO.dat"],
            "--rotator goes with --follow")
    refused(["--follow", "--rotator", "localhost:4533", "ZERO.dat"], "--rotator needs --station")
    refused(["--station", "station", "--at", "now", "--format", "track", "ZERO.dat"],
            "--at prints no program track")
    refused(["--station", "station", "--follow", "--format", "track", "--append", "log",
             "ZERO.dat"], "--append needs a format of rows")
    refused(["--station", "station", "--follow", "--append", "log", "ZERO.dat"],
            "--append cannot be given with --station")

if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("pointing: every figure agrees with the model")
