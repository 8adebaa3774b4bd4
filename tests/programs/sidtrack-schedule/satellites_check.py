#!/usr/bin/env python3
"""sidtrack-schedule with several references, against one run per
reference: three satellites (a descending and an ascending node, epochs
1993, 2005 and 2020, one with a negative maximum inclination, which is
warned about) over spans at the range's ends and in the middle, in every
format and mode. Each satellite's figures are what its own run prints, byte
for byte, and the inclinations are sidtrack's; CSV is read back by Python's
csv and by awk, JSON Lines by jq, the picture by an XML parser (its
legend, colours and dashes) and by rsvg-convert. --follow writes every
satellite's records of a table in one write as the table begins (the
kernel's count of its writes tells), and the batch's bytes; 100 references run, and a picture of 10 over a day stays
under 100 kB.

Usage: satellites_check.py SCHEDULE SIDTRACK
"""
import csv
import io
import json
import math
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
from datetime import datetime, timezone
from zoneinfo import ZoneInfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import checks  # noqa: E402
from checks import check, failures  # noqa: E402
import fake_clock  # noqa: E402
import doubts  # noqa: E402

schedule, sidtrack = (os.path.abspath(a) for a in sys.argv[1:3])
for tool in ("jq", "rsvg-convert", "awk"):
    if not shutil.which(tool):
        fake_clock.end_without(tool, "several satellites")
if not fake_clock.LIBRARY:
    fake_clock.end_without("libfaketime", "several satellites")

UNIX_AT_1992 = 694224000
HALF_SIDEREAL_DAY = 43082
ZONE = "Europe/Berlin"
# The sanitised build takes faketime's library in front of its own.
env = dict(os.environ, TZ=ZONE, ASAN_OPTIONS="verify_asan_link_order=0")

REFERENCES = [  # file, record, name
    ("desc93.dat", "3,15,93,14,7,30,1,2.500000,TESTSAT1", "TESTSAT1"),
    ("asc20.dat", "6,1,20,3,0,0,0,0.100000,ASCENT", "ASCENT"),
    ("neg05.dat", "1,1,5,23,59,59,1,-1.500000,SOUTH", "SOUTH"),
]
SPANS = [  # --from, --until
    ("1992-01-01T00:00:00Z", "1992-01-01T02:00:00Z"),
    ("2026-12-23T00:00:00Z", "2026-12-23T06:00:00Z"),
    ("2026-10-25T00:00:00+02:00", "2026-10-25T04:00:00+01:00"),  # the clocks go back
    ("2060-01-18T22:00:00Z", "2060-01-19T03:14:08Z"),
]
INSTANTS = ["1992-01-01T00:00:00Z", "2026-12-23T08:00:00Z", "2026-12-23T06:42:55Z",
            "2060-01-19T03:14:07Z"]


def run(args, folder, stdin=b""):
    return checks.run(args, folder, stdin, env)


def jq(program, data):
    r = subprocess.run(["jq", "-c", program], input=data, capture_output=True, check=False)
    check(r.returncode == 0, f"jq {program}: {r.stderr}")
    return r.stdout


work = tempfile.mkdtemp()
try:
    for file, record, _ in REFERENCES:
        with open(os.path.join(work, file), "w") as f:
            f.write(record)
    files = [file for file, _, _ in REFERENCES]
    names = [name for _, _, name in REFERENCES]

    def several(*args):
        return run([schedule, *files, *args], work)

    def alone(i, *args):
        return run([schedule, "--reference", files[i], *args], work)

    warning = b"sidtrack-schedule: neg05.dat: maximum inclination -1.5 is below 0; " \
              b"the inclinations have their sign turned\n"

    for start, end in SPANS:
        span = ["--from", start, "--until", end]
        where = f"{start} to {end}"
        for fmt in ("csv", "json", "text"):
            multi = several(*span, "--format", fmt)
            singles = [alone(i, *span, "--format", fmt) for i in range(3)]
            check(multi.returncode == 0, f"{where} {fmt}: status {multi.returncode}")
            check(doubts.without_doubts(multi.stderr) == warning,
                  f"{where} {fmt}: stderr {multi.stderr!r}")
            if fmt == "csv":
                lines = multi.stdout.split(b"\r\n")
                one = [s.stdout.split(b"\r\n") for s in singles]
                check(lines[0] == b"satellite," + one[0][0], f"{where}: CSV header {lines[0]}")
                rows = len(one[0]) - 2
                check(len(lines) == 3 * rows + 2, f"{where}: {len(lines)} CSV lines")
                # In order of start, then of the order given; each record the
                # satellite's own run's, its name in front.
                for r in range(rows):
                    for i in range(3):
                        got = lines[1 + 3 * r + i]
                        want = names[i].encode() + b"," + one[i][1 + r]
                        check(got == want, f"{where}: CSV record {got} is not {want}")
                table = list(csv.DictReader(io.StringIO(multi.stdout.decode(), newline="")))
                for i in range(3):
                    mine = [{k: v for k, v in row.items() if k != "satellite"}
                            for row in table if row["satellite"] == names[i]]
                    theirs = list(csv.DictReader(io.StringIO(singles[i].stdout.decode(),
                                                             newline="")))
                    check(mine == theirs, f"{where}: csv.DictReader of {names[i]}")
                    awk = subprocess.run(["awk", "-F,", f'$1=="{names[i]}"'], input=multi.stdout,
                                         capture_output=True).stdout
                    check(awk == b"".join(names[i].encode() + b"," + line + b"\r\n"
                                          for line in one[i][1:-1]),
                          f"{where}: awk's lines of {names[i]}")
            elif fmt == "json":
                lines = multi.stdout.split(b"\n")
                one = [s.stdout.split(b"\n") for s in singles]
                heading = json.loads(lines[0])
                for i in range(3):
                    theirs = json.loads(one[i][0])
                    check(heading["satellites"][i] == {"satellite": theirs["satellite"],
                                                       "reference": theirs["reference"]},
                          f"{where}: JSON satellite {i}: {heading['satellites'][i]}")
                    check((heading["from"], heading["until"]) == (theirs["from"], theirs["until"]),
                          f"{where}: JSON span")
                    for r in range(len(one[i]) - 2):
                        got = lines[1 + 3 * r + i]
                        want = b'{"satellite":"' + names[i].encode() + b'",' + one[i][1 + r][1:]
                        check(got == want, f"{where}: JSON record {got} is not {want}")
                    mine = jq(f'select(.satellite=="{names[i]}") | del(.satellite)', multi.stdout)
                    check(mine == jq("select(.table)", singles[i].stdout),
                          f"{where}: jq's records of {names[i]}")
                check(len(lines) == 3 * (len(one[0]) - 2) + 2, f"{where}: {len(lines)} JSON lines")
            else:
                lines = multi.stdout.decode().split("\n")
                one = [s.stdout.decode().split("\n") for s in singles]
                for i in range(3):
                    reference = one[i][1][len("Reference  "):]
                    check(lines[i] == ("Satellites " if i == 0 else " " * 11) +
                          names[i].ljust(8) + "  " + reference,
                          f"{where}: text heading line {lines[i]!r}")
                    age = one[i][2][len("Age        "):]
                    check(lines[3 + i] == ("Ages       " if i == 0 else " " * 11) +
                          names[i].ljust(8) + "  " + age, f"{where}: text age line {lines[3 + i]!r}")
                # Six lines of satellites and their ages where one run has three.
                check(lines[6:10] == one[0][3:7], f"{where}: the span's lines")
                check(lines[10] == one[0][7][:-len("  inclination")] +
                      "".join("  " + n.rjust(11) for n in names), f"{where}: {lines[10]!r}")
                for r in range(11, len(lines) - 1):
                    row = lines[r]
                    check(len(lines) == len(one[0]) + 3 and
                          row[:-39] == one[0][r - 3][:-13] and
                          all(row[len(row) - 39 + 13 * i:][:13] == one[i][r - 3][-13:]
                              for i in range(3)), f"{where}: text row {row!r}")

    # The inclination of each satellite at a table's start is sidtrack's, as
    # its check time (GMT offset 0) with that reference.
    text = several("--from", "2026-12-23T00:00Z", "--hours", "2").stdout.decode().split("\n")
    for row in text[11:-1]:
        fields = row.split()
        fields = fields[1:] if fields[0] == "*" else fields
        gmt = datetime.strptime(fields[1] + " " + fields[2], "%Y-%m-%d %H:%M:%S")
        for i in range(3):
            folder = os.path.join(work, f"sidtrack-{i}")
            os.makedirs(folder, exist_ok=True)
            shutil.copy(os.path.join(work, files[i]), os.path.join(folder, "sat.dat"))
            answers = (f"Y\n0\n{gmt.month}\n{gmt.day}\n{gmt.year % 100}\n{gmt.hour}\n"
                       f"{gmt.minute}\n{gmt.second}\n")
            out = run([sidtrack], folder, answers.encode()).stdout.decode()
            said = re.search(r"Instantaneous Inclin  : (\S+)", out)
            table = re.search(r"Track_Table_# : (\S+)", out)
            check(said and table and said[1] == fields[-3 + i] and table[1] == fields[0],
                  f"sidtrack says {said and said[1]} of table {table and table[1]} for "
                  f"{names[i]} at {gmt}, the schedule {fields[-3 + i]} of table {fields[0]}")

    # One instant: CSV and JSON a record a satellite, the one-reference
    # run's bytes; text the instant once and a line a satellite, whose
    # inclination, node and peak agree with its own runs.
    def local(system_time):
        t = datetime.fromtimestamp(system_time + UNIX_AT_1992, timezone.utc)
        t = t.astimezone(ZoneInfo(ZONE))
        offset = int(t.utcoffset().total_seconds()) // 60
        sign = "-" if offset < 0 else "+"
        return t.strftime("%Y-%m-%d %H:%M:%S ") + f"{sign}{abs(offset) // 60:02d}:{abs(offset) % 60:02d}"

    for at in INSTANTS:
        multi = {fmt: several("--at", at, "--format", fmt) for fmt in ("csv", "json", "text")}
        singles = {fmt: [alone(i, "--at", at, "--format", fmt) for i in range(3)]
                   for fmt in ("csv", "json", "text")}
        for fmt in ("csv", "json", "text"):
            check(multi[fmt].returncode == 0 and doubts.without_doubts(multi[fmt].stderr) == warning,
                  f"--at {at} {fmt}: {multi[fmt].returncode} {multi[fmt].stderr!r}")
        lines = multi["csv"].stdout.split(b"\r\n")
        one = [s.stdout.split(b"\r\n") for s in singles["csv"]]
        check(lines[0] == b"satellite," + one[0][0], f"--at {at}: CSV header {lines[0]}")
        check(lines[1:] == [names[i].encode() + b"," + one[i][1] for i in range(3)] + [b""],
              f"--at {at}: CSV {lines[1:]}")
        check(multi["json"].stdout == b"".join(s.stdout for s in singles["json"]),
              f"--at {at}: JSON {multi['json'].stdout}")
        check(jq('select(.satellite=="ASCENT")', multi["json"].stdout) ==
              jq(".", singles["json"][1].stdout), f"--at {at}: jq's ASCENT")
        lines = multi["text"].stdout.decode().split("\n")
        one = singles["text"][0].stdout.decode().split("\n")
        for i in range(3):
            age = singles["text"][i].stdout.decode().split("\n")[2][len("Age            "):]
            check(lines[3 + i] == ("Ages           " if i == 0 else " " * 15) +
                  names[i].ljust(8) + "  " + age, f"--at {at}: the age line {lines[3 + i]!r}")
        check(lines[6:12] == one[3:9], f"--at {at}: the instant's lines {lines[6:12]}")
        for i in range(3):
            reference = json.loads(singles["json"][i].stdout)
            row = lines[14 + i]
            inclination = reference["inclination"]
            check(row.startswith(names[i].ljust(9) + "  " + "%11.2f" % inclination),
                  f"--at {at}: {row!r} against {inclination}")
            # The nodes lie every half sidereal day from the ascending one,
            # the peaks halfway between; the next is strictly later.
            node0 = reference["reference"]["system_time"] - \
                reference["reference"]["node"] * HALF_SIDEREAL_DAY
            now = reference["system_time"]
            node = node0 + ((now - node0) // HALF_SIDEREAL_DAY + 1) * HALF_SIDEREAL_DAY
            peak = node - HALF_SIDEREAL_DAY // 2
            peak = peak if peak > now else peak + HALF_SIDEREAL_DAY
            check(row[32:58] == local(node) and row[60:86] == local(peak),
                  f"--at {at}: {names[i]} {row[32:]!r}, want {local(node)} and {local(peak)}")
            if peak <= 2147483647:
                at_peak = json.loads(alone(i, "--at", f"@{peak + UNIX_AT_1992}", "--format",
                                           "json").stdout)["inclination"]
                check(row[86:] == "  %11.2f" % at_peak, f"--at {at}: the peak of {row!r}")
                trend = "rising " if at_peak > inclination else "falling"
                check(row[22:30] == " " + trend, f"--at {at}: the trend of {row!r}")
            else:
                check(len(row) == 86, f"--at {at}: a peak past the range in {row!r}")

    # Parsers read the picture back: a curve a satellite in its own colour
    # and dash, the legend naming each, the axis fitted to all; rsvg renders.
    for start, end in SPANS[1:2] + [("2026-01-01T00:00Z", "2026-03-01T00:00Z")]:
        picture = several("--from", start, "--until", end, "--format", "svg")
        check(picture.returncode == 0, f"svg {start}: status {picture.returncode}")
        root = ET.fromstring(picture.stdout)
        ns = {"s": "http://www.w3.org/2000/svg"}
        curves = root.findall(".//s:g[@id='curves']/*", ns)
        keys = root.findall(".//s:g[@id='satellites']/s:g", ns)
        check([c.get("data-satellite") for c in curves] == names, f"svg {start}: curves")
        check([k.get("data-satellite") for k in keys] == names and
              [k.find("s:text", ns).text for k in keys] == names, f"svg {start}: legend")
        styles = [(c.get("stroke"), c.get("stroke-dasharray")) for c in curves]
        check(len(set(s[0] for s in styles)) == 3 and len(set(s[1] for s in styles)) == 3,
              f"svg {start}: curves alike {styles}")
        check(all(s[0] in ("#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9",
                           "#000000") for s in styles), f"svg {start}: colours {styles}")
        check([(k.find("s:line", ns).get("stroke"), k.find("s:line", ns).get("stroke-dasharray"))
               for k in keys] == styles, f"svg {start}: legend marks unlike the curves")
        for k, i in zip(keys, range(3)):
            check(k.find("s:title", ns).text.startswith(names[i] + ": "),
                  f"svg {start}: {names[i]}'s reference {k.find('s:title', ns).text}")
        # The axis: its labels' values against their pixels give back each
        # curve's first value, the inclination at the span's start.
        labels = [(float(t.get("data-value")), float(t.get("y")) - 4)
                  for t in root.iter("{http://www.w3.org/2000/svg}text")
                  if t.get("class") == "y-label"]
        (v0, y0), (v1, y1) = labels[0], labels[-1]
        for c, i in zip(curves, range(3)):
            points = [tuple(map(float, p.split(","))) for p in c.get("points").split()]
            ys = [y for _, y in points]
            check(min(ys) >= min(y0, y1) - 0.1 and max(ys) <= max(y0, y1) + 0.1,
                  f"svg {start}: curve {i} leaves the axis")
            if c.tag.endswith("polyline"):
                first = v0 + (points[0][1] - y0) * (v1 - v0) / (y1 - y0)
                want = json.loads(alone(i, "--at", start, "--format", "json").stdout)
                # Coordinates have one decimal: a tenth of a pixel or so.
                check(abs(first - want["inclination"]) <= 0.15 * abs((v1 - v0) / (y1 - y0)),
                      f"svg {start}: curve {i} begins at {first}, not {want['inclination']}")
        png = os.path.join(work, "picture.png")
        r = subprocess.run(["rsvg-convert", "-o", png], input=picture.stdout, capture_output=True)
        check(r.returncode == 0 and os.path.getsize(png) > 0, f"svg {start}: rsvg {r.stderr}")

    # Ten satellites over a day: under 100 kB, each named in the legend.
    ten = []
    for k in range(10):
        name = f"GEO{k:02d}"
        with open(os.path.join(work, name + ".dat"), "w") as f:
            f.write(f"{1 + k},{10 + k},{93 + k if k < 7 else k - 7},{k},30,0,{k % 2},"
                    f"{0.5 + k / 4:.6f},{name}")
        ten.append(name + ".dat")
    picture = run([schedule, *ten, "--from", "2026-12-23T00:00Z", "--hours", "24", "--format",
                   "svg"], work)
    root = ET.fromstring(picture.stdout)
    names_drawn = [t.text for t in root.iter("{http://www.w3.org/2000/svg}text")
                   if t.text and t.text.startswith("GEO")]
    check(len(picture.stdout) < 100_000, f"10 satellites, a day: {len(picture.stdout)} bytes")
    check(names_drawn == [f"GEO{k:02d}" for k in range(10)], f"10 satellites: {names_drawn}")
    print(f"10 satellites over a day: {len(picture.stdout)} bytes of SVG")

    # A hundred references: every one's records, in the order given.
    hundred = []
    for k in range(100):
        name = f"S{k:03d}"
        with open(os.path.join(work, name + ".dat"), "w") as f:
            f.write(f"3,15,93,14,{k % 60},30,{k % 2},2.5,{name}")
        hundred.append(name + ".dat")
    r = run([schedule, *hundred, "--from", "2026-12-23T00:00Z", "--hours", "1", "--format",
             "csv"], work)
    got = [line.split(b",")[0] for line in r.stdout.split(b"\r\n")[1:-1]]
    tables = len(alone(0, "--from", "2026-12-23T00:00Z", "--hours", "1", "--format", "csv")
                 .stdout.split(b"\r\n")) - 2
    check(r.returncode == 0 and got == [f"S{k:03d}".encode() for k in range(100)] * tables,
          f"100 references: status {r.returncode}, {len(got)} records")

    # --follow: at the table's start every satellite's record of it in one
    # write, and the batch's bytes. The follow runs on faketime's library
    # from two seconds before table 7 to past table 8. The kernel counts its
    # writes and their bytes (/proc/PID/io): once the records due at the
    # start are read, and while no byte of table 7 is there to read (so
    # that its write has not come yet; else the run is tried again), and
    # once table 7's records are read, while it waits for table 8.
    fake_clock.remove_stale()
    start = fake_clock.table_start(7)

    def read_exactly(stream, count):
        got = b""
        while len(got) < count:
            chunk = os.read(stream.fileno(), count - len(got))
            if not chunk:
                break
            got += chunk
        return got

    def written(pid):
        """The write calls and the bytes written so far."""
        with open(f"/proc/{pid}/io") as f:
            io = f.read()
        return (int(re.search(r"syscw: (\d+)", io)[1]), int(re.search(r"wchar: (\d+)", io)[1]))

    for fmt in ("csv", "json", "text"):
        span = ["--from", f"@{start - 2}", "--until", f"@{start + 1795 + 2}", "--format", fmt]
        batch = several(*span).stdout
        end = b"\r\n" if fmt == "csv" else b"\n"
        lines = [line + end for line in batch.split(end)[:-1]]
        per_table = 1 if fmt == "text" else 3
        due = b"".join(lines[:-2 * per_table])
        table_7 = b"".join(lines[-2 * per_table:-per_table])
        for attempt in range(3):
            offset = start - 2 - math.floor(time.time())
            process = subprocess.Popen([schedule, *files, *span, "--follow"], cwd=work,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       env=dict(env, LD_PRELOAD=fake_clock.LIBRARY,
                                                FAKETIME=f"{offset:+d}"))
            try:
                first = read_exactly(process.stdout, len(due))
                before = written(process.pid)
                early = select.select([process.stdout], [], [], 0)[0]
                second = read_exactly(process.stdout, len(table_7))
                after = written(process.pid)
            finally:
                process.terminate()
                process.wait(10)
            if not early:
                break
        check(first == due and second == table_7,
              f"--follow {fmt}: wrote {first!r} and {second!r}, the batch {due!r} and {table_7!r}")
        check(not early and (after[0] - before[0], after[1] - before[1]) == (1, len(table_7)),
              f"--follow {fmt}: table 7 in {after[0] - before[0]} writes of "
              f"{after[1] - before[1]} bytes, not one of {len(table_7)}")
finally:
    shutil.rmtree(work)

print(f"several satellites: {len(failures)} failures")
sys.exit(1 if failures else 0)
