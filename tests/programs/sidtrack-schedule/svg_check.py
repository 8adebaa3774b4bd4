#!/usr/bin/env python3
"""sidtrack-schedule --format=svg: each picture parsed by an XML parser (a
day, an hour, ten years, a hostile name), self-contained and of bounded
size; its curve checked against the program's own CSV rows (the library's
inclinations at the table starts) within a pixel; what it says read back
(labels at their instants, in zones whose clocks go back too, clear of each
other; the "now" label's table against --at and the rows, on a clock that
faketime holds still); and, where rsvg-convert is installed, rendered to PNG
and found not blank where the curve runs.

Usage: svg_check.py SCHEDULE SAT_DAT
"""
import csv
import datetime
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import zoneinfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import checks  # noqa: E402
from checks import check, failures  # noqa: E402
import doubts  # noqa: E402
import fake_clock  # noqa: E402
from png import pixels as png_pixels  # noqa: E402
import stated_zone  # noqa: E402

schedule, sat_dat = sys.argv[1:3]
SVG = "{http://www.w3.org/2000/svg}"


def run(args, folder):
    result = checks.run([schedule, *args], folder)
    check(result.returncode == 0 and doubts.without_doubts(result.stderr) == b"",
          f"{args}: {result.returncode} {result.stderr}")
    return result.stdout


def self_contained(root, what):
    """SVG 1.1, no script, no reference to anything outside, generic fonts."""
    check(root.tag == SVG + "svg" and root.get("version") == "1.1", f"{what}: root {root.tag}")
    for element in root.iter():
        check(element.tag != SVG + "script", f"{what}: a script")
        for name, value in element.attrib.items():
            check(not name.endswith("href"), f"{what}: a reference {name}={value}")
            check("url(" not in value, f"{what}: a url() in {name}")
            if name == "font-family":
                check(value in ("sans-serif", "serif", "monospace"), f"{what}: font {value}")


def mapping(root):
    """Pixels to instants and degrees, from the plot area and the y labels."""
    plot = root.find(f".//{SVG}rect[@id='plot']")
    left, width = float(plot.get("x")), float(plot.get("width"))
    labels = [(float(t.get("data-value")), float(t.get("y")) - 4)
              for t in root.iter(SVG + "text") if t.get("class") == "y-label"]
    (v0, y0), (v1, y1) = labels[0], labels[-1]
    return left, width, lambda v: y0 + (v - v0) * (y1 - y0) / (v1 - v0)


def rows(folder, args):
    out = run([*args, "--format", "csv"], folder).decode()
    return [(int(r[3]), float(r[5])) for r in list(csv.reader(io.StringIO(out, newline="")))[1:]]


def points(element):
    return [tuple(float(v) for v in p.split(",")) for p in element.get("points").split()]


def curve_is_drawn(png, where, what):
    width, height, bpp, pixels = png_pixels(png)
    missing = 0
    for x, y in where:
        found = False
        for dy in range(-2, 3):
            for dx in range(-2, 3):
                px, py = int(round(x)) + dx, int(round(y)) + dy
                if 0 <= px < width and 0 <= py < height:
                    r, g, b = pixels[py][bpp * px:bpp * px + 3]
                    found = found or (r > 150 and g < 120 and b < 120)
        missing += not found
    check(missing == 0, f"{what}: the PNG is blank at {missing} of {len(where)} curve points")


renderer = shutil.which("rsvg-convert")
sizes = {}
with tempfile.TemporaryDirectory() as folder:
    shutil.copy(sat_dat, os.path.join(folder, "sat.dat"))
    spans = {
        "day": ["--from", "2026-12-23T00:00:00Z", "--hours", "24"],
        "hour": ["--from", "2026-12-23T10:00:00Z", "--hours", "1"],
        "ten years": ["--from", "2016-12-23T00:00:00Z", "--hours", "87600"],
    }
    for what, span in spans.items():
        svg = run([*span, "--format", "svg"], folder)
        sizes[what] = len(svg)
        root = ET.fromstring(svg)
        self_contained(root, what)
        elements = sum(1 for _ in root.iter())
        check(len(svg) < 200_000 and elements < 3000, f"{what}: {len(svg)} bytes, {elements} elements")
        left, width, y_of = mapping(root)
        seconds = float(span[3]) * 3600
        span_rows = rows(folder, span)
        # The span's start as a system time.
        first_instant = {"day": 1103760000, "hour": 1103796000, "ten years": 788227200}[what]
        x_of = lambda t: left + (t - first_instant) * width / seconds
        on_curve = []
        line = root.find(f".//{SVG}polyline[@id='curve']")
        if line is not None:
            pts = points(line)
            check(len(pts) >= min(seconds / 60, width), f"{what}: {len(pts)} samples")
            for t, inclination in span_rows[1:]:
                x = x_of(t)
                # The curve between its two samples around x, against the library.
                i = max(k for k in range(len(pts)) if pts[k][0] <= x)
                (xa, ya), (xb, yb) = pts[i], pts[min(i + 1, len(pts) - 1)]
                y = ya if xb == xa else ya + (yb - ya) * (x - xa) / (xb - xa)
                check(abs(y - y_of(inclination)) <= 1.0,
                      f"{what}: at {t} the curve is at y {y:.2f}, the library at {y_of(inclination):.2f}")
                on_curve.append((x, y))
        else:
            envelope = points(root.find(f".//{SVG}polygon[@id='curve-envelope']"))
            check(len(envelope) == 2 * width, f"{what}: {len(envelope)} envelope points")
            upper, lower = envelope[:len(envelope) // 2], envelope[len(envelope) // 2:][::-1]
            for t, inclination in span_rows[1::997]:
                column = min(int((x_of(t) - left)), len(upper) - 1)
                y = y_of(inclination)
                check(upper[column][1] - 1.0 <= y <= lower[column][1] + 1.0,
                      f"{what}: {t} at y {y:.2f} is outside its column {upper[column][1]:.2f} to {lower[column][1]:.2f}")
                on_curve.append((upper[column][0], y))
        if renderer:
            with open(os.path.join(folder, "picture.svg"), "wb") as f:
                f.write(svg)
            png = os.path.join(folder, "picture.png")
            subprocess.run([renderer, "-o", png, os.path.join(folder, "picture.svg")], check=True)
            curve_is_drawn(png, on_curve, what)

    # What the picture says can be read back: the hour of each time-axis
    # label at its x (in Berlin), the shaded bands (odd tables, and 48), the
    # "now" marker where now is in the span and nowhere else.
    epoch = datetime.datetime(1992, 1, 1, tzinfo=datetime.timezone.utc)
    berlin = zoneinfo.ZoneInfo("Europe/Berlin")
    for what, span, first_instant in (("day", ["--from", "2026-12-23T00:00:00Z", "--hours", "24"], 1103760000),
                                      ("hour", ["--from", "2026-12-23T10:00:00Z", "--hours", "1"], 1103796000)):
        root = ET.fromstring(run([*span, "--format", "svg"], folder))
        left, width, _ = mapping(root)
        seconds = float(span[3]) * 3600
        instant_at = lambda x: first_instant + (x - left) * seconds / width
        labels = [t for t in root.find(f".//{SVG}g[@id='time-axis']").iter(SVG + "text")
                  if t.text and t.text.endswith(":00")]
        check(len(labels) >= 1, f"{what}: no hour labels")
        for label in labels:
            # x has one decimal: the instant is known to within a few seconds.
            t = instant_at(float(label.get("x")))
            local = (epoch + datetime.timedelta(seconds=t + 60)).astimezone(berlin)
            check(label.text == f"{local.hour:02d}:00" and local.minute < 2,
                  f"{what}: the label {label.text} at x {label.get('x')} is {local:%H:%M} in Berlin")
        shaded = [r for r in root.find(f".//{SVG}g[@id='tables']").iter(SVG + "rect")]
        check(len(shaded) >= 1, f"{what}: no shaded band")
        for band in shaded:
            # Two seconds past the band's left edge: inside even table 48.
            table = int(instant_at(float(band.get("x"))) + 2) % 86164 // 1795
            check(table % 2 == 1 or table == 48, f"{what}: table {table} is shaded")
        now = time.time() - 694224000
        in_span = first_instant <= now < first_instant + seconds
        check((root.find(f".//{SVG}g[@id='now']") is not None) == in_span,
              f"{what}: the 'now' marker {'missing' if in_span else 'outside the span'}")
    root = ET.fromstring(run(["--from", "now", "--hours", "2", "--format", "svg"], folder))
    marker = root.find(f".//{SVG}g[@id='now']")
    check(marker is not None, "no 'now' marker when now is the span's start")
    if marker is not None:
        left, _, _ = mapping(root)
        x = float(marker.find(f"{SVG}line").get("x1"))
        check(abs(x - left) <= 1.0, f"the 'now' marker at x {x}, the span starts at {left}")

    # Any name gives a well-formed file, and reads back as text.
    with open(os.path.join(folder, "odd.dat"), "wb") as f:
        f.write(b"3,15,93,14,7,30,1,2.5,<&>\"'\x01\x1b\xff\xc2\x85]]>\xef\xbf\xbe")
    svg = run(["--reference", "odd.dat", "--from", "2026-12-23Z", "--hours", "6", "--format", "svg"], folder)
    root = ET.fromstring(svg)
    self_contained(root, "hostile name")
    title = root.find(f".//{SVG}text[@id='title']").text
    check(title == "<&>\"'\ufffd\ufffd\ufffd\ufffd]]>\ufffd", f"hostile name reads back as {title!r}")

    # No span makes a picture of 50 kB: the largest are the spans just short
    # of merging the tables (274 hours), in any zone.
    for hours in ("0.01", "1", "24", "36", "37", "100", "168", "250", "273", "274", "275",
                  "1000", "87600"):
        for zone in ("UTC", "America/St_Johns"):
            result = subprocess.run([schedule, "--from", "2026-12-23Z", "--hours", hours, "--format",
                                     "svg"], cwd=folder, capture_output=True, env=dict(os.environ, TZ=zone))
            check(result.returncode == 0 and 0 < len(result.stdout) < 50_000,
                  f"{hours} hours in {zone}: {len(result.stdout)} bytes")
    whole = subprocess.run([schedule, "--from", "1992-01-01T00:00:00Z", "--until", "2060-01-19T03:14:08Z",
                            "--format", "svg"], cwd=folder, capture_output=True)
    check(whole.returncode == 0 and len(whole.stdout) < 50_000, f"the whole range: {len(whole.stdout)} bytes")

    # The picture tells the truth: the legend names only what is drawn, no
    # label covers another, leaves the picture or is crossed by the "now"
    # line, the "now" label names the table in force then, the hour after
    # the clocks change says so, and the ticks are right up to both ends of
    # the range, in any zone. `clock` holds the clock still at a local time,
    # by faketime's library itself: the faketime command's semaphores can
    # clash with another run's, and then it runs nothing.
    def command(args, zone, clock):
        env = dict(os.environ, TZ=zone)
        if clock:
            # A sanitised build takes faketime's library in front of its own.
            env.update(LD_PRELOAD=libfaketime, FAKETIME=clock, ASAN_OPTIONS="verify_asan_link_order=0")
        return subprocess.run([schedule, *args], cwd=folder, capture_output=True, env=env)

    def picture(args, zone="Europe/Berlin", clock=None):
        result = command([*args, "--format", "svg"], zone, clock)
        check(result.returncode == 0, f"{args} in {zone}: exit {result.returncode}")
        return ET.fromstring(result.stdout)

    def in_force(zone, clock):
        """--at now: the local time, the system time and the table."""
        result = command(["--at", "now", "--format", "csv"], zone, clock)
        record = list(csv.DictReader(io.StringIO(result.stdout.decode(), newline="")))[0]
        return record["at_local"], int(record["system_time"]), int(record["table"])

    def boxes(root):
        """Each text's box (x0, y0, x1, y1, text), from its font size and length."""
        found = []
        def walk(element, size, anchor):
            size = float(element.get("font-size", size))
            anchor = element.get("text-anchor", anchor)
            if element.tag == SVG + "text" and element.text and element.get("transform") is None \
                    and element.get("id") != "title":
                width = 0.6 * size * len(element.text)
                x, y = float(element.get("x")), float(element.get("y"))
                x0 = {"middle": x - width / 2, "end": x - width}.get(anchor, x)
                found.append((x0, y - 0.8 * size, x0 + width, y + 0.2 * size, element.text))
            for child in element:
                walk(child, size, anchor)
        walk(root, 12, "start")
        return found

    def legend(root):
        return " ".join(t.text for t in root.find(f".//{SVG}g[@id='legend']").iter(SVG + "text"))

    def table_numbers(root):
        return [t for t in root.find(f".//{SVG}g[@id='tables']").iter(SVG + "text")]

    def table_rows(args, zone, clock):
        """The span's CSV rows: each table and its start's system time."""
        out = command([*args, "--format", "csv"], zone, clock).stdout.decode()
        return [(int(r[0]), int(r[3])) for r in list(csv.reader(io.StringIO(out, newline="")))[1:]]

    def table_at(span_rows, instant):
        """The table of the row in force at a system time."""
        return [table for table, start in span_rows if start <= instant][-1]

    def local_time(zone, text):
        """A local time in a zone as faketime's clock text, and its instant."""
        moment = datetime.datetime.fromisoformat(text).replace(tzinfo=zoneinfo.ZoneInfo(zone))
        return text.replace("T", " "), int(moment.timestamp()) - 694224000

    readme_day = ["--from", "2026-12-23T00:00:00Z", "--hours", "24"]
    libfaketime = fake_clock.LIBRARY
    cases = {
        "today": (["--from", datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT00:00Z"),
                   "--hours", "24"], "Europe/Berlin", None),
        "a past day": (["--from", "2026-12-20T00:00Z", "--hours", "24"], "Europe/Berlin", None),
        "150 hours": (["--from", "2026-12-01T00:00Z", "--hours", "150"], "Europe/Berlin", None),
        "from now": (["--from", "now", "--hours", "6"], "Europe/Berlin", None),
        "clocks back": (["--from", "2026-10-24T22:00Z", "--hours", "12"], "Europe/Berlin", None),
        "clocks forward": (["--from", "2026-03-28T23:00Z", "--hours", "12"], "Europe/Berlin", None),
        # The hour shown twice: in the 1-hour steps of a shift, in the 2-hour
        # steps of the whole day, a midnight shown twice (kept on hours,
        # left out where the day's date would touch its offset), clocks back
        # by two hours (the second instants after the next reading's first).
        "New York falls back": (["--from", "2026-11-01T00:00", "--hours", "8"], "America/New_York", None),
        "Berlin falls back": (["--from", "2026-10-25T00:00", "--hours", "8"], "Europe/Berlin", None),
        "Berlin's whole day back": (["--from", "2026-10-25T00:00", "--hours", "25"], "Europe/Berlin", None),
        "Cuba's midnight twice": (["--from", "2026-10-31T20:00", "--hours", "12"], stated_zone.CUBA, None),
        "Cuba's whole day back": (["--from", "2026-11-01T00:00", "--hours", "25"], stated_zone.CUBA, None),
        "Troll two hours back": (["--from", "2026-10-25T00:00", "--hours", "8"], "Antarctica/Troll", None),
    }
    if libfaketime:
        # "now" held still: in the middle of the README's day; in table 48,
        # just after the start; at the start; in the last minute; at the
        # last second of a table and at the first of the next.
        for what, args, clock in (("now mid-day", readme_day, "2026-12-23T14:05:00"),
                                  ("now in table 48", readme_day, "2026-12-23T01:13:58"),
                                  ("now at the start", ["--from", "now", "--hours", "6"], "2026-12-23T09:00:00"),
                                  ("now at the end", readme_day, "2026-12-24T00:59:30"),
                                  ("now ending table 25", readme_day, "2026-12-23T14:11:49"),
                                  ("now beginning table 26", readme_day, "2026-12-23T14:11:50")):
            cases[what] = (args, "Europe/Berlin", clock)
    for what, (args, zone, clock) in cases.items():
        faked_clock, instant = local_time(zone, clock) if clock else (None, None)
        before = in_force(zone, faked_clock)
        root = picture(args, zone, faked_clock)
        after = in_force(zone, faked_clock)
        found = boxes(root)
        for i, a in enumerate(found):
            check(0 <= a[0] and a[2] <= 1200, f"{what}: the label {a[4]!r} runs off the picture, {a[0]:.0f} to {a[2]:.0f}")
            for b in found[i + 1:]:
                overlap = a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]
                check(not overlap, f"{what}: the labels {a[4]!r} and {b[4]!r} overlap")
        now = root.find(f".//{SVG}g[@id='now']")
        words = legend(root)
        check(("when this was drawn" in words) == (now is not None), f"{what}: legend {words!r}")
        numbers = table_numbers(root)
        check(("number on top" in words) == bool(numbers), f"{what}: legend {words!r}, {len(numbers)} numbers")
        if clock:
            check(now is not None, f"{what}: no 'now' marker")
            check(before[1] == instant, f"{what}: the clock held at {before[0]}, not {clock}")
        if now is not None:
            x = float(now.find(f"{SVG}line").get("x1"))
            for n in numbers:
                centre = float(n.get("x"))
                check(abs(centre - x) >= 0.3 * 10 * len(n.text) + 1,
                      f"{what}: the 'now' line at {x} crosses table {n.text} at {centre}")
            # The table in force then: as --at says it before and after the
            # picture (the same, on a clock held still), and as the span's
            # rows say it at that instant.
            label = now.find(f"{SVG}text").text
            check(label in (f"now \u00b7 table {before[2]}", f"now \u00b7 table {after[2]}"),
                  f"{what}: the 'now' label {label!r}, --at now says table {before[2]} then {after[2]}")
            if clock:
                table = table_at(table_rows(args, zone, faked_clock), instant)
                check(label == f"now \u00b7 table {table}", f"{what}: the 'now' label {label!r}, the rows say table {table}")
            box = next(b for b in found if b[4] == label)
            check(not box[0] <= x <= box[2], f"{what}: the 'now' line at {x} runs through its label {box[:3]}")
    check(not table_numbers(picture(cases["150 hours"][0])), "150 hours: table numbers drawn")
    # Where the clocks change, the first hour after says its offset.
    for what, offset in (("clocks back", "+01:00"), ("clocks forward", "+02:00")):
        labels = [t.text for t in picture(cases[what][0]).find(f".//{SVG}g[@id='time-axis']").iter(SVG + "text")]
        check(offset in labels, f"{what}: no {offset} under the hour after the change: {labels}")
    # The hour shown twice has two labels, each at its own instant, the
    # second with the offset that it is in; every hour of the shift has one.
    for what, hour, offsets in (("New York falls back", "01:00", ("-04:00", "-05:00")),
                                ("Berlin falls back", "02:00", ("+02:00", "+01:00")),
                                ("Berlin's whole day back", "02:00", ("+02:00", "+01:00"))):
        args, zone, _ = cases[what]
        root = picture(args, zone)
        left, width, _ = mapping(root)
        axis = root.find(f".//{SVG}g[@id='time-axis']")
        texts = [(t.text, float(t.get("x")), int(t.get("y"))) for t in axis.iter(SVG + "text")]
        twice = [x for text, x, _ in texts if text == hour]
        notes = {x: text for text, x, y in texts if y > min(y for _, _, y in texts)}
        check(len(twice) == 2, f"{what}: {len(twice)} labels {hour}: {texts}")
        if len(twice) == 2:
            first = local_time(zone, args[1])[1]
            seconds = float(args[3]) * 3600
            tz = zoneinfo.ZoneInfo(zone)
            for x, offset in zip(twice, offsets):
                t = first + (x - left) * seconds / width
                local = (epoch + datetime.timedelta(seconds=t + 60)).astimezone(tz)
                check(local.strftime("%H:%M") in (hour, hour[:3] + "01") and local.strftime("%z")[:3] == offset[:3],
                      f"{what}: the label {hour} at x {x} is {local:%H:%M%z}")
            check(notes.get(twice[0]) != offsets[1] and notes.get(twice[1]) == offsets[1],
                  f"{what}: under the two {hour}: {notes.get(twice[0])!r}, {notes.get(twice[1])!r}")
    # Every hour of these shifts has its tick, evenly spaced, in the order
    # of time, and so also where the clocks go back by two hours.
    for what, count in (("New York falls back", 9), ("Berlin falls back", 9), ("Troll two hours back", 9),
                        ("Cuba's midnight twice", 13)):
        args, zone, _ = cases[what]
        axis = picture(args, zone).find(f".//{SVG}g[@id='time-axis']")
        xs = [float(line.get("x1")) for line in axis.iter(SVG + "line")]
        gaps = [b - a for a, b in zip(xs, xs[1:])]
        check(len(xs) == count and gaps and max(gaps) - min(gaps) <= 0.2 and min(gaps) > 0,
              f"{what}: {len(xs)} ticks, not {count}, gaps {gaps}")
    # The ends of the range: every hour, evenly spaced, in zones far apart
    # whose clocks never change (as stated: no real zone's rule of 2060 is
    # settled).
    for zone in ("UTC", stated_zone.PLUS_14, stated_zone.MINUS_10):
        for args, count in ((["--from", "2060-01-18T20:00Z", "--until", "2060-01-19T03:14:08Z"], 8),
                            (["--from", "1992-01-01T00:00Z", "--hours", "12"], 13)):
            axis = picture(args, zone).find(f".//{SVG}g[@id='time-axis']")
            xs = [float(line.get("x1")) for line in axis.iter(SVG + "line")]
            check(len(xs) == count, f"{args} in {zone}: {len(xs)} ticks, not {count}")
            gaps = [b - a for a, b in zip(xs, xs[1:])]
            check(gaps and max(gaps) - min(gaps) <= 0.2 and min(gaps) > 0,
                  f"{args} in {zone}: tick gaps {gaps}")

    # Extreme maximum inclinations give a well-formed picture whose figures
    # are numbers; the largest float is warned about, and that is all.
    for inclination in ("1e39", "1.2e-38", "0", "-3.4e38"):
        with open(os.path.join(folder, "extreme.dat"), "w") as f:
            f.write(f"3,15,93,14,7,30,1,{inclination},TESTSAT1")
        result = subprocess.run([schedule, "--reference", "extreme.dat", "--from", "2026-12-23Z",
                                 "--hours", "30", "--format", "svg"], cwd=folder, capture_output=True,
                                env=dict(os.environ, TZ="Europe/Berlin"))
        what = f"maximum inclination {inclination}"
        check(result.returncode == 0, f"{what}: exit {result.returncode} {result.stderr}")
        try:
            root = ET.fromstring(result.stdout)
        except ET.ParseError as error:
            check(False, f"{what}: not well-formed: {error}")
            continue
        self_contained(root, what)
        for element in root.iter():
            for name in ("x", "y", "x1", "y1", "x2", "y2", "width", "height", "data-value"):
                if element.get(name) is not None:
                    try:
                        float(element.get(name))
                    except ValueError:
                        check(False, f"{what}: {name}={element.get(name)!r} is no number")

print("svg sizes: " + ", ".join(f"{k} {v} bytes" for k, v in sizes.items()))
print(f"svg pictures: {len(failures)} failures")
if not failures and not (renderer and libfaketime):
    # A visible skip, or under CI=true a failure: the rendering and the
    # clock held still are part of the check.
    if not renderer:
        fake_clock.end_without("rsvg-convert", "the rendered pictures")
    fake_clock.end_without("libfaketime", "the 'now' label")
sys.exit(1 if failures else 0)
