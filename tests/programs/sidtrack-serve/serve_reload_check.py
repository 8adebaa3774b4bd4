#!/usr/bin/env python3
"""sidtrack-serve reading its references again, whatever is put in their
place: for each kind of file that replaces a reference (a FIFO with no
writer, links to one and to character devices, a folder, a socket, a
dangling link, a loop of links, nothing), the reading that follows
refuses it with its reason on standard error and on the reference's entry,
keeps the satellite read before, and SIGTERM then ends the server with
status 0; the same kinds at the start are refused with status 2. And the
folders that lead to a reference are watched again after each reading: a
folder replaced, moved away and put back, or removed and made again, and
a folder two steps up replaced, are each seen, and a change in the new
folder after that too.

Usage: serve_reload_check.py SERVE SAT_DAT
"""
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, finish  # noqa: E402
from serve_support import Server  # noqa: E402

serve, sat_dat = (os.path.abspath(a) for a in sys.argv[1:3])
ENV = dict(os.environ, TZ="UTC")


def record(name):
    return f"6,1,24,0,0,0,0,1.25,{name}\n"


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def satellites(server):
    status, _, body = server.get("/api/now")
    return json.loads(body)["satellites"] if status == 200 else []


def block_device():
    for name in sorted(os.listdir("/dev")):
        path = os.path.join("/dev", name)
        try:
            if stat.S_ISBLK(os.stat(path).st_mode):
                return path
        except OSError:
            pass
    return None


# Each kind: how it takes the place of `path`, and the reason given for it
# (after the file's name). A socket is kept open while it is served.
sockets = []


def as_socket(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    s.listen(1)
    sockets.append(s)


fifo_elsewhere = None
KINDS = [
    ("a FIFO with no writer", os.mkfifo, "is a FIFO, not a regular file"),
    ("a link to a FIFO", lambda p: os.symlink(fifo_elsewhere, p), "is a FIFO, not a regular file"),
    ("a link to /dev/zero", lambda p: os.symlink("/dev/zero", p),
     "is a character device, not a regular file"),
    ("a link to /dev/null", lambda p: os.symlink("/dev/null", p),
     "is a character device, not a regular file"),
    ("a folder", os.mkdir, "is a folder, not a regular file"),
    ("a socket", as_socket, "No such device or address"),
    ("a dangling link", lambda p: os.symlink(p + ".nowhere", p), "No such file or directory"),
    ("a loop of links", lambda p: os.symlink(os.path.basename(p), p),
     "Too many levels of symbolic links"),
    ("nothing", lambda p: None, "No such file or directory"),
]
device = block_device()
if device and os.access(device, os.R_OK):
    KINDS.append((f"a link to {device}", lambda p: os.symlink(device, p),
                  "is a block device, not a regular file"))

work = tempfile.mkdtemp(prefix="sidtrack-reload-")
try:
    fifo_elsewhere = os.path.join(work, "elsewhere.fifo")
    os.mkfifo(fifo_elsewhere)

    # --- each kind in place of a reference, then SIGTERM ---------------------
    for i, (kind, make, reason) in enumerate(KINDS):
        folder = os.path.join(work, f"kind{i}")
        os.mkdir(folder)
        shutil.copy(sat_dat, os.path.join(folder, "sat.dat"))
        other = os.path.join(folder, "other.dat")
        write(other, record("OTHER"))
        server = Server(serve, ["sat.dat", "other.dat"], folder, env=ENV)
        mark = server.mark()
        os.unlink(other)
        make(other)
        # The removal may be read on its own first: the reading of the kind
        # follows it, and the station it makes is served once it says so.
        said = server.wait_line("^" + re.escape(f"sidtrack-serve: other.dat: {reason}") + "$",
                                30, mark)
        check(said is not None, f"{kind}: not refused with its reason, {server.lines[mark:]}")
        after = server.lines.index(said, mark) + 1 if said else mark
        check(server.wait_line(r"^sidtrack-serve: other\.dat: refused; still serving the "
                               r"reference read before$", 30, after) is not None,
              f"{kind}: not said to keep the one before")
        check(server.wait_line(r"references read again", 30, after) is not None,
              f"{kind}: the station is not served")
        sats = satellites(server)
        check(len(sats) == 2 and sats[1]["name"] == "OTHER"
              and sats[1]["refused"] == f"other.dat: {reason}",
              f"{kind}: the entry {sats[1:]}")
        stopped = time.monotonic()
        status = server.stop(signal.SIGTERM)
        print(f"{kind}: ended {time.monotonic() - stopped:.3f} s after SIGTERM")
        check(status == 0, f"{kind}: SIGTERM gave status {status}")
        for s in sockets:
            s.close()
        sockets.clear()

        # The same kind at the start.
        shutil.rmtree(folder)
        os.mkdir(folder)
        make(other)
        try:
            r = subprocess.run([serve, "--listen=127.0.0.1:0", "other.dat"], cwd=folder,
                               capture_output=True, text=True, timeout=30, env=ENV)
            check(r.returncode == 2 and r.stderr == f"sidtrack-serve: other.dat: {reason}\n",
                  f"{kind} at the start: {r.returncode} {r.stderr!r}")
        except subprocess.TimeoutExpired:
            check(False, f"{kind} at the start: still running after 30 s")
        for s in sockets:
            s.close()
        sockets.clear()

    # --- the folders on the way, watched again --------------------------------
    top = os.path.join(work, "station")
    refs = os.path.join(top, "refs")
    os.makedirs(refs)
    shutil.copy(sat_dat, os.path.join(top, "sat.dat"))
    write(os.path.join(refs, "other.dat"), record("FIRST"))
    deep = os.path.join(work, "a", "b", "c")
    os.makedirs(deep)
    write(os.path.join(deep, "deep.dat"), record("DEEP"))
    server = Server(serve, ["sat.dat", "refs/other.dat", os.path.join(deep, "deep.dat")], top,
                    env=ENV)

    def until_served(index, name, what, mark):
        """Waits on each reading from line `mark` on until the entry holds
        `name`."""
        while True:
            sats = satellites(server)
            if len(sats) > index and sats[index]["name"] == name and not sats[index]["refused"]:
                return True
            line = server.wait_line(r"references read again|refused", 30, mark)
            if line is None:
                return check(False, f"{what}: {name} not served, {sats[index:index + 1]}")
            mark = server.lines.index(line, mark) + 1

    steps = (
        ("refs replaced", lambda: (
            os.rename(refs, refs + ".old"), os.mkdir(refs + ".new"),
            write(os.path.join(refs + ".new", "other.dat"), record("SECOND")),
            os.rename(refs + ".new", refs), shutil.rmtree(refs + ".old")), 1, "SECOND"),
        ("a file in the new refs written", lambda: write(os.path.join(refs, "other.dat"),
                                                         record("THIRD")), 1, "THIRD"),
        ("refs removed and made again", lambda: (
            shutil.rmtree(refs), os.mkdir(refs),
            write(os.path.join(refs, "other.dat"), record("FOURTH"))), 1, "FOURTH"),
        ("a file in the remade refs written", lambda: write(os.path.join(refs, "other.dat"),
                                                            record("FIFTH")), 1, "FIFTH"),
        ("a folder two steps up replaced", lambda: (
            os.rename(os.path.join(work, "a", "b"), os.path.join(work, "b.old")),
            os.makedirs(deep), write(os.path.join(deep, "deep.dat"), record("DEEPER"))),
         2, "DEEPER"),
        ("a file in the new deep folder written", lambda: write(
            os.path.join(deep, "deep.dat"), record("DEEPEST")), 2, "DEEPEST"),
    )
    for what, step, index, name in steps:
        mark = server.mark()
        step()
        until_served(index, name, what, mark)
    check(server.stop(signal.SIGTERM) == 0, "after the folders: SIGTERM not status 0")
finally:
    for s in sockets:
        s.close()
    shutil.rmtree(work, ignore_errors=True)

finish("ok   sidtrack-serve reading its references again")
