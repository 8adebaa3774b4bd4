#!/usr/bin/env python3
"""sidtrack-schedule --follow --append as a whole program on a clock that
faketime's library sets: a follow killed and started again, in a later
table and twice in the same one, leaves every row in the log exactly once,
the rows that fell due while it was down included, byte for byte the batch
output of the whole span; a last line torn by a crash is cut back first; a
log of another format or of another satellite is refused with status 2 and
left as it was; a new log is made as any new file is (0666 less the umask);
each row is one write with O_APPEND, and --fsync syncs after each. A log
of several satellites, cut between two records of a table, is continued
with the records still missing; one of another order, of some of them or
of others is refused.

Usage: append_check.py SCHEDULE SAT_DAT
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, failures, wait_for  # noqa: E402
import fake_clock  # noqa: E402
from fake_clock import table_start  # noqa: E402

schedule, sat_dat = (os.path.abspath(a) for a in sys.argv[1:3])
if fake_clock.LIBRARY is None:
    fake_clock.end_without("faketime", "the log of --append")
if not shutil.which("strace"):
    fake_clock.end_without("strace", "the log's writes and syncs")

work = tempfile.mkdtemp()
log = os.path.join(work, "tables.csv")


def content(path=log):
    with open(path, "rb") as f:
        return f.read()


begin = table_start(4) - 100
follow = [schedule, "--reference", sat_dat, "--from", f"@{begin}", "--format", "csv", "--follow",
          "--append", log]


def batch(until, reference=sat_dat, format="csv"):
    return subprocess.run([schedule, "--reference", reference, "--from", f"@{begin}", "--until",
                           f"@{until}", "--format", format], capture_output=True,
                          env=dict(os.environ, TZ="Europe/Berlin")).stdout


def run_until(clock, rows, what):
    """A follow into the log on a clock that reads `clock` at its start,
    killed (SIGKILL, as a crash) once the log holds `rows` lines."""
    process = subprocess.Popen(follow, env=fake_clock.clock_env(clock), stderr=subprocess.PIPE)
    wait_for(lambda: os.path.exists(log) and content().count(b"\n") >= rows
             or process.poll() is not None, what)
    process.kill()
    process.wait()
    return process


# Started 2 s before table 7: tables 3 to 6 at once, 7 at its start.
fake_clock.remove_stale()
os.umask(0o027)
run_until(table_start(7) - 2, 6, "the first run's rows")
check(content() == batch(table_start(7) + 1), f"first run: {content()}")
check(os.stat(log).st_mode & 0o777 == 0o640, f"a new log's mode {oct(os.stat(log).st_mode)}")
os.umask(0o022)
# Down over tables 8 to 10: started again in table 10, those come at once.
run_until(table_start(10) + 5, 9, "the rows missed while down")
check(content() == batch(table_start(10) + 1), f"after a restart: {content()}")
# Twice more in table 10: nothing new, and nothing twice.
for second in (100, 200):
    process = subprocess.Popen(follow, env=fake_clock.clock_env(table_start(10) + second),
                               stderr=subprocess.PIPE)
    # Once the follow waits for table 11 its log is what it will be until
    # then: its state in /proc says it sleeps in its wait.
    wait_for(lambda: process.poll() is not None or
             "poll" in open(f"/proc/{process.pid}/wchan").read(),
             "the follow waiting")
    process.kill()
    process.wait()
    check(content() == batch(table_start(10) + 1), f"restarted within table 10: {content()}")

# A crash in the middle of a row's write: the part is cut back, and the
# rows go on after the last whole one.
whole = content()
with open(log, "ab") as f:
    f.write(whole.split(b"\r\n")[-2][:20])
process = run_until(table_start(12) + 5, 11, "the rows after a torn line")
check(content() == batch(table_start(12) + 1), f"after a torn line: {content()}")
check(b"its last line was cut short" in process.stderr.read(), "the cut is said")

# Another format, another satellite: refused, the file as it was.
other = os.path.join(work, "other.dat")
with open(other, "w") as f:
    f.write("3,15,93,14,7,30,1,3.500000,TESTSAT1")
json_log = os.path.join(work, "tables.json")
subprocess.run([schedule, "--reference", sat_dat, "--from", f"@{begin}", "--until",
                f"@{begin + 1}", "--format", "json", "--follow", "--append", json_log],
               env=fake_clock.clock_env(begin), capture_output=True)
for what, arguments, path in (
        ("json into a csv log", ["--reference", sat_dat, "--format", "json", "--append", log], log),
        ("text into a csv log", ["--reference", sat_dat, "--format", "text", "--append", log], log),
        ("another inclination's csv", ["--reference", other, "--format", "csv", "--append", log],
         log),
        ("another satellite's json", ["--reference", other, "--format", "json", "--append",
                                      json_log], json_log)):
    before, stat = content(path), os.stat(path)
    result = subprocess.run([schedule, "--from", f"@{begin}", "--follow", *arguments],
                            env=fake_clock.clock_env(table_start(13)), capture_output=True, timeout=20)
    check(result.returncode == 2, f"{what}: status {result.returncode}, {result.stderr}")
    check(content(path) == before and os.stat(path).st_mtime_ns == stat.st_mtime_ns,
          f"{what}: the file changed")
    check(result.stderr.decode().count("\n") == result.stderr.decode().count(
        "sidtrack-schedule:"), f"{what}: {result.stderr}")

# Each row one write on an O_APPEND descriptor, synced after each with
# --fsync: the calls as strace sees them, for a span whose rows are all due.


def log_calls(references, log_file, sync):
    """A follow of the span's rows, all due, into `log_file` under strace: the
    calls that open the log, and the writes and syncs on it, by name."""
    trace = os.path.join(work, "trace")
    subprocess.run(["strace", "-o", trace, "-e", "trace=openat,write,fdatasync", schedule,
                    *references, "--from", f"@{begin}", "--until", f"@{table_start(9)}",
                    "--format", "csv", "--follow", "--append", log_file, *sync],
                   env=dict(os.environ, TZ="Europe/Berlin"), capture_output=True)
    calls = open(trace).read().splitlines()
    name = os.path.basename(log_file)
    opened = [c for c in calls if name in c and "openat" in c]
    fd = opened[0].rsplit("= ", 1)[1] if opened else "?"
    return opened, [c.split("(")[0] for c in calls
                    if c.startswith((f"write({fd},", f"fdatasync({fd})"))]


for sync in ([], ["--fsync"]):
    traced = os.path.join(work, "traced.csv")
    if os.path.exists(traced):
        os.unlink(traced)
    opened, mine = log_calls(["--reference", sat_dat], traced, sync)
    check(len(opened) == 1 and "O_APPEND" in opened[0], f"the log's open: {opened}")
    records = batch(table_start(9)).count(b"\n")
    expected = (["write", "fdatasync"] if sync else ["write"]) * records
    check(mine == expected, f"{sync}: the log's calls {mine}")
    check(content(traced) == batch(table_start(9)), f"{sync}: the log {content(traced)}")

# Several satellites: a log of their records, cut by a crash between two
# of one table's records and in the middle of the next, is continued with
# that table's records still missing, then the tables missed while down,
# and holds each (table, satellite) record once, byte for byte the batch
# output of the span; a follow of the same satellites in another order, of
# some of them or of others refuses it untouched, with status 2. Into the
# log, each table's records are one write, synced once with --fsync.
references = []
for name, record in (("ALPHA", "3,15,93,14,7,30,1,2.500000,ALPHA"),
                     ("BETA", "6,1,20,3,0,0,0,0.100000,BETA"),
                     ("GAMMA", "1,1,5,0,0,0,1,1.500000,GAMMA")):
    references.append(os.path.join(work, f"{name}.dat"))
    with open(references[-1], "w") as f:
        f.write(record)
several_log = os.path.join(work, "several.csv")


def several(files, clock=None, until=None, more=()):
    span = [*files, "--from", f"@{begin}", "--format", "csv"]
    if until is not None:
        span += ["--until", f"@{until}"]
    if clock is None:
        return subprocess.run([schedule, *span], capture_output=True,
                              env=dict(os.environ, TZ="Europe/Berlin"))
    return subprocess.Popen([schedule, *span, "--follow", "--append", several_log, *more],
                            env=fake_clock.clock_env(clock), stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def lines_of(data):
    return data.count(b"\n")


whole = several(references, until=table_start(10) + 1).stdout
# Tables 3 to 6 at once: the heading and 12 records.
process = several(references, clock=table_start(7) - 2)
wait_for(lambda: os.path.exists(several_log) and lines_of(content(several_log)) >= 13
         or process.poll() is not None, "several: the first run's records")
process.kill()
process.wait()
written = content(several_log)
check(written == whole[:len(written)] and lines_of(written) == 13, f"several: {written}")
# A crash after ALPHA's record of table 6, in BETA's.
records_of_6 = written.splitlines(keepends=True)[-3:]
cut = written[:len(written) - len(records_of_6[1]) - len(records_of_6[2])]
with open(several_log, "wb") as f:
    f.write(cut + records_of_6[1][:9])
for what, files in (("another order", [references[1], references[0], references[2]]),
                    ("some of them", references[:2]),
                    ("others", [references[0], references[1], sat_dat])):
    before = content(several_log)
    process = several(files, clock=table_start(10) + 5)
    _, err = process.communicate(timeout=20)
    check(process.returncode == 2, f"several, {what}: status {process.returncode}, {err}")
    check(content(several_log) == before, f"several, {what}: the log changed")
process = several(references, clock=table_start(10) + 5)
wait_for(lambda: lines_of(content(several_log)) >= lines_of(whole)
         or process.poll() is not None, "several: the records after the restart")
process.kill()
_, err = process.communicate()
check(content(several_log) == whole, f"several, after a restart: {content(several_log)}")
check(b"its last line was cut short" in err, f"several: the torn record not said: {err}")

for sync in ([], ["--fsync"]):
    os.unlink(several_log)
    _, mine = log_calls(references, several_log, sync)
    expected = (["write", "fdatasync"] if sync else ["write"]) * (1 + 6)  # heading, 3 to 8
    check(mine == expected, f"several, {sync}: the log's calls {mine}")
    check(content(several_log) == several(references, until=table_start(9)).stdout,
          f"several, {sync}: the log {content(several_log)}")

shutil.rmtree(work)
print(f"append: {len(failures)} failures")
sys.exit(1 if failures else 0)
