#!/usr/bin/env python3
"""sidtrack-serve's bounds as only its sockets show them: a request line
(method, target and version) of 8,192 bytes is answered and one of 8,193 is
refused with 414, whatever the method's length; a server listening on
[::] listens on IPv6 alone, and nothing of it answers on an IPv4 address
of its port.

Usage: serve_bounds_check.py SERVE SAT_DAT
"""
import os
import shutil
import socket
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, finish  # noqa: E402
from serve_support import Server, exchange  # noqa: E402

serve, sat_dat = (os.path.abspath(a) for a in sys.argv[1:3])
LONGEST_LINE = 8192


def answer_head(host, port, request):
    """The status line and headers that come back for bytes sent as they
    are (the connection closed after them)."""
    return exchange(host, port, request, read_all=False).split(b"\r\n\r\n")[0]


work = tempfile.mkdtemp(prefix="sidtrack-serve-bounds-")
try:
    # A name of this run's own, so that an answer on IPv4 from any other
    # server on the machine is not taken for this one's.
    name = f"BOUNDS{os.getpid()}"
    with open(os.path.join(work, "sat.dat"), "w") as f:
        f.write(f"6,1,24,0,0,0,0,1.250000,{name}\n")

    server = Server(serve, ["sat.dat"], work)
    host = server.address  # the server's own name for the Host header
    # The request line's bytes: the method, a space, the target, a space,
    # HTTP/1.1. A target of a TIME that is none is refused with 400, and a
    # method other than GET and HEAD with 405, up to the bound.
    for method, answered in (("GET", b"400"), ("HEAD", b"400"), ("OPTIONS", b"405")):
        for line in (LONGEST_LINE - 1, LONGEST_LINE, LONGEST_LINE + 1, LONGEST_LINE + 2):
            start = "/api/at?t="
            target = start + "9" * (line - len(method) - 1 - len(start) - 1 - len("HTTP/1.1"))
            request_line = f"{method} {target} HTTP/1.1"
            assert len(request_line) == line
            head = answer_head(server.host, server.port,
                               f"{request_line}\r\nHost: {host}\r\nConnection: close\r\n\r\n"
                               .encode())
            status = head.split(b"\r\n")[0]
            want = answered if line <= LONGEST_LINE else b"414"
            check(status.startswith(b"HTTP/1.1 " + want),
                  f"{method}, a request line of {line} bytes: {status!r}, not {want.decode()}")
    check(server.process.poll() is None, "the server ended on a long request line")
    check(server.stop() == 0, "the server did not end with status 0")

    # [::] is IPv6 alone: its port on 127.0.0.1 is refused, or is another
    # program's (that could not have it if the server held it too).
    try:
        six = Server(serve, ["sat.dat"], work, listen="[::]:0")
    except RuntimeError as e:
        six = None
        check("Address family not supported" in str(e), f"[::]: {e}")
        print("skip [::]: this kernel has no IPv6")
    if six:
        status, _, body = six.get("/api/now")
        check(status == 200 and name.encode() in body, f"[::]: no answer over IPv6: {status}")
        got = b""
        try:
            with socket.create_connection(("127.0.0.1", six.port), timeout=30) as s:
                s.sendall(f"GET /api/now HTTP/1.1\r\nHost: 127.0.0.1:{six.port}\r\n"
                          f"Connection: close\r\n\r\n".encode())
                while piece := s.recv(65536):
                    got += piece
        except (ConnectionRefusedError, ConnectionResetError):
            pass
        check(name.encode() not in got, f"[::]:{six.port} answers on 127.0.0.1: {got[:60]!r}")
        six.stop()
finally:
    shutil.rmtree(work, ignore_errors=True)

finish("ok   sidtrack-serve's bounds on real sockets")
