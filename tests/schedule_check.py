#!/usr/bin/env python3
"""sidtrack-schedule's CSV read back by a CSV reader and its JSON Lines by a
JSON parser (and jq, where it is installed), every row checked against what
the real sidtrack prints for that row's start as its check time.

Usage: schedule_check.py SCHEDULE SIDTRACK SAT_DAT
"""
import csv
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

schedule, sidtrack, sat_dat = sys.argv[1:4]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(args, folder, stdin=b""):
    env = dict(os.environ, TZ="Europe/Berlin")
    return subprocess.run(args, cwd=folder, input=stdin, capture_output=True, env=env, check=False)


def as_float32(text):
    """The double that a float printed as `text` widens to, as sidtrack formats it."""
    return struct.unpack("f", struct.pack("f", float(text)))[0]


def sidtrack_results(folder, start_gmt):
    """What sidtrack prints for a GMT check time: system time, table, inclination."""
    date, time = start_gmt.rstrip("Z").split("T")
    year, month, day = (int(x) for x in date.split("-"))
    hour, minute, second = (int(x) for x in time.split(":"))
    answers = f"Y\n0\n{month}\n{day}\n{year % 100}\n{hour}\n{minute}\n{second}\n"
    out = run([sidtrack], folder, answers.encode()).stdout.decode()
    values = {}
    for line in out.splitlines():
        if line.startswith("Check_System_Time"):
            values["system_time"] = int(line.split(":")[1])
        elif line.startswith("MV4T_Sidereal_Time"):
            values["table"] = int(line.split(":")[-1])
        elif line.startswith("Instantaneous Inclin"):
            values["inclination"] = line.split(":")[1].strip()
    return values


with tempfile.TemporaryDirectory() as folder:
    shutil.copy(sat_dat, os.path.join(folder, "sat.dat"))
    span = ["--reference", "sat.dat", "--from", "2026-12-23T00:00:00Z", "--hours", "24"]

    # CSV, as a CSV reader sees it: RFC 4180 records ending in CRLF.
    result = run([schedule, *span, "--format", "csv"], folder)
    check(result.returncode == 0 and result.stderr == b"", f"csv run: {result}")
    check(result.stdout.count(b"\r\n") == result.stdout.count(b"\n"), "every CSV line ends in CRLF")
    rows = list(csv.reader(io.StringIO(result.stdout.decode(), newline="")))
    header, rows = rows[0], rows[1:]
    check(header == ["table", "start_gmt", "start_local", "system_time", "seconds",
                     "inclination"], f"csv header {header}")
    check(len(rows) in (49, 50), f"{len(rows)} rows for one day")
    for table, start_gmt, start_local, system_time, seconds, inclination in rows:
        got = sidtrack_results(folder, start_gmt)
        check(got.get("system_time") == int(system_time), f"{start_gmt}: system time {got}")
        check(got.get("table") == int(table), f"{start_gmt}: table {got}")
        check(got.get("inclination") == "%.2f" % as_float32(inclination),
              f"{start_gmt}: inclination {inclination} against {got}")
        check(seconds == ("4" if table == "48" else "1795"), f"{start_gmt}: length {seconds}")
        check(start_local.endswith("+01:00"), f"{start_gmt}: local {start_local}")

    # JSON Lines: a heading object, then one object per row with the same
    # six names as the CSV columns.
    result = run([schedule, *span, "--format", "json"], folder)
    check(result.returncode == 0, f"json run: {result}")
    objects = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
    check(objects[0]["satellite"] == "TESTSAT1", f"json heading {objects[0]}")
    check(objects[0]["reference"]["system_time"] == 37980450, "json reference")
    for obj, row in zip(objects[1:], rows):
        check(list(obj) == header, f"json names {list(obj)}")
        check([obj["table"], obj["start_gmt"], obj["start_local"], obj["system_time"],
               obj["seconds"]] == [int(row[0]), row[1], row[2], int(row[3]), int(row[4])],
              f"json row {obj} against csv {row}")
        check(as_float32(obj["inclination"]) == as_float32(row[5]), f"json inclination {obj}")
    check(len(objects) == len(rows) + 1, "json and csv rows")
    if shutil.which("jq"):
        jq = subprocess.run(["jq", "-c", "."], input=result.stdout, capture_output=True)
        check(jq.returncode == 0, f"jq: {jq.stderr}")

    # Any bytes in the name still make JSON that every parser takes.
    hostile = b"3,15,93,14,7,30,1,2.5,\"<&>'\\\x01\x1b]0;x\x07\xc3\xa9\xff\xed\xa0\x80"
    with open(os.path.join(folder, "odd.dat"), "wb") as f:
        f.write(hostile)
    result = run([schedule, "--reference", "odd.dat", "--from", "2026-12-23Z", "--hours", "1",
                  "--format", "json"], folder)
    lines = result.stdout.decode("utf-8").splitlines()
    check(json.loads(lines[0])["satellite"] == "\"<&>'\\\x01\x1b]0;x\x07\xe9\ufffd\ufffd\ufffd\ufffd",
          f"hostile name: {lines[0]}")
    if shutil.which("jq"):
        jq = subprocess.run(["jq", "-r", ".satellite // .table"], input=result.stdout,
                            capture_output=True)
        check(jq.returncode == 0, f"jq on a hostile name: {jq.stderr}")

for failure in failures:
    print("FAIL", failure)
print(f"schedule formats: {len(rows)} rows checked against sidtrack, {len(failures)} failures")
if not failures and not shutil.which("jq"):
    # A visible skip, or under CI=true a failure: jq is part of the check.
    sys.exit(subprocess.run([os.path.join(os.path.dirname(__file__), "missing_tool.sh"), "jq",
                             "JSON through jq"]).returncode)
sys.exit(1 if failures else 0)
