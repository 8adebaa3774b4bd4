#!/usr/bin/env python3
"""The rule that sidtrack-schedule's memory of the zone rests on, held to
the time zone database of this machine: no zone changes its offset from
GMT twice within a day (86400 s) over the valid range (1992-01-01 to
2060-01-19, with a day's margin either side, as far as the memory looks
ahead).

Every zone of the database (the Z lines of tzdata.zi; links name the same
data) is read from its TZif file: the transitions it lists and, past the
last of them, those of the POSIX rule at its end. Each is a candidate; it
is a change where the C library's localtime (Python's time module calls
it, with TZ set to the zone) gives another offset the second before it
than at it. The check fails where two changes of a zone lie less than a
day apart, and where the C library's offset at any Monday noon of the range
is not the one the changes before it leave: then the candidates missed one.

Usage: zone_rule_check.py [ZONEINFO]

ZONEINFO is TZDIR where that is set, else /usr/share/zoneinfo; TZDIR is
set to it, so that the C library reads the zones of the files read here.
"""
import os
import struct
import sys
import time

ZONEINFO = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("TZDIR") or "/usr/share/zoneinfo"
os.environ["TZDIR"] = ZONEINFO
DAY = 86400
FIRST = 694224000 - DAY  # 1992-01-01T00:00:00Z, a day before
LAST = 694224000 + 2**31 + 2 * DAY  # 2060-01-19T03:14:08Z, two days on


def read_tzif(path):
    """The transitions (Unix seconds), each one's offset, the offset
    before the first, and the POSIX rule at the end."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"TZif":
        raise ValueError(f"{path}: not a TZif file")

    def counts(at):
        return struct.unpack(">6l", data[at + 20:at + 44])

    isutc, isstd, leap, times, types, chars = counts(0)
    if data[4] < ord("2"):
        raise ValueError(f"{path}: version 1 only")
    at = 44 + times * 5 + types * 6 + chars + leap * 8 + isstd + isutc  # the 32-bit block
    isutc, isstd, leap, times, types, chars = counts(at)
    at += 44
    transitions = struct.unpack(f">{times}q", data[at:at + 8 * times])
    at += 8 * times
    indices = data[at:at + times]
    at += times
    offsets = [struct.unpack(">lBB", data[at + 6 * i:at + 6 * i + 6])[0] for i in range(types)]
    at += 6 * types + chars + leap * 12 + isstd + isutc
    footer = data[at:].split(b"\n")[1].decode()
    return list(transitions), [offsets[i] for i in indices], offsets[0], footer


def posix_parts(rule):
    """A POSIX TZ string as (standard offset, daylight offset, start, end),
    the offsets east of GMT, the last three None without daylight time."""
    at = 0

    def name():
        nonlocal at
        if rule[at] == "<":
            at = rule.index(">", at) + 1
        else:
            while at < len(rule) and rule[at].isalpha():
                at += 1

    def clock(default_sign=1):
        nonlocal at
        sign = default_sign
        if rule[at] in "+-":
            sign = -1 if rule[at] == "-" else 1
            at += 1
        parts = [0, 0, 0]
        for i in range(3):
            start = at
            while at < len(rule) and rule[at].isdigit():
                at += 1
            parts[i] = int(rule[start:at])
            if i == 2 or at >= len(rule) or rule[at] != ":":
                break
            at += 1
        return sign * (parts[0] * 3600 + parts[1] * 60 + parts[2])

    def date():
        nonlocal at
        if rule[at] == "M":
            end = at + 1
            while end < len(rule) and rule[end] not in ",/":
                end += 1
            month, week, weekday = (int(x) for x in rule[at + 1:end].split("."))
            at = end
            when = ("M", month, week, weekday)
        else:
            julian = rule[at] == "J"
            at += julian
            start = at
            while at < len(rule) and rule[at].isdigit():
                at += 1
            when = ("J" if julian else "N", int(rule[start:at]))
        seconds = 7200
        if at < len(rule) and rule[at] == "/":
            at += 1
            seconds = clock()
        return when, seconds

    name()
    standard = -clock()
    if at == len(rule):
        return standard, None, None, None
    name()
    daylight = standard + 3600
    if at < len(rule) and rule[at] != ",":
        daylight = -clock()
    if at == len(rule):
        raise ValueError(f"daylight time without its rules: {rule!r}")
    at += 1
    start = date()
    at += 1
    end = date()
    return standard, daylight, start, end


def days_from_civil(y, m, d):
    y -= m <= 2
    era = y // 400
    yoe = y - era * 400
    doy = (153 * (m - 3 if m > 2 else m + 9) + 2) // 5 + d - 1
    return era * 146097 + yoe * 365 + yoe // 4 - yoe // 100 + doy - 719468


def day_of(year, when):
    """Days from 1970-01-01 to the rule's date in the year."""
    leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
    jan1 = days_from_civil(year, 1, 1)
    if when[0] == "J":  # 1 to 365, February 29 never counted
        n = when[1]
        return jan1 + n - 1 + (1 if leap and n >= 60 else 0)
    if when[0] == "N":  # 0 to 365, February 29 counted
        return jan1 + when[1]
    _, month, week, weekday = when
    first = days_from_civil(year, month, 1)
    length = [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]
    day = first + (weekday - (first + 4) % 7) % 7 + 7 * (week - 1)  # 1970-01-01 was a Thursday
    while day >= first + length:
        day -= 7
    return day


def footer_candidates(rule, after):
    standard, daylight, start, end = posix_parts(rule)
    if daylight is None:
        return []
    found = []
    for year in range(time.gmtime(after).tm_year - 1, 2062):
        found.append(day_of(year, start[0]) * DAY + start[1] - standard)
        found.append(day_of(year, end[0]) * DAY + end[1] - daylight)
    return [t for t in found if t > after]


def zones():
    with open(os.path.join(ZONEINFO, "tzdata.zi")) as f:
        return sorted(line.split()[1] for line in f if line.startswith("Z "))


def offset(t):
    return time.localtime(t).tm_gmtoff


failures = []
closest = (2**62, None)
checked = 0
for zone in zones():
    transitions, offsets, first_offset, footer = read_tzif(os.path.join(ZONEINFO, zone))
    candidates = sorted(set(transitions + footer_candidates(
        footer, transitions[-1] if transitions else FIRST - DAY)))
    os.environ["TZ"] = zone
    time.tzset()
    changes = [t for t in candidates if FIRST <= t <= LAST and offset(t - 1) != offset(t)]
    checked += 1
    for a, b in zip(changes, changes[1:]):
        if b - a < closest[0]:
            closest = (b - a, f"{zone} at {time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(a))}")
        if b - a < DAY:
            failures.append(f"{zone}: changes {b - a} s apart at {a} and {b}")
    # Every Monday noon (GMT) of the range: the offset the changes leave.
    at, expected, i = FIRST - (FIRST - 4 * DAY) % (7 * DAY) + 7 * DAY + DAY // 2, None, 0
    expected = offset(FIRST)
    while at <= LAST:
        while i < len(changes) and changes[i] <= at:
            expected = offset(changes[i])
            i += 1
        if offset(at) != expected:
            failures.append(f"{zone}: offset {offset(at)} at {at}, not {expected}: a change missed")
            break
        at += 7 * DAY

for failure in failures:
    print("FAIL", failure)
print(f"zones: {checked} checked, closest changes {closest[0]} s apart ({closest[1]}), "
      f"{len(failures)} failures")
sys.exit(1 if failures or checked < 300 else 0)
