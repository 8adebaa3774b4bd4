#!/usr/bin/env python3
"""sidtrack-schedule --watch on a real pseudo-terminal, read by this script
itself: on a clock held still (faketime's library) it draws a frame and then
waits, using next to no processor time; on a clock that moves it draws at
most one frame a second; with its output stopped by Ctrl-S, SIGTERM ends it
at once by SIGTERM, and SIGINT and SIGHUP the same; with SIGHUP ignored from
the start (nohup), a hangup leaves it drawing and q ends it with 0.

The bounds on frames and processor time only tell a view that waits from
one that spins (a spin draws thousands of frames a second); they are no
measure of speed.

Usage: watch_clock_check.py SCHEDULE SAT_DAT
"""
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, failures  # noqa: E402
import fake_clock  # noqa: E402

schedule, sat_dat, shim = (os.path.abspath(a) for a in sys.argv[1:4])
libfaketime = fake_clock.LIBRARY
if not libfaketime:
    fake_clock.end_without("libfaketime", "the live view's clock")

fake_clock.remove_stale()
# Each frame puts its first line at the top left corner, and only a frame
# does: the headline's countdown changes every second, so that even a frame
# that sends only its changed lines writes it.
FRAME = b"\x1b[1;1H"
WINDOW = 3.0       # seconds of wall time watched
TICKS = os.sysconf("SC_CLK_TCK")


class View:
    """The view on a pseudo-terminal of its own, as its controlling
    terminal, with `preexec` run in the child before it starts."""

    def __init__(self, clock=None, ignore=()):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        # The terminal's settings before the view can touch them.
        self.settings = termios.tcgetattr(self.master)
        # The kernel's clock synchronised, whatever the host's: the shim
        # preloaded. The sanitised build takes it in front of its own.
        env = dict(os.environ, TZ="UTC", TERM="xterm", LD_PRELOAD=shim,
                   KERNEL_CLOCK="synchronised", ASAN_OPTIONS="verify_asan_link_order=0")
        if clock:
            env.update(LD_PRELOAD=f"{shim}:{libfaketime}", FAKETIME=clock)

        def preexec():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            for s in ignore:
                signal.signal(s, signal.SIG_IGN)

        self.process = subprocess.Popen([schedule, "--reference", sat_dat, "--watch"],
                                        stdin=slave, stdout=slave, stderr=slave, env=env,
                                        start_new_session=True, preexec_fn=preexec)
        os.close(slave)
        self.seen = b""

    def read_for(self, seconds):
        """What the view writes in `seconds` of wall time."""
        got = b""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if select.select([self.master], [], [], left)[0]:
                try:
                    chunk = os.read(self.master, 1 << 16)
                except OSError:  # EIO: the view has ended
                    break
                if not chunk:
                    break
                got += chunk
        self.seen += got
        return got

    def wait_frames(self, count, seconds=20.0):
        """Reads until `count` frames have come in all, or `seconds` pass."""
        deadline = time.monotonic() + seconds
        while self.seen.count(FRAME) < count and time.monotonic() < deadline:
            self.read_for(0.1)
        return self.seen.count(FRAME) >= count

    def processor_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime

    def in_call(self):
        """The system call the view waits in, by number, or None."""
        try:
            with open(f"/proc/{self.process.pid}/syscall") as f:
                first = f.read().split()[0]
        except (OSError, IndexError):
            return None
        return int(first) if first.isdigit() else None

    def ended(self, seconds=10.0):
        """The view's return code, reading what it writes meanwhile; None
        if it still runs after `seconds`."""
        deadline = time.monotonic() + seconds
        while self.process.poll() is None and time.monotonic() < deadline:
            self.read_for(0.05)
        return self.process.poll()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)


def watched(what, clock, most_frames, most_seconds):
    """The view on `clock` watched for WINDOW seconds, from its first frame
    on: at most `most_frames` frames and `most_seconds` of processor time in
    that window, and q ends it with 0."""
    view = View(clock)
    try:
        if not check(view.wait_frames(1), f"{what}: no frame: {view.seen[:200]!r}"):
            return
        before = view.processor_seconds()
        frames = view.read_for(WINDOW).count(FRAME)
        used = view.processor_seconds() - before
        print(f"{what}: {frames} frames and {used:.2f} s of processor time in {WINDOW} s")
        check(frames <= most_frames, f"{what}: {frames} frames in {WINDOW} s")
        check(used < most_seconds, f"{what}: {used:.2f} s of processor time in {WINDOW} s")
        os.write(view.master, b"q")
        status = view.ended()
        check(status == 0, f"{what}: q ended it with {status}")
    finally:
        view.close()


# A clock held still: the first frame, and then hardly any.
watched("a clock held still", "2026-12-23 08:30:00", WINDOW + 1, 0.3)
# A clock that moves, from the same reading: one frame a second, and one
# more where the window starts just before a second.
watched("a clock that moves", "@2026-12-23 08:30:00", WINDOW + 1, 0.3)

# Output stopped by Ctrl-S (IXON is on, as the shell leaves it): the next
# frame's write cannot go out; an ending signal ends the view all the same,
# by that signal, and the settings are back.
for ending in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    what = f"Ctrl-S, {ending.name}"
    view = View()
    try:
        settings = view.settings
        if not check(view.wait_frames(1), f"{what}: no frame"):
            continue
        os.write(view.master, b"\x13")
        # Past the next second, so that a frame is due while the output is
        # stopped; a write that waits for Ctrl-Q would show in /proc.
        view.read_for(2.5)
        call = view.in_call()
        check(call != 1, f"{what}: the view waits in write")
        view.process.send_signal(ending)
        status = view.ended()
        check(status == -ending, f"{what}: ended with {status}, not by the signal")
        check(termios.tcgetattr(view.master) == settings, f"{what}: the settings are not back")
    finally:
        view.close()

# SIGHUP ignored from the start (nohup): a hangup leaves the view running,
# and q still ends it with 0.
view = View(ignore=(signal.SIGHUP,))
try:
    if check(view.wait_frames(1), "nohup: no frame"):
        view.process.send_signal(signal.SIGHUP)
        frames = view.seen.count(FRAME)
        check(view.wait_frames(frames + 2), "nohup: no frame after SIGHUP")
        check(view.process.poll() is None, f"nohup: SIGHUP ended it: {view.process.poll()}")
        os.write(view.master, b"q")
        status = view.ended()
        check(status == 0, f"nohup: q ended it with {status}")
finally:
    view.close()

print(f"watch_clock: {len(failures)} failures")
sys.exit(1 if failures else 0)
