#!/usr/bin/env python3
"""sidtrack-schedule --follow --rotator against the real rotctld of
Hamlib with its dummy rotator (rotctld -m 1), which logs each command it
takes: started before rotctld listens, the follow says the connection
refused and tries again after its back-off; once connected, each position
rotctld takes is the model's (computed apart, pointing_model.py) at a
second of the follow, one a step apart. A position that rotctld refuses
(below its rotator's 0 degrees) is said with its RPRT and tried again
after a back-off that doubles; one below --min-elevation is never sent and
is said once; rotctld gone is said as a connection lost; a peer that never
answers is said after 5 seconds. Every wait is for a line or a socket.

Usage: rotator_check.py SCHEDULE
"""
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, end_without, failures  # noqa: E402
from pointing_model import UNIX_AT_1992, model  # noqa: E402

schedule = os.path.abspath(sys.argv[1])
if not shutil.which("rotctld"):
    end_without("rotctld", "driving a rotator")

# No line comes for this long only where the program is broken: a guard,
# not a measure.
GUARD = 60


SATELLITE = ("ROT", (1, 1, 26, 0, 0, 0, 0), 9.0, 19.2)
BERLIN = ("BERLIN", 52.52, 13.405, 34.0)
# From the far side of the Earth the satellite is 80 degrees below the horizon.
ANTIPODE = ("ANTIPODE", -20.0, -160.8, 0.0)


class lines:
    """The lines of a stream, each awaited with select."""

    def __init__(self, stream):
        self.stream, self.pending = stream, b""

    def until(self, pattern, seen=None):
        """The first line that matches `pattern`, every line before it
        added to `seen`; None at the stream's end or past the guard."""
        end = time.monotonic() + GUARD
        while True:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                text = line.decode(errors="replace")
                if re.search(pattern, text):
                    return text
                if seen is not None:
                    seen.append(text)
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.stream], [], [], left)[0]:
                return None
            chunk = os.read(self.stream.fileno(), 65536)
            if not chunk:
                return None
            self.pending += chunk


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_rotctld(port):
    process = subprocess.Popen(["rotctld", "-m", "1", "-T", "127.0.0.1", "-t", str(port), "-vvvvv"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return process, lines(process.stderr)


def start_follow(folder, station, port, *more):
    with open(os.path.join(folder, "station"), "w") as f:
        f.write(f"station {station[0]} {station[1]} {station[2]} {station[3]:g}\n"
                f"satellite ROT {SATELLITE[3]}\n")
    process = subprocess.Popen(
        [schedule, "--follow", "--format", "none", "--station", "station", "--reference",
         "rot.dat", "--rotator", f"127.0.0.1:{port}", *more],
        cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=dict(os.environ, TZ="UTC"))
    return process, lines(process.stderr)


def end(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    process.wait(timeout=GUARD)


def system_now():
    return int(time.time()) - UNIX_AT_1992


with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "rot.dat"), "w") as f:
        f.write("1,1,26,0,0,0,0,9.000000,ROT")

    # Refused, then connected once rotctld listens: each position the
    # model's at a second of the follow, a step apart.
    port = free_port()
    first = system_now()
    follow, said = start_follow(folder, BERLIN, port, "--step", "1")
    refused = said.until("rotator")
    check(refused == f"sidtrack-schedule: rotator 127.0.0.1:{port}: cannot connect: Connection "
          "refused; trying again in 1 second", f"first try: {refused}")
    rotctld, logged = start_rotctld(port)
    check(said.until(r"rotator .*: connected$") is not None, "no line says the rotator connected")
    positions = []
    for _ in range(4):
        line = logged.until(r"^rotctl\(d\): P ")
        check(line is not None, "rotctld took no position")
        if line is None:
            break
        positions.append(re.findall(r"'([^']*)'", line)[:2])
    last = system_now()
    end(follow)
    end(rotctld)
    # Each position the model's at a second of the follow (where the
    # satellite moves less than the last decimal in a second, at any of
    # several), the seconds in order and at least a step apart (more where
    # a busy machine woke the follow late): the earliest such seconds.
    seconds = []
    for az, el in positions:
        at = [t for t in range(first, last + 1)
              if all(abs(float(text) - value) <= 0.5e-4 + 1e-7
                     for text, value in zip((az, el), model(SATELLITE, BERLIN, t)))
              and (not seconds or t >= seconds[-1] + 1)]
        check(at != [], f"P {az} {el} is the model's at no second of {first}..{last} after "
              f"{seconds}")
        seconds.append(at[0] if at else last + 1)
    check(len(seconds) == 4, f"{len(positions)} positions")

    # Refused by the rotator (its elevation is 0 to 90): said with its
    # answer, tried again after 1, then 2 seconds.
    port = free_port()
    rotctld, logged = start_rotctld(port)
    logged.until("Backend version")
    follow, said = start_follow(folder, ANTIPODE, port, "--min-elevation", "-90")
    lines_said = []
    # The connection can be refused before rotctld listens: then tried again.
    for _ in range(4):
        line = said.until("rotator")
        if line is None or "refused (" in line:
            lines_said.append(line)
            if len(lines_said) == 2:
                break
    end(follow)
    end(rotctld)
    pattern = (rf"^sidtrack-schedule: rotator 127\.0\.0\.1:{port}: 'P [0-9.]+ -[0-9.]+' refused "
               r"\(RPRT -1\); trying again in {} seconds?$")
    check(len(lines_said) == 2 and re.match(pattern.format(1), lines_said[0] or "")
          and re.match(pattern.format(2), lines_said[1] or ""), f"refusals: {lines_said}")

    # Below --min-elevation (0): said once and never sent; rotctld gone:
    # the connection lost, then refused, each said.
    port = free_port()
    rotctld, logged = start_rotctld(port)
    logged.until("Backend version")
    follow, said = start_follow(folder, ANTIPODE, port, "--step", "1")
    seen = []
    below = said.until(r"is below 0\.0000 degrees of elevation", seen)
    check(below is not None and "no position is sent until it rises" in below, f"below: {below}")
    # Connected: rotctld has taken the connection.
    logged.until("Connection opened")
    rotctld.send_signal(signal.SIGTERM)
    rotctld.wait(timeout=GUARD)
    rest = logged.pending.decode() + rotctld.stderr.read().decode()
    lost = said.until("the connection was lost", seen)
    check(lost is not None and lost.endswith("; trying again in 1 second"), f"lost: {lost}")
    again = said.until("cannot connect", seen)
    check(again is not None and again.endswith("Connection refused; trying again in 2 seconds"),
          f"after it: {again}")
    end(follow)
    check("rotctl(d): P" not in rest, "a position below the horizon was sent")
    check(not [line for line in seen if "degrees of elevation" in line], f"said twice: {seen}")

    # A peer that takes the connection and never answers.
    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen()
        silent.settimeout(GUARD)
        follow, said = start_follow(folder, BERLIN, silent.getsockname()[1])
        peer, _ = silent.accept()
        silence = said.until("rotator")
        check(silence is not None and silence.endswith(": no answer in 5 seconds; trying again in "
                                                       "1 second"), f"no answer: {silence}")
        end(follow)
        peer.close()

if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("rotator: rotctld took the model's positions; every fault said and tried again")
