"""The Python module against figures worked out apart from it: the hexfloat
goldens of the C++ tests, and sidtrack-schedule itself (--at, the CSV of a
span, its messages); its arrays against its own per-instant calls; its
errors; a reference read and written back byte for byte.

The environment names the program and the example reference:
SIDTRACK_SCHEDULE and SIDTRACK_SAT_DAT.
"""
import csv
import datetime
import io
import json
import os
import stat
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest

import sidtrack

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import doubts  # noqa: E402  the program's lines about its reference's age and the clock

SCHEDULE = os.environ["SIDTRACK_SCHEDULE"]
SAT_DAT = os.environ["SIDTRACK_SAT_DAT"]
EPOCH = datetime.datetime(1992, 1, 1, tzinfo=datetime.timezone.utc)


def run_schedule(*arguments, reference=SAT_DAT, check=True):
    result = subprocess.run([SCHEDULE, "--reference", reference, *arguments],
                            capture_output=True, env=dict(os.environ, TZ="UTC"))
    if check:
        assert result.returncode == 0, result.stderr
    return result


def bits(value):
    return np.float32(value).view(np.uint32)


def satellite_at(system_time, node, max_inclination, name="GOLDEN"):
    """The satellite whose crossing is at a system time (the calendar is
    Gregorian over the range), so that the C++ goldens' crossings can be
    given as a reference holds them."""
    at = EPOCH + datetime.timedelta(seconds=system_time)
    sat = sidtrack.Satellite(at.month, at.day, at.year % 100, at.hour, at.minute, at.second,
                             node, max_inclination, name)
    assert sat.crossing_system_time == system_time
    return sat


# The C++ goldens of tests/unit/timing/sidereal_tracking_test.cpp (InclinationsAcrossTheDecades):
# crossing, check, node, maximum inclination, inclination.
GOLDENS = [
    (37980450, 13248078, 1, 2.5, "0x1.b6ad1ep-2"),
    (37980450, 21841736, 1, 2.5, "0x1.ee786p+0"),
    (37980450, 223355358, 1, 2.5, "-0x1.e352c6p+1"),
    (37980450, 233195283, 1, 2.5, "0x1.60527ap+2"),
    (37980450, 429868720, 1, 2.5, "-0x1.7bda02p+3"),
    (37980450, 412259720, 1, 2.5, "0x1.905dfcp+3"),
    (38463300, 632410145, 0, 7.25, "0x1.790d18p+4"),
    (37980450, 633495959, 1, 2.5, "-0x1.2fe646p+3"),
    (38463300, 1081076910, 0, 7.25, "0x1.f5e222p+4"),
    (38463300, 1076045423, 0, 7.25, "-0x1.91aa4ep+3"),
    (38463300, 1375488477, 0, 7.25, "0x1.61b42p+5"),
    (37980450, 1371242900, 1, 2.5, "0x1.62a052p+3"),
    (37980450, 1754663077, 1, 2.5, "-0x1.53a47p+4"),
    (38463300, 1754663077, 0, 7.25, "-0x1.8c2d86p+5"),
    (37980450, 2135433965, 1, 2.5, "0x1.bd5a6ap+4"),
    (37980450, 2133942929, 1, 2.5, "-0x1.eefceap+5"),
]


@pytest.mark.parametrize("crossing, check, node, max_inclination, golden", GOLDENS)
def test_inclination_is_the_golden_to_the_bit(crossing, check, node, max_inclination, golden):
    sat = satellite_at(crossing, node, max_inclination)
    want = bits(float.fromhex(golden))
    assert bits(sidtrack.inclination(sat, check)) == want
    # The same instant as a datetime64, and inside an array.
    at = np.datetime64(EPOCH.replace(tzinfo=None) + datetime.timedelta(seconds=check), "s")
    assert bits(sidtrack.inclination(sat, at)) == want
    assert bits(sidtrack.inclination(sat, np.array([0, check]))[1]) == want


def gmt_seconds(text):
    """Unix seconds of a CSV's ...Z time."""
    return int(np.datetime64(text.rstrip("Z"), "s").astype(np.int64))


# Instants across the range: its ends, table starts and the seconds
# before them, table 48's four seconds, a day and a year apart.
AT_INSTANTS = [
    "1992-01-01T00:00:00Z", "1992-01-01T00:29:54Z", "1992-01-01T00:29:55Z",
    "1992-01-01T23:56:00Z", "1992-01-01T23:56:03Z", "1992-01-01T23:56:04Z",
    "2000-02-29T12:00:00Z", "2026-12-23T06:42:54Z", "2026-12-23T06:42:55Z",
    "2026-12-23T08:00:00Z", "2026-12-24T06:38:23Z", "2038-01-19T03:14:08Z",
    "2059-12-31T23:59:59Z", "2060-01-19T03:14:07Z",
]


@pytest.mark.parametrize("at", AT_INSTANTS)
def test_facts_are_what_the_program_tells_at_an_instant(at):
    rows = list(csv.DictReader(io.StringIO(run_schedule("--at", at, "--format", "csv")
                                           .stdout.decode())))
    assert len(rows) == 1
    row = rows[0]
    sat = sidtrack.read_reference(SAT_DAT)
    for times in (np.datetime64(at.rstrip("Z"), "s"),
                  sidtrack.system_from_unix(gmt_seconds(at))):
        f = sidtrack.facts(sat, times)
        assert int(sidtrack.system_from_datetime64(f["at"]) if f["at"].dtype.kind == "M"
                   else f["at"]) == int(row["system_time"])
        assert int(f["sidereal_time"]) == int(row["sidereal_time"])
        assert int(f["table"]) == int(row["table"])
        assert int(f["seconds_left"]) == int(row["seconds_left"])
        assert bits(f["inclination"]) == bits(float(row["inclination"]))
        assert int(f["reference_age_days"]) == int(row["reference_age_days"])
        assert bits(f["amplitude"]) == bits(float(row["amplitude"]))
        for field, column in (("table_start", "table_start_gmt"), ("table_end", "table_end_gmt")):
            value = f[field]
            unix = (int(value.astype(np.int64)) if value.dtype.kind == "M"
                    else int(sidtrack.unix_from_system(value)))
            assert unix == gmt_seconds(row[column]), field
        assert int(sidtrack.tables(times)) == int(row["table"])


def test_facts_next_node_and_peak():
    """The next node and peak lie strictly later; the inclination changes
    its sign at a node (where the float sine is within a few millionths of
    a degree of 0), the peak's is the inclination there, and rising says
    where it goes."""
    sat = sidtrack.read_reference(SAT_DAT)
    times = np.arange(400_000_000, 400_000_000 + 2 * 86164, 997, dtype=np.int64)
    f = sidtrack.facts(sat, times)
    assert (f["next_node"] > times).all() and (f["next_node"] - times <= 43082).all()
    assert (f["next_peak"] > times).all() and (f["next_peak"] - times <= 43082).all()
    assert (np.abs(sidtrack.inclination(sat, f["next_node"])) < 1e-5).all()
    before = sidtrack.inclination(sat, f["next_node"] - 60)
    after = sidtrack.inclination(sat, f["next_node"] + 60)
    assert (np.sign(before) == -np.sign(after)).all() and (before != 0).all()
    assert (bits(sidtrack.inclination(sat, f["next_peak"])) == bits(f["peak_inclination"])).all()
    assert (f["rising"] == (f["peak_inclination"] > f["inclination"])).all()
    assert f["peak_in_range"].all()
    # The last instants: the next peak may fall past the range.
    last = sidtrack.facts(sat, sidtrack.LAST_VALID_SYSTEM_TIME)
    assert last["next_peak"] > sidtrack.LAST_VALID_SYSTEM_TIME
    assert not last["peak_in_range"] and last["peak_inclination"] == 0


def program_rows(start, end, reference=SAT_DAT):
    out = run_schedule("--from", start, "--until", end, "--format", "csv",
                       reference=reference).stdout.decode()
    return list(csv.DictReader(io.StringIO(out)))


def second_reference(tmp_path):
    path = tmp_path / "second.dat"
    path.write_bytes(b"7,4,12,1,2,3,0,7.250000,SECOND")
    return str(path)


@pytest.mark.parametrize("start, end", [
    ("2026-12-23T07:00:00Z", "2026-12-23T08:00:00Z"),  # the README's hour
    ("1992-01-01T00:00:00Z", "1992-01-03T00:00:00Z"),  # the range's start
    ("2060-01-17T00:00:00Z", "2060-01-19T03:14:08Z"),  # its end, included
    ("2026-12-23T06:42:55Z", "2026-12-30T06:42:56Z"),  # a week from a table's start
])
def test_schedule_is_the_programs_csv(tmp_path, start, end):
    first = sidtrack.read_reference(SAT_DAT)
    second_path = second_reference(tmp_path)
    second = sidtrack.read_reference(second_path)
    wants = [program_rows(start, end), program_rows(start, end, second_path)]
    for begin, finish in ((np.datetime64(start.rstrip("Z"), "s"),
                           np.datetime64(end.rstrip("Z"), "s")),
                          (int(sidtrack.system_from_unix(gmt_seconds(start))),
                           int(sidtrack.system_from_unix(gmt_seconds(end))))):
        got = sidtrack.schedule([first, second], begin, finish)
        lengths = {len(column) for column in got.values()}
        assert lengths == {2 * len(wants[0])}
        for i, row in enumerate(got["table"]):
            want = wants[i % 2][i // 2]
            assert got["satellite"][i] == ("TESTSAT1", "SECOND")[i % 2]
            assert int(row) == int(want["table"])
            assert int(got["system_time"][i]) == int(want["system_time"])
            assert int(got["seconds"][i]) == int(want["seconds"])
            assert int(got["start_gmt"][i].astype(np.int64)) == gmt_seconds(want["start_gmt"])
            assert bits(got["inclination"][i]) == bits(float(want["inclination"]))
        alone = sidtrack.schedule(first, begin, finish)
        assert (alone["inclination"] == got["inclination"][::2]).all()


def test_schedule_columns_make_a_data_frame():
    pandas = pytest.importorskip("pandas")
    sat = sidtrack.read_reference(SAT_DAT)
    frame = pandas.DataFrame(sidtrack.schedule(sat, np.datetime64("2026-12-23T07:00:00"),
                                               np.datetime64("2026-12-23T08:00:00")))
    assert list(frame.columns) == ["satellite", "table", "start_gmt", "system_time", "seconds",
                                   "inclination"]
    assert list(frame["table"]) == [13, 14, 15]
    assert frame["inclination"].dtype == np.float32
    assert str(frame["start_gmt"].dtype).startswith("datetime64")


def test_arrays_equal_the_calls_per_instant():
    rng = np.random.default_rng(1795)
    sat = sidtrack.read_reference(SAT_DAT)
    system = rng.integers(0, sidtrack.LAST_VALID_SYSTEM_TIME, size=(40, 25), endpoint=True)
    system[0, :4] = [0, 1, sidtrack.LAST_VALID_SYSTEM_TIME, 86160]
    dates = sidtrack.datetime64_from_system(system)
    for times in (system, dates, system.astype(np.uint32), dates.astype("datetime64[ms]") +
                  np.timedelta64(999, "ms")):
        inclinations = sidtrack.inclination(sat, times)
        tables = sidtrack.tables(times)
        facts = sidtrack.facts(sat, times)
        assert inclinations.shape == tables.shape == facts.shape == system.shape
        assert inclinations.dtype == np.float32 and tables.dtype == np.int32
        for index in np.ndindex(system.shape):
            one = times[index]
            assert bits(sidtrack.inclination(sat, one)) == bits(inclinations[index])
            assert sidtrack.tables(one) == tables[index]
            assert sidtrack.facts(sat, one) == facts[index]
            assert bits(facts[index]["inclination"]) == bits(inclinations[index])
    # Non-contiguous and reversed views are read as they look.
    view = system[::3, ::-2]
    assert (sidtrack.inclination(sat, view) == sidtrack.inclination(sat, view.copy())).all()


def test_conversions():
    system = np.array([0, 1, sidtrack.LAST_VALID_SYSTEM_TIME, -5])
    unix = sidtrack.unix_from_system(system)
    assert list(unix) == [694224000, 694224001, 694224000 + 2147483647, 694223995]
    assert (sidtrack.system_from_unix(unix) == system).all()
    dates = sidtrack.datetime64_from_system(system)
    assert dates.dtype == np.dtype("datetime64[s]")
    assert str(dates[0]) == "1992-01-01T00:00:00" and str(dates[2]) == "2060-01-19T03:14:07"
    assert (sidtrack.system_from_datetime64(dates) == system).all()
    # A fraction is floored, as sidtrack-schedule counts it down.
    assert sidtrack.system_from_datetime64(np.datetime64("1991-12-31T23:59:59.5")) == -1
    assert sidtrack.UNIX_SECONDS_AT_1992 == 694224000


BAD_TIMES = [
    # times, the message's start
    (np.array([0, 5, 2**31]), "times[2]: system time 2147483648 leaves the range"),
    (np.array([[0, 1, 2], [3, 4, -1]]), "times[1, 2]: system time -1 leaves the range"),
    (np.array(["2026-01-01", "NaT"], dtype="datetime64[s]"), "times[1]: NaT is not a time"),
    (np.array(["1991-12-31T23:59:59", "2000-01-01"], dtype="datetime64[s]"),
     "times[0]: 1991-12-31T23:59:59 leaves the range"),
    (np.array(["2060-01-19T03:14:08"], dtype="datetime64[s]"),
     "times[0]: 2060-01-19T03:14:08 leaves the range"),
    (np.array([7, 2**63 + 5], dtype=np.uint64),
     "times[1]: system time 9223372036854775813 leaves the range"),
    (np.int64(2**40), "times: system time 1099511627776 leaves the range"),
    (np.array(["9999-01-01"], dtype="datetime64[D]"), "times[0]: 9999-01-01T00:00:00 leaves"),
]


@pytest.mark.parametrize("times, message", BAD_TIMES)
def test_an_instant_outside_the_range_names_its_index(times, message):
    sat = sidtrack.read_reference(SAT_DAT)
    for call in (lambda: sidtrack.tables(times), lambda: sidtrack.inclination(sat, times),
                 lambda: sidtrack.facts(sat, times)):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value).startswith(message)
    if "leaves the range" in message:
        assert str(raised.value).endswith(
            " leaves the range that system times count exactly, "
            "1992-01-01T00:00:00Z to 2060-01-19T03:14:07Z")


# Every unit NumPy has, a few multiples, and a byte order not the machine's.
UNITS = ["Y", "3M", "M", "W", "D", "10D", "h", "m", "s", "25s", "ms", "250ms", "us", "ns",
         "ps", "fs", "as", ">M8[D]"]
# Counts that NumPy's own conversion to seconds wraps back into the range:
# their seconds leave 64 bits.
WRAPPED = {"Y": 394573983246375, "3M": 1578295932985498, "M": 4734887798956493,
           "W": 144115188075858844, "D": 144115188075876682, "10D": 72057594037929936,
           "h": 1152921504607346416, "m": 4611686018457354304, "25s": -8116567392360282711}
LAST_UNIX = sidtrack.UNIX_SECONDS_AT_1992 + sidtrack.LAST_VALID_SYSTEM_TIME


def datetime64_type(unit):
    return np.dtype(unit if unit.startswith(">") else f"datetime64[{unit}]")


def unix_seconds(count, unit):
    """The Unix seconds of a datetime64's count, floored, in Python's
    integers: a year or month by Python's calendar over the 400 years
    (146,097 days) that the Gregorian calendar repeats."""
    base, multiple = np.datetime_data(datetime64_type(unit))
    n = count * multiple
    if base in ("Y", "M"):
        months = 12 * n if base == "Y" else n
        cycles, year = divmod(1970 + months // 12 - 1, 400)
        days = (datetime.date(year + 1, months % 12 + 1, 1) - datetime.date(1970, 1, 1)).days
        return (days + 146097 * cycles) * 86400
    seconds = {"W": 604800, "D": 86400, "h": 3600, "m": 60, "s": 1}
    if base in seconds:
        return n * seconds[base]
    return n // 10 ** (3 * ("ms", "us", "ns", "ps", "fs", "as").index(base) + 3)


def least_count(unit, unix):
    """The least count of the unit whose seconds are unix or later."""
    low, high = -2**63 + 1, 2**63 - 1
    while low < high:
        middle = (low + high) // 2
        low, high = (low, middle) if unix_seconds(middle, unit) >= unix else (middle + 1, high)
    return low


@pytest.mark.parametrize("unit", UNITS)
def test_a_datetime64_of_any_unit_is_read_exactly(unit):
    """Each count against Python's integers: the range's ends in the unit,
    the counts beside them, the extremes, and counts that wrap in NumPy."""
    sat = sidtrack.read_reference(SAT_DAT)
    first = least_count(unit, sidtrack.UNIX_SECONDS_AT_1992)
    after = least_count(unit, LAST_UNIX + 1)
    counts = [first - 1, first, after - 1, after, 0, 1, -1, 2**62, -2**62, 2**63 - 1, -2**63 + 1]
    counts += [WRAPPED[unit]] if unit in WRAPPED else []
    for count in counts:
        times = np.array([count]).astype(np.int64).view(datetime64_type(unit).newbyteorder("="))
        times = times.astype(datetime64_type(unit))
        unix = unix_seconds(count, unit)
        system = unix - sidtrack.UNIX_SECONDS_AT_1992
        shown = (str(np.datetime64(unix, "s")) if -2**63 < unix < 2**63
                 else f"the {datetime64_type(unit)} value {count}")
        if -2**63 <= system < 2**63:
            assert sidtrack.system_from_datetime64(times)[0] == system, count
        else:
            with pytest.raises(ValueError) as raised:
                sidtrack.system_from_datetime64(times)
            assert str(raised.value) == f"times[0]: {shown} cannot be converted: it leaves the " \
                "64-bit range"
        if 0 <= system <= sidtrack.LAST_VALID_SYSTEM_TIME:
            assert sidtrack.tables(times)[0] == sidtrack.tables(system), count
            assert bits(sidtrack.inclination(sat, times)[0]) == \
                bits(sidtrack.inclination(sat, system)), count
            continue
        for call in (lambda: sidtrack.tables(times), lambda: sidtrack.inclination(sat, times),
                     lambda: sidtrack.facts(sat, times)):
            with pytest.raises(ValueError) as raised:
                call()
            assert str(raised.value) == f"times[0]: {shown} leaves the range that system " \
                "times count exactly, 1992-01-01T00:00:00Z to 2060-01-19T03:14:07Z"
        # As the end of a span of the range's last hour (which may end a second past it).
        last_hour = sidtrack.LAST_VALID_SYSTEM_TIME - 3600
        if system == sidtrack.LAST_VALID_SYSTEM_TIME + 1:
            assert sidtrack.schedule(sat, last_hour, times[0])["system_time"][-1] < system
            continue
        with pytest.raises(ValueError) as raised:
            sidtrack.schedule(sat, last_hour, times[0])
        assert str(raised.value) == ("the span ends before it begins" if system < 0 else
                                     "the span leaves the range that system times count "
                                     "exactly, 1992-01-01T00:00:00Z to 2060-01-19T03:14:07Z")
    for times in (np.array(["NaT"], datetime64_type(unit)),
                  np.array([5, -2**63]).view("datetime64")):
        with pytest.raises(ValueError, match=r"^times\[0\]: (NaT|a datetime64 without a unit) is "
                           "not a time$"):
            sidtrack.tables(times)


def test_times_of_another_kind_are_refused():
    sat = sidtrack.read_reference(SAT_DAT)
    for times in (np.array([1.5]), ["2026-12-23"], np.array([True])):
        with pytest.raises(TypeError, match="expected datetime64 or integer system seconds"):
            sidtrack.inclination(sat, times)
    with pytest.raises(ValueError, match=r"unix\[0\]: system time -9223372036854775808 cannot"):
        sidtrack.system_from_unix(np.array([-2**63]))
    with pytest.raises(ValueError, match=r"system\[1\]: .* cannot be converted"):
        sidtrack.datetime64_from_system(np.array([0, 2**63 - 1]))


SAT = sidtrack.read_reference(SAT_DAT)
# The module's calls of instants: each with an instant it takes and one it
# refuses.
INSTANT_CALLS = {
    "tables": (sidtrack.tables, np.int64(400_000_000), np.int64(-1)),
    "tables of datetime64": (sidtrack.tables, np.datetime64("2026-12-23T08:00:00"),
                             np.datetime64("1991-12-31T23:59:59")),
    "inclination": (lambda t: sidtrack.inclination(SAT, t), np.int64(400_000_000),
                    np.int64(2**31)),
    "facts": (lambda t: sidtrack.facts(SAT, t), np.datetime64("2026-12-23T08:00:00", "ms"),
              np.datetime64("NaT", "ms")),
    "system_from_unix": (sidtrack.system_from_unix, np.int64(1_798_000_000), np.int64(-2**63)),
    "unix_from_system": (sidtrack.unix_from_system, np.uint64(5), np.uint64(2**63)),
    "datetime64_from_system": (sidtrack.datetime64_from_system, np.int64(0),
                               np.int64(2**63 - 1)),
    "system_from_datetime64": (sidtrack.system_from_datetime64, np.datetime64("2026-12-23", "D"),
                               np.datetime64("NaT", "D")),
}


@pytest.mark.parametrize("call, good, bad", INSTANT_CALLS.values(), ids=INSTANT_CALLS.keys())
def test_one_instant_gives_a_scalar(call, good, bad):
    """NumPy's scalar, as a ufunc gives: for the scalar, a 0-d array and a
    Python int, as for the element of a 1-d array."""
    want = call(np.array([good]))[0]
    ones = [good, np.array(good), np.array([good]).reshape(())]
    ones += [int(good)] if good.dtype.kind != "M" else []
    for one in ones:
        got = call(one)
        assert type(got) is type(want) and got.dtype == want.dtype, repr(one)
        assert got.tobytes() == want.tobytes(), repr(one)
    with pytest.raises(ValueError, match=r"^[a-z]+: "):  # no index to name
        call(np.array(bad))


@pytest.mark.parametrize("call, good, bad", INSTANT_CALLS.values(), ids=INSTANT_CALLS.keys())
def test_other_threads_run_while_the_instants_are_worked_through(monkeypatch, call, good, bad):
    """A thread that ticks must tick while the call goes through its
    instants. The call marks its own start and end: NumPy asks the input for
    its array as the call begins, and the bad last instant's index is made a
    tuple with np.unravel_index, here a dict's method, as it ends. The
    calling thread runs no bytecode in between, so the ticker sees a call
    under way only if the loop let it run. The loop is long, and tried again
    until the ticker is seen (a busy machine may not run it at once)."""
    times = np.full(2_000_000, good)
    times[-1] = bad
    marks = {}  # "start" once the call has begun, and the bad index once it ends
    monkeypatch.setattr(np, "unravel_index", marks.setdefault)

    class Instants:
        def __array__(self, dtype=None):
            marks["start"] = True
            return times

    ticks_within = []
    done = threading.Event()

    def ticker():
        while not done.is_set():
            if len(marks) == 1:
                ticks_within.append(1)

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        for _ in range(20):
            with pytest.raises(ValueError):
                call(Instants())
            assert len(marks) == 2  # the call did mark its end
            if ticks_within:
                break
            marks.clear()
    finally:
        done.set()
        thread.join()
    assert ticks_within, "the ticking thread never ran while the call went through its instants"


@pytest.mark.parametrize("start, end", [
    ("2026-12-23T08:00Z", "2026-12-23T08:00Z"),
    ("2026-12-23T08:00Z", "2026-12-23T07:00Z"),
    ("1991-12-31T23:59:59Z", "1992-01-01T01:00:00Z"),
    ("2060-01-19T00:00:00Z", "2060-01-19T03:14:09Z"),
    ("1980-01-01T00:00:00Z", "1985-01-01T00:00:00Z"),  # both ends outside, apart
    ("2070-01-01T00:00:00Z", "2080-01-01T00:00:00Z"),
])
def test_a_bad_span_is_refused_in_the_programs_words(start, end):
    program = run_schedule("--from", start, "--until", end, check=False)
    assert program.returncode == 2
    words = program.stderr.decode().split("\n")[0].removeprefix("sidtrack-schedule: ")
    sat = sidtrack.read_reference(SAT_DAT)
    with pytest.raises(ValueError) as raised:
        sidtrack.schedule(sat, np.datetime64(start.rstrip("Z"), "s"),
                          np.datetime64(end.rstrip("Z"), "s"))
    assert str(raised.value) == words


# Reference files that sidtrack-schedule refuses or warns about.
REFERENCES = [
    b"3,15,1993,14,7,30,1,2.500000,TESTSAT1",
    b"3,15,3026,14,7,30,1,2.500000,TESTSAT1",
    b"13,15,93,14,7,30,1,2.500000,TESTSAT1",
    b"2,30,93,14,7,30,1,2.500000,TESTSAT1",
    b"3,15,93,24,7,30,1,2.500000,TESTSAT1",
    b"3,15,93,14,60,30,1,2.500000,TESTSAT1",
    b"3,15,93,14,7,30,2,2.500000,TESTSAT1",
    b"3,15,93,14,7,30,1",
    b"3,15,93,14,7,30,1,2.5,",
    b"",
    b"x",
]


@pytest.mark.parametrize("record", REFERENCES)
def test_a_refused_reference_raises_the_programs_message(tmp_path, record):
    path = tmp_path / "ref.dat"
    path.write_bytes(record)
    program = run_schedule("--at", "2026-12-23T08:00Z", reference=str(path), check=False)
    assert program.returncode == 2
    with pytest.raises(ValueError) as raised:
        sidtrack.read_reference(str(path))
    assert f"sidtrack-schedule: {raised.value}\n" == program.stderr.decode()


@pytest.mark.parametrize("record", [b"3,15,93,14,7,30,1,12.5,TESTSAT1",
                                    b"3,15,93,14,7,30,1,-1,TESTSAT1",
                                    b"3,15,93,14,7,30,1,1e39,TESTSAT1"])
def test_an_odd_inclination_is_warned_about_in_the_programs_words(tmp_path, record):
    path = tmp_path / "ref.dat"
    path.write_bytes(record)
    program = run_schedule("--at", "2026-12-23T08:00Z", reference=str(path))
    with pytest.warns(UserWarning) as warned:
        sat = sidtrack.read_reference(str(path))
    assert [f"sidtrack-schedule: {w.message}\n" for w in warned] == \
        [doubts.without_doubts(program.stderr).decode()]
    assert [p.field for p in sat.problems()] == ["maximum inclination"]


def test_files_that_cannot_be_read(tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        sidtrack.read_reference(tmp_path / "missing.dat")
    assert raised.value.filename == str(tmp_path / "missing.dat")
    with pytest.raises(IsADirectoryError):
        sidtrack.read_reference(tmp_path)


# Records as the store writes them (the name is any word, its bytes kept).
RECORDS = [
    b"3,15,93,14,7,30,1,2.500000,TESTSAT1",
    b"12,31,91,23,59,59,0,0.000000,X",
    b"2,29,0,0,0,0,0,10.000000,NINETEEN-CHARACTERS",
    b"1,1,92,0,0,0,1,0.100000,caf\xc3\xa9",
    b"1,1,92,0,0,0,1,3.141593,\xff\xfebytes",
]


@pytest.mark.parametrize("record", RECORDS)
def test_a_reference_read_and_written_back_byte_for_byte(tmp_path, record):
    path = tmp_path / "in.dat"
    path.write_bytes(record)
    sat = sidtrack.read_reference(path)
    copy = tmp_path / "copy.dat"
    sidtrack.write_reference(copy, sat)
    assert copy.read_bytes() == record
    assert sidtrack.read_reference(copy) == sat
    # Over an existing file: replaced whole, its mode kept.
    os.chmod(path, 0o640)
    sidtrack.write_reference(path, sidtrack.read_reference(SAT_DAT))
    assert path.read_bytes() == open(SAT_DAT, "rb").read()
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o640


def test_a_satellite_made_in_python_is_the_one_its_file_holds(tmp_path):
    sat = sidtrack.Satellite(month=3, day=15, year=93, hour=14, minute=7, second=30, node=1,
                             max_inclination=2.5, name="TESTSAT1")
    assert sat == sidtrack.read_reference(SAT_DAT)
    assert hash(sat) == hash(sidtrack.read_reference(SAT_DAT))
    heading = json.loads(run_schedule("--at", "2026-12-23T08:00Z", "--format", "json")
                         .stdout.decode())
    assert sat.crossing_system_time == heading["reference"]["system_time"]
    assert (sat.month, sat.day, sat.year, sat.hour, sat.minute, sat.second, sat.node,
            sat.max_inclination, sat.name) == (3, 15, 93, 14, 7, 30, 1, 2.5, "TESTSAT1")
    assert sat.problems() == [] and eval(repr(sat), {"Satellite": sidtrack.Satellite}) == sat
    path = tmp_path / "made.dat"
    sidtrack.write_reference(path, sat)
    assert path.read_bytes() == open(SAT_DAT, "rb").read()


@pytest.mark.parametrize("first, second, equal", [
    (2.5, 2.5, True),
    (float("nan"), float("nan"), True),
    (0.0, -0.0, False),
    (float("nan"), -float("nan"), False),
    (2.5, float(np.nextafter(np.float32(2.5), np.float32(3))), False),
])
def test_satellites_are_equal_by_their_records_bits(first, second, equal):
    """As a file tells them apart: a NaN is itself, -0 is not 0; and equal
    satellites hash alike, even where no object of one hash is left for the
    other to be made at."""
    one, two = (sidtrack.Satellite(3, 15, 93, 14, 7, 30, 1, value, "TESTSAT1")
                for value in (first, second))
    assert (one == two, one != two) == (equal, not equal)
    hashes = []
    for sat in (one, two):
        hashes.append(hash(sat))
        held = [float(i) for i in range(8)]  # noqa: F841  the freed floats taken up
    assert hashes[0] == hashes[1] or not equal
    assert (two in {one: "one"}) == equal


PROBLEMS = [
    # fields changed, the problems as (field, value, least, greatest)
    (dict(month=13), [("month", 13, 1, 12)]),
    (dict(month=2, day=29), [("day", 29, 1, 28)]),
    (dict(year=1993), [("year", 1993, 0, 99)]),
    (dict(hour=24, second=-1), [("hour", 24, 0, 23), ("second", -1, 0, 59)]),
    (dict(node=2, max_inclination=10.5), [("node", 2, 0, 1), ("maximum inclination", 10.5, 0, 10)]),
]


@pytest.mark.parametrize("change, problems", PROBLEMS)
def test_problems_name_field_value_and_range(change, problems):
    fields = dict(month=3, day=15, year=93, hour=14, minute=7, second=30, node=1,
                  max_inclination=2.5, name="TESTSAT1")
    sat = sidtrack.Satellite(**{**fields, **change})
    assert [(p.field, p.value, p.least, p.greatest) for p in sat.problems()] == problems


@pytest.mark.parametrize("name", ["", "TWENTY-CHARACTERS-XY", "TWO WORDS", "TAB\tNAME", "nul\0"])
def test_a_name_that_no_reference_can_hold_is_refused(name):
    with pytest.raises(ValueError, match="name: "):
        sidtrack.Satellite(3, 15, 93, 14, 7, 30, 1, 2.5, name)


def test_a_path_with_a_nul_byte_is_refused(tmp_path):
    """It would name the file of its first part."""
    path = tmp_path / "sat.dat"
    path.write_bytes(open(SAT_DAT, "rb").read())
    other = sidtrack.Satellite(7, 4, 12, 1, 2, 3, 0, 7.25, "SECOND")
    for name in (f"{path}\0.new", os.fsencode(path) + b"\0", tmp_path / "sat.dat\0x"):
        with pytest.raises(ValueError, match=r"^path: .* holds a NUL byte, which no file name "
                           "can$"):
            sidtrack.read_reference(name)
        with pytest.raises(ValueError, match=r"^path: .* holds a NUL byte"):
            sidtrack.write_reference(name, other)
    assert path.read_bytes() == open(SAT_DAT, "rb").read()
    assert os.listdir(tmp_path) == ["sat.dat"]


def test_a_store_that_fails_raises_and_changes_nothing(tmp_path):
    sat = sidtrack.read_reference(SAT_DAT)
    with pytest.raises(OSError):
        sidtrack.write_reference(tmp_path, sat)  # a folder
    with pytest.raises(OSError):
        sidtrack.write_reference(tmp_path / "no-such-folder" / "x.dat", sat)
    assert not (tmp_path / "no-such-folder").exists()


def test_threads_share_nothing():
    """Calls from several threads at once (the lock released in each loop)
    give what one thread alone gives."""
    sat = sidtrack.read_reference(SAT_DAT)
    other = sidtrack.Satellite(7, 4, 12, 1, 2, 3, 0, 7.25, "SECOND")
    times = np.arange(0, sidtrack.LAST_VALID_SYSTEM_TIME, 10007, dtype=np.int64)
    want = {id(s): sidtrack.inclination(s, times) for s in (sat, other)}
    results = {}
    barrier = threading.Barrier(4)

    def work(key, s):
        barrier.wait()
        results[key] = (s, sidtrack.inclination(s, times))

    threads = [threading.Thread(target=work, args=(k, (sat, other)[k % 2])) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for s, got in results.values():
        assert (bits(got) == bits(want[id(s)])).all()


def test_the_example_prints_the_programs_figures():
    """doc/example.py, run from the source folder as the README runs it,
    prints what sidtrack-schedule prints for the same reference."""
    example = os.environ["SIDTRACK_EXAMPLE"]
    source = os.path.dirname(os.path.dirname(os.path.abspath(example)))
    out = subprocess.run([sys.executable, example], cwd=source, capture_output=True, check=True)
    reference = os.path.join(source, "doc", "recent.dat")  # the example's own
    heading = json.loads(run_schedule("--at", "2026-12-23T08:00Z", "--format", "json",
                                      reference=reference).stdout.decode())
    at = next(csv.DictReader(io.StringIO(run_schedule("--at", "2026-12-23T08:00Z", "--format",
                                                      "csv", reference=reference)
                                         .stdout.decode())))
    want = [f"{heading['satellite']} {heading['reference']['system_time']}",
            f"{at['table']} {at['seconds_left']} {at['inclination']}"]
    for row in program_rows("2026-12-23T07:00:00Z", "2026-12-23T08:00:00Z", reference):
        want.append(f"{row['table']} {row['start_gmt'].rstrip('Z')} {row['inclination']}")
    assert out.stdout.decode().split("\n") == want + [""]


# ---------------------------------------------------------------------------
# Stations and pointing.

STATION_FILE = """\
# the station, then each satellite's slot
station BERLIN 52.52 13.405 34
satellite TESTSAT1 19.2
satellite EQ 19.2E
satellite WEST 30W
"""


def write_station(tmp_path, text=STATION_FILE):
    path = tmp_path / "station.txt"
    path.write_text(text)
    return path


def test_a_station_is_read_as_its_file_gives_it(tmp_path):
    station = sidtrack.read_station(write_station(tmp_path))
    assert (station.name, station.latitude, station.longitude, station.height_m) == (
        "BERLIN", 52.52, 13.405, 34.0)
    assert station.satellites == {"TESTSAT1": 19.2, "EQ": 19.2, "WEST": -30.0}


@pytest.mark.parametrize("text, message", [
    ("station A 91 0\n", "station.txt:1: latitude 91 is outside -90 to 90 degrees"),
    ("station A 0 0\nsatellite B 1\nsatellite B 2\n",
     "station.txt:3: the satellite 'B' is placed on line 2 already"),
    ("# nothing\n", "station.txt: no station line (station NAME LATITUDE LONGITUDE [HEIGHT])"),
])
def test_a_wrong_station_file_raises_the_programs_words(tmp_path, text, message):
    with pytest.raises(ValueError) as raised:
        sidtrack.read_station(write_station(tmp_path, text))
    assert str(raised.value) == str(tmp_path / message)


def test_a_station_that_cannot_be_read(tmp_path):
    with pytest.raises(FileNotFoundError):
        sidtrack.read_station(tmp_path / "missing")
    os.mkfifo(tmp_path / "fifo")  # refused at once: no writer is waited for
    with pytest.raises(ValueError, match="fifo: not a regular file"):
        sidtrack.read_station(tmp_path / "fifo")
    with pytest.raises(ValueError, match="NUL byte"):
        sidtrack.read_station(str(tmp_path / "station.txt") + "\0x")


def look_angles(latitude, longitude, height_m, sat_latitude, sat_longitude, radius=42164.17):
    """The azimuth, elevation and range from a WGS84 station to a point at
    the radius, by the station's local frame written out as a rotation of
    the Earth-fixed difference vector."""
    a, f = 6378.137, 1 / 298.257223563
    e2 = f * (2 - f)
    phi, lam = np.radians(latitude), np.radians(longitude)
    n = a / np.sqrt(1 - e2 * np.sin(phi) ** 2)
    h = height_m / 1000
    station = np.array([(n + h) * np.cos(phi) * np.cos(lam), (n + h) * np.cos(phi) * np.sin(lam),
                        (n * (1 - e2) + h) * np.sin(phi)])
    slat, slon = np.radians(sat_latitude), np.radians(sat_longitude)
    target = radius * np.array([np.cos(slat) * np.cos(slon), np.cos(slat) * np.sin(slon),
                                np.sin(slat)])
    rotation = np.array([[-np.sin(lam), np.cos(lam), 0],
                         [-np.sin(phi) * np.cos(lam), -np.sin(phi) * np.sin(lam), np.cos(phi)],
                         [np.cos(phi) * np.cos(lam), np.cos(phi) * np.sin(lam), np.sin(phi)]])
    east, north, up = rotation @ (target - station)
    return (np.degrees(np.arctan2(east, north)) % 360,
            np.degrees(np.arctan2(up, np.hypot(east, north))), np.linalg.norm(target - station))


def model_place(sat, slot, system_time):
    """The satellite's geocentric latitude and longitude by the model: the
    amplitude and the phase as the tracking call takes them (float32 years
    and fraction of the sidereal day), an orbit inclined by the amplitude."""
    ascending = sat.crossing_system_time - sat.node * 43082
    since = system_time - ascending
    sidereal = int(np.fmod(since, 86164))
    years = np.float32(np.float64(since) / 31536000.0)
    amplitude = np.radians(np.float64(np.float32(sat.max_inclination)) + np.float64(years) * 0.9)
    u = np.float64(np.float32(6.283185)) * np.float64(np.float32(sidereal) / np.float32(86164))
    # The orbit's plane turned by the amplitude about the node's line.
    position = np.array([np.cos(u), np.sin(u) * np.cos(amplitude), np.sin(u) * np.sin(amplitude)])
    latitude = np.degrees(np.arcsin(position[2]))
    longitude = slot + np.degrees(np.arctan2(position[1], position[0]) - u)
    return latitude, longitude


@pytest.mark.parametrize("site", [
    (52.52, 13.405, 34.0),     # north, west of the slot
    (-33.9, 151.2, 40.0),      # south, beyond the horizon
    (-25.9, 27.7, 1500.0),     # south, east of the slot
    (0.0, 19.2, 0.0),          # under the satellite
    (40.0, -75.0, 0.0),        # below the horizon
])
@pytest.mark.parametrize("max_inclination", [0.0, 2.5, 10.0])
def test_pointing_is_the_model_computed_another_way(tmp_path, site, max_inclination):
    path = write_station(tmp_path, "station S {} {} {}\nsatellite EQ 19.2\n".format(*site))
    station = sidtrack.read_station(path)
    sat = satellite_at(int(sidtrack.system_from_datetime64(np.datetime64("2020-01-01T00:00:00"))),
                       0, max_inclination, "EQ")
    # Before the reference and after it, through a sidereal day.
    times = sat.crossing_system_time + np.arange(-86164, 3 * 86164, 3917)
    got = sidtrack.pointing(sat, station, times)
    for i, t in enumerate(times):
        azimuth, elevation, range_km = look_angles(*site, *model_place(sat, 19.2, int(t)))
        assert got["elevation"][i] == pytest.approx(elevation, abs=1e-9)
        assert got["range_km"][i] == pytest.approx(range_km, abs=1e-6)
        # Near the zenith the azimuth turns fast with the place (and straight
        # up it is any): held to a ten-thousandth of the figures' 1e-4.
        if elevation < 89.9999:
            assert (got["azimuth"][i] - azimuth + 180) % 360 - 180 == pytest.approx(0, abs=1e-8)
    assert np.all((got["azimuth"] >= 0) & (got["azimuth"] < 360))


def test_pointing_known_cases_and_shapes(tmp_path):
    station = sidtrack.read_station(write_station(tmp_path))
    sat = satellite_at(int(sidtrack.system_from_datetime64(np.datetime64("2020-01-01T00:00:00"))),
                       0, 0.0, "EQ")
    at = sidtrack.pointing(sat, station, np.int64(sat.crossing_system_time))
    assert isinstance(at["azimuth"], np.float64)
    assert round(float(at["azimuth"]), 2) == 172.71
    assert round(float(at["elevation"]), 2) == 29.74
    grid = sidtrack.pointing(sat, station, np.full((2, 3), sat.crossing_system_time))
    assert grid["elevation"].shape == (2, 3) and np.all(grid["elevation"] == at["elevation"])
    with pytest.raises(ValueError, match=r"times\[1\]: .* leaves the range"):
        sidtrack.pointing(sat, station, [0, -1])
    other = satellite_at(sat.crossing_system_time, 0, 0.0, "NOWHERE")
    with pytest.raises(ValueError, match="the station 'BERLIN' places no satellite 'NOWHERE'"):
        sidtrack.pointing(other, station, 0)
