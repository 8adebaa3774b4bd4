#!/usr/bin/env python3
"""sidtrack-schedule --follow into an output that takes no more: a pipe
whose reader never reads or is stopped, a terminal that nobody reads or
that Ctrl-S has stopped. A year of rows is due at once, far more than the
pipe or the terminal holds. Once the follow is seen waiting on its output,
SIGTERM, SIGINT and SIGHUP end it at once by that signal, and what a pipe's
reader then gets is whole rows only: the batch output of the same span up
to the end of a record. A signal ignored at the start stays ignored, and a
reader that goes away while a write waits ends the follow as it ends the
batch (SIGPIPE, or status 0 where SIGPIPE is ignored).

Usage: follow_blocked_check.py SCHEDULE SAT_DAT
"""
import fcntl
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, failures  # noqa: E402
import doubts  # noqa: E402

schedule, sat_dat = (os.path.abspath(a) for a in sys.argv[1:3])

# Only guards a hang: a follow that a signal ends is gone in milliseconds.
ENDS_WITHIN = 20.0
PIPE_BUF = 4096
# The calls in which a follow waits on its output, by number (the first
# field of /proc/PID/syscall).
OUTPUT_WAITS = {"x86_64": {1: "write", 7: "poll", 271: "ppoll"},
                "aarch64": {64: "write", 73: "ppoll"}}[os.uname().machine]
SPAN = ["--reference", sat_dat, "--from", "2000-01-01T00:00:00Z", "--until",
        "2001-01-01T00:00:00Z"]
env = dict(os.environ, TZ="UTC")


def batch_output(format):
    """The span's output at once, and where each of its records ends."""
    out = subprocess.run([schedule, *SPAN, "--format", format], capture_output=True, env=env,
                         check=True).stdout
    lines = out.splitlines(keepends=True)
    heading = 1 if format != "text" else next(
        i for i, line in enumerate(lines) if line.startswith(b"table ")) + 1
    ends, at = set(), 0
    for i, line in enumerate(lines):
        at += len(line)
        if i + 1 >= heading:
            ends.add(at)
    return out, ends


def state_and_call(pid):
    """The process's state letter and the number of the call it is in."""
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    with open(f"/proc/{pid}/syscall") as f:
        call = f.read().split()[0]
    return stat[stat.rindex(")") + 2], int(call) if call.isdigit() else None


def wait_until(condition, what, seconds=ENDS_WITHIN, while_waiting=None):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return check(False, f"{what}: not seen within {seconds} s")
        if while_waiting:
            while_waiting()
        time.sleep(0.01)
    return True


def waiting_on_output(process, pipe_end=None, capacity=0):
    """The follow sleeps in a write or a poll for room, with the pipe full."""
    state, call = state_and_call(process.pid)
    if state != "S" or call not in OUTPUT_WAITS:
        return False
    if pipe_end is None:
        return True
    held = bytearray(4)
    fcntl.ioctl(pipe_end, termios.FIONREAD, held)
    return int.from_bytes(held, sys.byteorder) > capacity - PIPE_BUF


def child_signals(ignored):
    """For the follow: the ending signals at their default, `ignored` ignored,
    as a shell started under nohup would leave SIGHUP."""
    def set_them():
        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, signal.SIG_IGN if s in ignored else signal.SIG_DFL)
    return set_them


def ended(process, what):
    """The follow's status once it has ended, or None after a hang."""
    try:
        return process.wait(ENDS_WITHIN)
    except subprocess.TimeoutExpired:
        check(False, f"{what}: still running {ENDS_WITHIN} s after it was told to end")
        process.kill()
        process.wait()
        return None


def drain(fd):
    got = b""
    while chunk := os.read(fd, 65536):
        got += chunk
    return got


def check_whole_rows(got, format, what):
    batch, ends = batch_output(format)
    check(len(got) > 0 and batch.startswith(got) and len(got) in ends,
          f"{what}: the reader got {len(got)} bytes, not whole records of the batch output: "
          f"...{got[-80:]!r}")


# Into a pipe: (the signal, the format, who reads, the pipe's capacity).
# A reader that never reads is the test holding the read end; a stopped one
# is cat, stopped by SIGSTOP, that writes what it read to a file.
for sig, format, reader, capacity in (
        (signal.SIGTERM, "csv", "never reads", 65536),
        (signal.SIGINT, "text", "never reads", 65536),
        (signal.SIGHUP, "json", "never reads", PIPE_BUF),
        (signal.SIGTERM, "text", "is stopped", PIPE_BUF),
        (signal.SIGINT, "csv", "is stopped", 65536),
        (signal.SIGHUP, "json", "is stopped", 65536)):
    what = f"{sig.name}, {format}, a reader that {reader}, a pipe of {capacity} bytes"
    read_end, write_end = os.pipe()
    check(fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, capacity) == capacity, f"{what}: pipe size")
    with tempfile.TemporaryFile() as kept:
        cat = None
        if reader == "is stopped":
            cat = subprocess.Popen(["cat"], stdin=read_end, stdout=kept)
            cat.send_signal(signal.SIGSTOP)
            wait_until(lambda: state_and_call(cat.pid)[0] == "T", f"{what}: cat stopped")
        process = subprocess.Popen([schedule, *SPAN, "--format", format, "--follow"],
                                   stdout=write_end, env=env, preexec_fn=child_signals(()))
        os.close(write_end)
        wait_until(lambda: waiting_on_output(process, read_end, capacity),
                   f"{what}: the follow waiting on the full pipe")
        process.send_signal(sig)
        status = ended(process, what)
        check(status == -sig, f"{what}: ended with {status}")
        if cat:
            os.close(read_end)
            cat.send_signal(signal.SIGCONT)
            check(cat.wait(ENDS_WITHIN) == 0, f"{what}: cat ended with {cat.returncode}")
            kept.seek(0)
            got = kept.read()
        else:
            got = drain(read_end)
            os.close(read_end)
    check_whole_rows(got, format, what)
    print(f"{what}: status {status}, the reader got {len(got)} bytes")

# SIGHUP ignored at the start, as nohup leaves it: the follow waiting on a
# full pipe is not ended by it. Sent first, SIGHUP would end it before the
# SIGTERM after it (the lower signal is taken first of two pending), so an
# end by SIGTERM shows SIGHUP ignored.
read_end, write_end = os.pipe()
process = subprocess.Popen([schedule, *SPAN, "--format", "csv", "--follow"], stdout=write_end,
                           env=env, preexec_fn=child_signals((signal.SIGHUP,)))
os.close(write_end)
wait_until(lambda: waiting_on_output(process, read_end, 65536), "nohup: the follow waiting")
process.send_signal(signal.SIGHUP)
process.send_signal(signal.SIGTERM)
status = ended(process, "nohup")
check(status == -signal.SIGTERM, f"nohup: SIGHUP then SIGTERM ended it with {status}")
os.close(read_end)

# The reader goes away while a write waits: SIGPIPE ends the follow, or,
# where SIGPIPE is ignored, the write's EPIPE does, with status 0 and no
# word, as it ends the batch.
for pipe_signal, expected in ((signal.SIG_DFL, -signal.SIGPIPE), (signal.SIG_IGN, 0)):
    what = f"reader gone, SIGPIPE {'ignored' if pipe_signal == signal.SIG_IGN else 'at its default'}"
    read_end, write_end = os.pipe()
    process = subprocess.Popen([schedule, *SPAN, "--format", "csv", "--follow"],
                               stdout=write_end, stderr=subprocess.PIPE, env=env,
                               preexec_fn=lambda: signal.signal(signal.SIGPIPE, pipe_signal))
    os.close(write_end)
    wait_until(lambda: waiting_on_output(process, read_end, 65536), f"{what}: the follow waiting")
    os.close(read_end)
    status = ended(process, what)
    check(status == expected, f"{what}: ended with {status}")
    errors = doubts.without_doubts(process.stderr.read())
    check(errors == b"", f"{what}: said {errors!r}")

# On a terminal: one that nobody reads fills up; one stopped by Ctrl-S
# once rows have come takes nothing more while its reader reads on (the
# follow waits with nothing left to read). Either way the follow waits in a
# write, and the signal ends it at once. A terminal makes a row end in CR LF
# (ONLCR): what it shows is the batch output so translated, up to where the
# signal ended it.
#
# Nothing is read from the moment Ctrl-S is typed until the terminal has
# taken it, so that the follow, held by a terminal full of rows far short
# of the year's, cannot write its last row meanwhile however slowly the
# terminal gets to it. Taken it is once the line end typed after it (no
# echo) is in the terminal's input: the terminal takes what is typed in
# order.
batch = batch_output("csv")[0].replace(b"\n", b"\r\n")
for sig, stop in ((signal.SIGTERM, False), (signal.SIGINT, True), (signal.SIGHUP, True)):
    what = f"{sig.name}, a terminal {'stopped by Ctrl-S' if stop else 'that nobody reads'}"
    master, slave = pty.openpty()
    settings = termios.tcgetattr(slave)
    settings[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, settings)
    shown = bytearray()

    def read_some():
        if select.select([master], [], [], 0)[0]:
            shown.extend(os.read(master, 65536))

    def read_on():
        while select.select([master], [], [], 0)[0]:
            try:
                shown.extend(os.read(master, 65536))
            except OSError:  # EIO: the terminal has no process left
                return

    def typed_waiting():
        held = bytearray(4)
        fcntl.ioctl(slave, termios.FIONREAD, held)
        return int.from_bytes(held, sys.byteorder)

    process = subprocess.Popen([schedule, *SPAN, "--format", "csv", "--follow"], stdin=slave,
                               stdout=slave, env=env, preexec_fn=child_signals(()),
                               start_new_session=True)
    if stop:
        wait_until(lambda: len(shown) >= PIPE_BUF, f"{what}: rows shown", while_waiting=read_some)
        os.write(master, b"\x13\n")  # Ctrl-S (IXON is on in a new terminal), a line end
        wait_until(lambda: typed_waiting() > 0, f"{what}: Ctrl-S taken")
        check(process.poll() is None, f"{what}: the follow ended before Ctrl-S was taken")
    os.close(slave)
    wait_until(lambda: waiting_on_output(process) and not (
        stop and select.select([master], [], [], 0)[0]), f"{what}: the follow waiting",
        while_waiting=read_on if stop else None)
    process.send_signal(sig)
    status = ended(process, what)
    check(status == -sig, f"{what}: ended with {status}")
    if stop:
        os.write(master, b"\x11")  # Ctrl-Q: what it had taken comes out
    read_on()
    os.close(master)
    check(batch.startswith(bytes(shown)), f"{what}: showed ...{bytes(shown[-80:])!r}")
    print(f"{what}: status {status}, {len(shown)} bytes shown")

print(f"follow_blocked: {len(failures)} failures")
sys.exit(1 if failures else 0)
