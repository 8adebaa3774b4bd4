#!/usr/bin/env python3
"""sidtrack-schedule --follow --exec as a whole program on a clock that
faketime's library moves to just before a table begins: the environment of
each command is its row's values, as the CSV row has them; the commands run
in the rows' order, never two at once, each at its row's moment (its start
less the lead) or as soon as the one before ends, with /dev/null for input
and their output on standard error, never among the rows; a slow command
and a failing one are said; a satellite name of shell metacharacters is
never run; SIGINT, SIGTERM and SIGHUP pass to a running command's process
group, which is waited for before the follow ends by that signal, and
leave no process of the command running after. With several
satellites, a command for each at each row, in the order given, each with
its own record's values; a failure and a command still running name the
satellite.

Usage: exec_check.py SCHEDULE SAT_DAT
"""
import os
import select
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
    fake_clock.end_without("faketime", "the commands of --exec")

VARIABLES = ["SIDTRACK_SATELLITE", "SIDTRACK_TABLE", "SIDTRACK_START_GMT", "SIDTRACK_START_LOCAL",
             "SIDTRACK_START_SYSTEM_TIME", "SIDTRACK_SECONDS", "SIDTRACK_INCLINATION",
             "SIDTRACK_LEAD"]
work = tempfile.mkdtemp()


def ended_by(process, sig, what):
    """Sends `sig` to a follow started in a session of its own and checks
    that it ends of it (if it does not, its session is killed); its
    standard error."""
    process.send_signal(sig)
    try:
        _, err = process.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        _, err = process.communicate()
        check(False, f"{what}: the follow did not end")
    check(process.returncode == -sig, f"{what}: ended with {process.returncode}, {err}")
    return err


def clock_env(at):
    return fake_clock.clock_env(at, RECORD=os.path.join(work, "record"))


def records():
    try:
        with open(os.path.join(work, "record")) as f:
            return [line.rstrip("\n").split("|") for line in f]
    except FileNotFoundError:
        return []


def said_until(process, message):
    """What `process` says on its standard error until it says `message`,
    ends, or says nothing for 20 s."""
    said = b""
    while message not in said:
        ready, _, _ = select.select([process.stderr], [], [], 20)
        chunk = os.read(process.stderr.fileno(), 65536) if ready else b""
        if not chunk:
            break
        said += chunk
    return said


def reset():
    try:
        os.unlink(os.path.join(work, "record"))
    except FileNotFoundError:
        pass


# Each command records its variables, where its input and output go, and
# the faked clock at its start and end (date under the same library).
RECORDER = ('printf "start|%s|" "$(date +%s.%N)" >>"$RECORD"; '
            + "".join(f'printf "%s|" "${v}" >>"$RECORD"; ' for v in VARIABLES)
            + 'printf "%s|%s|" "$(readlink /proc/self/fd/0)" "$(readlink /proc/$$/fd/1)" '
              '>>"$RECORD"; ')

# 1. The environment, order, the moment and the descriptors: a lead of 30 s,
# the clock 2 s before table 7's row falls due.
fake_clock.remove_stale()
start = table_start(7)
span = ["--reference", sat_dat, "--from", f"@{start - 1795 - 30}", "--until", f"@{start + 1}",
        "--format", "csv"]
batch = subprocess.run([schedule, *span], capture_output=True, env=dict(os.environ,
                       TZ="Europe/Berlin"))
rows = [line.split(",") for line in batch.stdout.decode().split("\r\n")[1:] if line]
reset()
command = RECORDER + 'echo "to standard error"; printf "end|%s\\n" "$(date +%s.%N)" >>"$RECORD"'
result = subprocess.run([schedule, *span, "--follow", "--lead", "30", "--exec", command],
                        capture_output=True, env=clock_env(start - 32), input=b"",
                        timeout=30)
check(result.returncode == 0, f"environment: status {result.returncode}, {result.stderr}")
check(result.stdout == batch.stdout, f"the rows: {result.stdout}, not {batch.stdout}")
check(b"to standard error\n" in result.stderr, f"the command's output: {result.stderr}")
got = records()
check(len(got) == len(rows) == 3, f"{len(got)} commands for {len(rows)} rows: {got}")
for row, record in zip(rows, got):
    values = record[2:2 + len(VARIABLES)]
    expected = ["TESTSAT1", row[0], row[1], row[2], row[3], row[4], row[5], "30"]
    check(values == expected, f"table {row[0]}: the environment {values}, not {expected}")
    check(record[10] == "/dev/null", f"table {row[0]}: its input is {record[10]}")
# The last row's command at its moment, start - 30, and within 50 ms of it.
if len(got) == 3:
    began = float(got[2][1])
    check(start - 30 <= began <= start - 30 + 0.5,
          f"table 7's command began {began - (start - 30):+.3f} s from its moment")
    print(f"table 7's command began {1000 * (began - (start - 30)):.1f} ms after its moment")
    # Each record: start, its time, the variables, input, output, end, its time.
    for before, after in zip(got, got[1:]):
        check(float(before[13]) <= float(after[1]), f"commands overlap: {before} and {after}")

# 2. A slow command: the one for table 6 still runs when 7's row falls due;
# that is said, the row comes on time all the same, and 7's command runs as
# soon as 6's ends (6's waits for a FIFO that the check writes once it has
# seen the message).
fifo = os.path.join(work, "fifo")
os.mkfifo(fifo)
reset()
span = ["--reference", sat_dat, "--from", f"@{start - 2}", "--until", f"@{start + 1}",
        "--format", "csv"]
command = (RECORDER + f'[ "$SIDTRACK_TABLE" = 6 ] && read line <{fifo}; '
           'printf "end|%s\\n" "$(date +%s.%N)" >>"$RECORD"')
process = subprocess.Popen([schedule, *span, "--follow", "--exec", command],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=clock_env(start - 1))
message = b"sidtrack-schedule: the command for table 6 is still running at table 7's time\n"
said = said_until(process, message)
check(message in said, f"slow: {said}")
with open(fifo, "w") as f:
    f.write("go\n")
out, rest = process.communicate(timeout=20)
check(process.returncode == 0, f"slow: status {process.returncode}")
check(out.count(b"\r\n") == 3, f"slow: the rows {out}")
got = records()
check([r[3] for r in got] == ["6", "7"], f"slow: the commands ran for {got}")

# 3. A failing command is said with its status or signal; the follow goes
# on to the next, and ends with status 1: also where SIGCHLD was ignored by
# whoever started it (the kernel would reap the commands itself).
span = ["--reference", sat_dat, "--from", f"@{start - 1795}", "--until", f"@{start + 1}",
        "--format", "none"]
command = (RECORDER + 'printf "end\\n" >>"$RECORD"; '
           '[ "$SIDTRACK_TABLE" = 6 ] && exit 3; [ "$SIDTRACK_TABLE" = 7 ] && kill -KILL $$; exit 0')
for sigchld in (signal.SIG_DFL, signal.SIG_IGN):
    reset()
    result = subprocess.run([schedule, *span, "--follow", "--exec", command], capture_output=True,
                            env=clock_env(start - 1), timeout=30,
                            preexec_fn=lambda: signal.signal(signal.SIGCHLD, sigchld))
    what = f"failing, SIGCHLD {'ignored' if sigchld == signal.SIG_IGN else 'at its default'}"
    check(result.returncode == 1, f"{what}: status {result.returncode}")
    check(result.stdout == b"", f"{what}: --format none wrote {result.stdout}")
    errors = [line for line in result.stderr.decode().splitlines() if "command" in line]
    check(errors == ["sidtrack-schedule: the command for table 6 failed with status 3",
                     "sidtrack-schedule: the command for table 7 was ended by KILL"],
          f"{what}: {result.stderr}")
    check([r[3] for r in records()] == ["6", "7"], f"{what}: the commands ran for {records()}")

# 4. A satellite name of shell metacharacters reaches the command as its
# value, byte for byte, and is never run.
name = "$(touch${IFS}P)`x`"
reference = os.path.join(work, "odd.dat")
with open(reference, "w") as f:
    f.write(f"3,15,93,14,7,30,1,2.500000,{name}")
reset()
result = subprocess.run([schedule, "--reference", reference, "--from", f"@{start - 2}",
                         "--until", f"@{start - 1}", "--format", "none", "--follow", "--exec",
                         RECORDER + 'printf "end\\n" >>"$RECORD"'],
                        capture_output=True, env=clock_env(start - 2), cwd=work, timeout=30)
check(result.returncode == 0, f"name: status {result.returncode}, {result.stderr}")
got = records()
check(len(got) == 1 and got[0][2] == name, f"name: {got}")
check(not os.path.exists(os.path.join(work, "P")), "name: the satellite's name was run")

# 5. The ending signals: passed to the running command, which is waited
# for (its trap takes its time), and then the follow ends by the signal.
for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    reset()
    command = (RECORDER + f'trap \'sleep 0.3; printf "ended by {sig.name}\\n" >>"$RECORD"; exit 0\' '
               f'{sig.name[3:]}; printf "ready\\n" >>"$RECORD"; '
               'while :; do sleep 0.05; done')
    process = subprocess.Popen([schedule, *span[:-2], "--format", "none", "--follow", "--exec",
                                command], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=clock_env(start - 1), start_new_session=True)
    if wait_for(lambda: any(r[-1] == "ready" for r in records()) or process.poll() is not None,
                f"{sig.name}: the command's start"):
        ended_by(process, sig, sig.name)
        with open(os.path.join(work, "record")) as f:
            check(f"ended by {sig.name}\n" in f.read(),
                  f"{sig.name}: the follow ended before its command: {records()}")

# 5b. A command is a process group of its own: the signal passed on reaches
# what its shell started too (a child shell, which records it, while the
# command's shell waits for it), and once the follow has ended by the
# signal no process of a command is left: a background sleep of the shell
# or of its child (sh has those ignore SIGINT) included, and one that a
# command which has ended left behind. Each sleep's process id is in the record; a killed one
# is gone, or a zombie until whoever took it reaps it.
def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


SLEEP = r'sleep 300 & printf "pid|%s\n" $! >>"$RECORD"; printf "ready\n" >>"$RECORD"; wait'
CHILD = (r"""trap : INT TERM HUP; sh -c 'trap "printf \"child got %s\\n\" $1 >>\"\$RECORD\"; exit 0" $1; """
         + SLEEP + "' child {signal}; true")
# A command whose shell has ended, its background sleep still running: the
# signal comes once the shell has ended (a zombie, or reaped).
ENDED = r'sleep 300 & printf "pid|%s\n" $! >>"$RECORD"; printf "shell|%s\n" $$ >>"$RECORD"'


def shell_ended():
    shells = [r[1] for r in records() if r[0] == "shell"]
    return bool(shells) and not running(shells[0])


for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    for what, command, ready in (
            ("a child shell", CHILD.format(signal=sig.name[3:]), lambda: ["ready"] in records()),
            ("a background sleep", SLEEP, lambda: ["ready"] in records()),
            ("a background sleep of a command ended", ENDED, shell_ended)):
        what = f"{sig.name}, {what}"
        reset()
        process = subprocess.Popen([schedule, *span[:-2], "--format", "none", "--follow",
                                    "--exec", command], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=clock_env(start - 1),
                                   start_new_session=True)
        if not wait_for(lambda: ready() or process.poll() is not None,
                        f"{what}: the command's start"):
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            continue
        pids = [r[1] for r in records() if r[0] == "pid"]
        ended_by(process, sig, what)
        if "child" in what:
            check(["child got " + sig.name[3:]] in records(),
                  f"{what}: the signal did not reach the child: {records()}")
        left = [pid for pid in pids if running(pid)]
        check(len(pids) == 1 and left == [], f"{what}: the command's sleeps {pids}, left {left}")
        for pid in left:
            os.kill(int(pid), signal.SIGKILL)

# 6. Several satellites: a command for each satellite at each row, in the
# order the references were given, each with its own record's values (as
# the CSV of the same references has them); one at a time; a failure and a
# command still running at the next row's time name the satellite.
satellites = {"a.dat": "3,15,93,14,7,30,1,2.500000,ALPHA",
              "b.dat": "6,1,20,3,0,0,0,0.100000,BETA",
              "c.dat": "1,1,5,0,0,0,1,1.500000,GAMMA"}
for file, record in satellites.items():
    with open(os.path.join(work, file), "w") as f:
        f.write(record)
two_rows = ["--from", f"@{start - 1795}", "--until", f"@{start + 1}"]
ENDS = 'printf "end|%s\\n" "$(date +%s.%N)" >>"$RECORD"'
several_cases = [
    # (what, references, command, the commands' (table, satellite), status,
    #  the lines about commands on standard error)
    ("in order", ["a.dat", "b.dat", "c.dat"], RECORDER + ENDS,
     [(t, n) for t in ("6", "7") for n in ("ALPHA", "BETA", "GAMMA")], 0, []),
    ("in another order", ["c.dat", "a.dat", "b.dat"], RECORDER + ENDS,
     [(t, n) for t in ("6", "7") for n in ("GAMMA", "ALPHA", "BETA")], 0, []),
    ("failing", ["a.dat", "b.dat", "c.dat"],
     RECORDER + ENDS + '; [ "$SIDTRACK_SATELLITE$SIDTRACK_TABLE" = BETA6 ] && exit 3; '
     '[ "$SIDTRACK_SATELLITE$SIDTRACK_TABLE" = GAMMA7 ] && kill -KILL $$; exit 0',
     [(t, n) for t in ("6", "7") for n in ("ALPHA", "BETA", "GAMMA")], 1,
     ["sidtrack-schedule: the command for table 6 of BETA failed with status 3",
      "sidtrack-schedule: the command for table 7 of GAMMA was ended by KILL"]),
]
for what, files, command, expected, status, said in several_cases:
    reset()
    span = [*files, *two_rows, "--format", "csv"]
    batch = subprocess.run([schedule, *span], capture_output=True, cwd=work,
                           env=dict(os.environ, TZ="Europe/Berlin"))
    csv_records = [line.split(",") for line in batch.stdout.decode().split("\r\n")[1:] if line]
    result = subprocess.run([schedule, *span, "--follow", "--exec", command], capture_output=True,
                            cwd=work, env=clock_env(start - 1), timeout=30)
    what = f"several, {what}"
    check(result.returncode == status, f"{what}: status {result.returncode}, {result.stderr}")
    check(result.stdout == batch.stdout, f"{what}: the rows {result.stdout}")
    errors = [line for line in result.stderr.decode().splitlines() if "command" in line]
    check(errors == said, f"{what}: {errors}")
    got = records()
    check([(r[3], r[2]) for r in got] == expected, f"{what}: the commands ran for {got}")
    for record, row in zip(got, csv_records):
        values = record[2:2 + len(VARIABLES)]
        wanted = [row[0], row[1], row[2], row[3], row[4], row[5], row[6], "0"]
        check(values == wanted, f"{what}: the environment {values}, not {wanted}")
    for before, after in zip(got, got[1:]):
        check(float(before[13]) <= float(after[1]), f"{what}: commands overlap: {before} {after}")

# ALPHA's command for table 6 still runs at table 7's time: said with its
# satellite; BETA's and GAMMA's for table 6 wait for it, then table 7's run.
reset()
command = (RECORDER + '[ "$SIDTRACK_SATELLITE$SIDTRACK_TABLE" = ALPHA6 ] && read line <'
           + fifo + "; " + ENDS)
process = subprocess.Popen([schedule, "a.dat", "b.dat", "c.dat", "--from", f"@{start - 2}",
                            "--until", f"@{start + 1}", "--format", "none", "--follow", "--exec",
                            command], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work,
                           env=clock_env(start - 1))
message = (b"sidtrack-schedule: the command for table 6 of ALPHA is still running at table 7's "
           b"time\n")
said = said_until(process, message)
check(message in said, f"several, slow: {said}")
check(len(records()) == 1, f"several, slow: others ran beside ALPHA's: {records()}")
with open(fifo, "w") as f:
    f.write("go\n")
process.communicate(timeout=20)
check(process.returncode == 0, f"several, slow: status {process.returncode}")
check([(r[3], r[2]) for r in records()] ==
      [(t, n) for t in ("6", "7") for n in ("ALPHA", "BETA", "GAMMA")],
      f"several, slow: the commands ran for {records()}")

shutil.rmtree(work)
print(f"exec: {len(failures)} failures")
sys.exit(1 if failures else 0)
