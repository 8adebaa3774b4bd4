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
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, end_without, failures, run  # noqa: E402
import doubts  # noqa: E402

schedule, sidtrack, sat_dat = sys.argv[1:4]


def as_float32(text):
    """The double that a float printed as `text` widens to, as sidtrack formats it."""
    return struct.unpack("f", struct.pack("f", float(text)))[0]


def sidtrack_results(folder, start_gmt):
    """What sidtrack prints for a GMT check time: system time, sidereal time,
    table, inclination."""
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
            values["sidereal_time"] = int(line.split(":")[1].split()[0])
            values["table"] = int(line.split(":")[-1])
        elif line.startswith("Instantaneous Inclin"):
            values["inclination"] = line.split(":")[1].strip()
    return values


def format_gmt(system_time):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(system_time + 694224000))


with tempfile.TemporaryDirectory() as folder:
    shutil.copy(sat_dat, os.path.join(folder, "sat.dat"))
    span = ["--reference", "sat.dat", "--from", "2026-12-23T00:00:00Z", "--hours", "24"]

    # CSV, as a CSV reader sees it: RFC 4180 records ending in CRLF.
    result = run([schedule, *span, "--format", "csv"], folder)
    check(result.returncode == 0 and doubts.without_doubts(result.stderr) == b"", f"csv run: {result}")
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

    # --at for instants on both edges of a table, table 48, the end of a
    # sidereal day and of a GMT day, and both ends of the range: CSV and JSON
    # agree, and both agree with sidtrack.
    names = ["at_gmt", "at_local", "system_time", "sidereal_time", "table", "table_start_gmt",
             "table_end_gmt", "seconds_left", "inclination", "reference_age_days", "amplitude"]
    day = 12810 * 86164  # a sidereal day that begins on 2026-12-22
    instants = [day, day + 1, day + 1794, day + 1795, day - 5, day - 4, day - 1,
                1103846399, 0, 2147483647]
    for system_time in instants:
        at = f"@{system_time + 694224000}"
        csv_run = run([schedule, "--reference", "sat.dat", "--at", at, "--format", "csv"], folder)
        json_run = run([schedule, "--reference", "sat.dat", "--at", at, "--format", "json"], folder)
        check(csv_run.returncode == 0 and json_run.returncode == 0, f"--at {at}: {csv_run}")
        records = list(csv.reader(io.StringIO(csv_run.stdout.decode(), newline="")))
        check(len(records) == 2 and records[0] == names, f"--at {at} csv: {records}")
        record = dict(zip(names, records[-1]))
        obj = json.loads(json_run.stdout)
        check(list(obj) == ["satellite", "reference", *names], f"--at {at} json names {list(obj)}")
        check(obj["reference"] == objects[0]["reference"], f"--at {at} json reference")
        for name in names:
            same = (as_float32(obj[name]) == as_float32(record[name])
                    if name in ("inclination", "amplitude") else str(obj[name]) == record[name])
            check(same, f"--at {at}: json {name} {obj[name]} against csv {record[name]}")
        # The reference's age in whole days from its crossing, rounded down.
        crossing = obj["reference"]["system_time"]
        check(int(record["reference_age_days"]) == (system_time - crossing) // 86400,
              f"--at {at}: reference_age_days {record['reference_age_days']}")
        got = sidtrack_results(folder, record["at_gmt"])
        check(got.get("system_time") == system_time == int(record["system_time"]),
              f"--at {at}: system time {record} against {got}")
        for name in ("sidereal_time", "table"):
            check(got.get(name) == int(record[name]), f"--at {at}: {name} {record} against {got}")
        check(got.get("inclination") == "%.2f" % as_float32(record["inclination"]),
              f"--at {at}: inclination {record} against {got}")
        # The table around the instant, by sidtrack's own table at its start.
        start = sidtrack_results(folder, record["table_start_gmt"])
        check(start.get("table") == int(record["table"]) and
              start.get("system_time") + (4 if record["table"] == "48" else 1795) ==
              system_time + int(record["seconds_left"]),
              f"--at {at}: table span {record} against its start {start}")
        if system_time - 1 >= 0 and start.get("system_time") == system_time:
            before = sidtrack_results(folder, format_gmt(system_time - 1))
            check(before.get("table") != int(record["table"]), f"--at {at}: not the table's start")

print(f"schedule formats: {len(rows)} rows checked against sidtrack, {len(failures)} failures")
if not failures and not shutil.which("jq"):
    # A visible skip, or under CI=true a failure: jq is part of the check.
    end_without("jq", "JSON through jq")
sys.exit(1 if failures else 0)
