#!/usr/bin/env python3
"""sidtrack-serve --station: /api/now and /api/at give the station and each
satellite's pointing, and /metrics its azimuth and elevation, the very
figures sidtrack-schedule --station --at prints for the same instant (one
satellite above the horizon, one below it, flagged); a station file that
is wrong, or that places no satellite of a reference, refuses the start
with status 2 and its line; a reference read again whose satellite the
station does not place is refused and the one before kept.

Usage: serve_station_check.py SERVE SCHEDULE SAT_DAT
"""
import csv
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import checks  # noqa: E402
from checks import finish  # noqa: E402
from serve_support import Server  # noqa: E402

serve, schedule, sat_dat = (os.path.abspath(a) for a in sys.argv[1:4])
ENV = dict(os.environ, TZ="UTC")
STATION = """\
station BERLIN 52.52 13.405 34
satellite TESTSAT1 19.2
satellite WESTERN 100W
"""
WESTERN = "6,1,24,0,0,0,0,1.25,WESTERN"


def check(condition, what):
    if checks.check(condition, what):
        print("ok  ", what)
    return condition


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def schedule_at(folder, instant):
    """sidtrack-schedule's pointing at the instant, by satellite."""
    result = subprocess.run([schedule, "--station=station.txt", "sat.dat", "western.dat",
                             f"--at=@{instant}", "--format=csv"], cwd=folder, env=ENV,
                            capture_output=True, text=True)
    rows = csv.DictReader(io.StringIO(result.stdout))
    return {r["satellite"]: (r["azimuth"], r["elevation"], r["range_km"]) for r in rows}


work = tempfile.mkdtemp(prefix="sidtrack-serve-station-")
try:
    shutil.copy(sat_dat, os.path.join(work, "sat.dat"))
    write(os.path.join(work, "western.dat"), WESTERN)
    write(os.path.join(work, "station.txt"), STATION)

    server = Server(serve, ["--station=station.txt", "sat.dat", "western.dat"], work, env=ENV)
    try:
        for path in ["/api/now", "/api/at?t=2026-12-23T08:00Z"]:
            status, _, body = server.get(path)
            # Kept as texts, so that the digits are compared as written.
            now = json.loads(body, parse_float=str, parse_int=str)
            check(status == 200 and now["station"] == {"name": "BERLIN", "latitude": "52.52",
                                                         "longitude": "13.405", "height_m": "34"},
                  f"{path}: the station {now.get('station')}")
            want = schedule_at(work, now["unix_time"])
            got = {s["name"]: (s["pointing"]["azimuth"], s["pointing"]["elevation"],
                               s["pointing"]["range_km"]) for s in now["satellites"]}
            check(got == want and len(got) == 2,
                  f"{path}: each pointing as sidtrack-schedule prints it: {got} {want}")
            below = {s["name"]: s["pointing"]["below_horizon"] for s in now["satellites"]}
            check(below == {"TESTSAT1": False, "WESTERN": True},
                  f"{path}: below the horizon flagged: {below}")
        status, _, body = server.get("/metrics")
        metrics = body.decode()
        samples = dict(re.findall(r'^sidtrack_(azimuth|elevation)_degrees\{satellite="WESTERN"\} '
                                  r'(\S+)$', metrics, re.M))
        check(status == 200 and set(samples) == {"azimuth", "elevation"}
              and float(samples["elevation"]) < 0,
              f"/metrics: WESTERN's azimuth and elevation {samples}")

        # A reference read again with a satellite the station does not place.
        mark = server.mark()
        write(os.path.join(work, "western.dat"), WESTERN.replace("WESTERN", "ELSEWHERE"))
        said = server.wait_line("^sidtrack-serve: western.dat: refused; still serving", 30, mark)
        check(said is not None, f"a satellite not placed, read again: refused {server.lines[mark:]}")
        server.wait_line("^sidtrack-serve: references read again$", 30, mark)
        _, _, body = server.get("/api/now")
        kept = [s for s in json.loads(body)["satellites"] if s["file"] == "western.dat"]
        check(kept and kept[0]["name"] == "WESTERN" and "ELSEWHERE" in (kept[0]["refused"] or "")
              and kept[0]["pointing"] is not None,
              f"the reference before kept, with its pointing: {kept}")
    finally:
        check(server.stop() == 0, "SIGTERM ends it with status 0")

    # Refused at the start: status 2 and one line, nothing served.
    write(os.path.join(work, "western.dat"), WESTERN)
    cases = [
        ("station BERLIN 91 13.405\n", ["sat.dat"],
         "sidtrack-serve: station.txt:1: latitude 91 is outside -90 to 90 degrees"),
        ("station BERLIN 52.52 13.405\nsatellite TESTSAT1 19.2\n", ["sat.dat", "western.dat"],
         "sidtrack-serve: station.txt places no satellite 'WESTERN' (of western.dat); add a line "
         "'satellite NAME LONGITUDE' with its slot"),
    ]
    for text, references, line in cases:
        write(os.path.join(work, "station.txt"), text)
        result = subprocess.run([serve, "--listen=127.0.0.1:0", "--station=station.txt",
                                 *references], cwd=work, env=ENV, capture_output=True, text=True,
                                timeout=60)
        check(result.returncode == 2 and result.stderr == line + "\n" and result.stdout == "",
              f"refused at the start: {line!r}: {result.returncode} {result.stderr!r}")
    result = subprocess.run([serve, "--listen=127.0.0.1:0", "--station=missing.txt", "sat.dat"],
                            cwd=work, env=ENV, capture_output=True, text=True, timeout=60)
    check(result.returncode == 2 and result.stderr ==
          "sidtrack-serve: missing.txt: No such file or directory\n",
          f"a station file that cannot be read: {result.returncode} {result.stderr!r}")
finally:
    shutil.rmtree(work, ignore_errors=True)

finish()
