#!/usr/bin/env python3
"""sidtrack-schedule --follow --append rotated by Debian's logrotate, run
with the man page's own stanza (its create, and copytruncate in its place),
over a follow whose clock faketime's library runs a thousand times fast:
rotated twice as it runs, then killed and started again into its file with
rows, then rotated while stopped and started again into the new, empty
file. Every file, the compressed ones read back, begins with the heading
alone and holds whole rows; across the files, in their order, the rows are
byte for byte the batch output's, every table once; each rotation is said
once on standard error.

With copytruncate, a row that goes in between logrotate's copy and its
truncation is in neither file, a loss of copytruncate's own: the follow is
stopped (SIGSTOP) while logrotate runs, so that no row goes in then, and
it may be stopped anywhere, between its look at the file and its write
too. The moments around a write are tried one by one in
log_rotation_test.cpp. With create the follow runs on while it rotates.

Usage: rotate_check.py SCHEDULE SAT_DAT MAN_PAGE
"""
import functools
import glob
import gzip
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import checks  # noqa: E402
from checks import check, failures  # noqa: E402
import fake_clock  # noqa: E402
from fake_clock import table_start  # noqa: E402

schedule, sat_dat, man_page = (os.path.abspath(a) for a in sys.argv[1:4])
if fake_clock.LIBRARY is None:
    fake_clock.end_without("faketime", "log rotation")
if not shutil.which("logrotate") and not os.path.exists("/usr/sbin/logrotate"):
    fake_clock.end_without("logrotate", "log rotation")
LOGROTATE = shutil.which("logrotate") or "/usr/sbin/logrotate"

SPEED = 1000


# A rotation waits on logrotate's runs: longer than the checks' own wait.
wait_for = functools.partial(checks.wait_for, seconds=30)


def stanza(way, log):
    """The man page's logrotate stanza for `log`, with `way` for its create."""
    with open(man_page) as f:
        page = f.read()
    found = re.search(r"^/var/log/sidtrack/tables\.csv \{\n(.*?)^\}\n", page, re.M | re.S)
    check(found is not None, "the man page's stanza")
    body = found.group(1) if found else "    create\n"
    check(re.search(r"^\s*create$", body, re.M) is not None, f"the stanza's create: {body}")
    return f"{log} {{\n" + re.sub(r"^(\s*)create$", r"\g<1>" + way, body, flags=re.M) + "}\n"


def rows(data):
    return data.split(b"\r\n")[:-1]


begin = table_start(4) - 100
heading_and_rows = subprocess.run(
    [schedule, "--reference", sat_dat, "--from", f"@{begin}", "--until",
     f"@{table_start(60)}", "--format", "csv"], capture_output=True,
    env=dict(os.environ, TZ="Europe/Berlin")).stdout
HEADING = rows(heading_and_rows)[0]
BATCH = rows(heading_and_rows)[1:]  # tables 3 to 59
fake_clock.remove_stale()

for way in ("create", "copytruncate"):
    work = tempfile.mkdtemp()
    log = os.path.join(work, "tables.csv")
    conf = os.path.join(work, "logrotate.conf")
    with open(conf, "w") as f:
        f.write(stanza(way, log))
    os.chmod(conf, 0o644)
    said = open(os.path.join(work, "said"), "w+b")
    followers = []

    def start(clock, span):
        process = subprocess.Popen([schedule, "--reference", sat_dat, *span, "--format", "csv",
                                    "--follow", "--append", log],
                                   env=fake_clock.clock_env(clock, SPEED), stderr=said)
        followers.append(process)
        return process

    def lines():
        try:
            with open(log, "rb") as f:
                return rows(f.read())
        except FileNotFoundError:
            return []

    def rotate(process, stopped):
        """logrotate -f with the stanza; the follow stopped meanwhile where asked."""
        if stopped:
            process.send_signal(signal.SIGSTOP)
            os.waitpid(process.pid, os.WUNTRACED)
        result = subprocess.run([LOGROTATE, "-f", "-s", os.path.join(work, "state"), conf],
                                capture_output=True)
        check(result.returncode == 0, f"{way}: logrotate {result.returncode} {result.stderr}")
        if stopped:
            process.send_signal(signal.SIGCONT)

    try:
        # Rotated twice as it runs, a few rows in each file.
        follow = start(begin, ["--from", f"@{begin}"])
        wait_for(lambda: len(lines()) >= 4 or follow.poll() is not None, f"{way}: the first rows")
        for _ in range(2):
            rotate(follow, way == "copytruncate")
            wait_for(lambda: len(lines()) >= 3 or follow.poll() is not None,
                     f"{way}: rows in the new file")
        # Killed as by a crash, started again three tables on: the tables
        # missed come at once, after the last row of the file.
        follow.kill()
        follow.wait()
        last = int(lines()[-1].split(b",")[0])
        now = len(lines())
        follow = start(table_start(last + 3) + 5, ["--from", f"@{begin}"])
        wait_for(lambda: len(lines()) >= now + 3 or follow.poll() is not None,
                 f"{way}: the rows after a restart")
        # Rotated while stopped, killed before it writes again: the new file
        # is empty, and a follow from now into it takes it as a new log.
        rotate(follow, True)
        follow.kill()
        follow.wait()
        check(lines() == [], f"{way}: the new file after the last rotation: {lines()}")
        with open(sorted(glob.glob(log + ".1*"))[0], "rb") as f:
            last = int(rows(f.read())[-1].split(b",")[0])
        follow = start(table_start(last + 1) + 5, [])
        wait_for(lambda: len(lines()) >= 3 or follow.poll() is not None,
                 f"{way}: the rows in the emptied file")
        check(follow.poll() is None, f"{way}: the follow into the empty file ended: "
                                     f"{follow.returncode}")
        follow.kill()
        follow.wait()

        # The files, oldest first.
        def number(name):
            found = re.search(r"\.(\d+)(\.gz)?$", name)
            return int(found.group(1)) if found else 0

        names = sorted(glob.glob(log + "*"), key=number, reverse=True)
        check([number(n) for n in names] == [3, 2, 1, 0], f"{way}: the files {names}")
        check(not any(n.endswith(".1.gz") for n in names) and
              all(n.endswith(".gz") for n in names if number(n) > 1),
              f"{way}: compressed as the stanza says: {names}")
        found = []
        for name in names:
            opener = gzip.open if name.endswith(".gz") else open
            with opener(name, "rb") as f:
                data = f.read()
            what = f"{way}: {os.path.basename(name)}"
            check(data.endswith(b"\r\n"), f"{what}: a row cut short: {data[-80:]}")
            file_rows = rows(data)
            check(file_rows[:1] == [HEADING] and HEADING not in file_rows[1:],
                  f"{what}: its heading: {file_rows[:2]}")
            check(all(r in BATCH for r in file_rows[1:]), f"{what}: rows of no table: {file_rows}")
            check(len(file_rows) >= 3, f"{what}: {len(file_rows) - 1} rows")
            found += file_rows[1:]
        check(found == BATCH[:len(found)],
              f"{way}: the rows across the files are not each table once, in order: "
              f"{[r.split(b',')[0] for r in found]}")
        said.seek(0)
        lines_said = said.read().decode().splitlines()
        rotations = [line for line in lines_said if "under the follow" in line]
        expected = "emptied under the follow" if way == "copytruncate" else "another file"
        check(len(rotations) == 2 and all(expected in line for line in rotations),
              f"{way}: said {rotations}")
        check(all(line.startswith("sidtrack-schedule: ") for line in lines_said),
              f"{way}: {lines_said}")
    finally:
        for process in followers:
            if process.poll() is None:
                process.kill()
                process.wait()
        said.close()
        shutil.rmtree(work)

print(f"rotate: {len(failures)} failures")
sys.exit(1 if failures else 0)
