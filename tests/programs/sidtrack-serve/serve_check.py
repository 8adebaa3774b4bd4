#!/usr/bin/env python3
"""sidtrack-serve as a client sees it, on real sockets: the figures of
/api/at and /api/now are what sidtrack-schedule --at prints, the rows and
the picture what it prints for the same span, byte for byte; every answer's
headers; 405, 404, 400, 414 and 431; HEAD; a reload by SIGHUP and by a
change on disk, a refused one keeping the old reference, and requests
beside a stream of reloads each answered whole from one station; 1,000 idle
connections do not keep a new client from an answer, and an idle one is
closed after the timeout; SIGTERM and SIGINT close open connections and end
it with status 0; IPv6 and the note for an address reachable from the
network; the errors of the command line.

Usage: serve_check.py SERVE SCHEDULE SAT_DAT
"""
import http.client
import json
import os
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, finish  # noqa: E402
from serve_support import Server, exchange, hold_connections  # noqa: E402

serve, schedule, sat_dat = (os.path.abspath(a) for a in sys.argv[1:4])
OTHER = "6,1,24,0,0,0,0,1.250000,OTHER\n"


def cli(folder, *args):
    r = subprocess.run([schedule, *args], cwd=folder, capture_output=True, env=ENV)
    if r.returncode != 0:
        raise RuntimeError(f"sidtrack-schedule {args}: {r.stderr!r}")
    return r.stdout


def answers(sock, count):
    """`count` answers read in order from one connection: (status line,
    headers as a list of (name, value) pairs, body)."""
    got = b""
    out = []
    while len(out) < count:
        while b"\r\n\r\n" not in got:
            piece = sock.recv(65536)
            if not piece:
                return out
            got += piece
        head, got = got.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = [tuple(x.strip() for x in line.split(":", 1)) for line in lines[1:]]
        named = dict((k.lower(), v) for k, v in headers)
        length = int(named.get("content-length", "0"))
        head_only = len(out) < len(methods_sent) and methods_sent[len(out)] == "HEAD"

        def more():
            piece = sock.recv(65536)
            if not piece:
                raise EOFError
            return piece

        body = b""
        try:
            if head_only:
                pass
            elif named.get("transfer-encoding") == "chunked":
                while True:
                    while b"\r\n" not in got:
                        got += more()
                    size_line, got = got.split(b"\r\n", 1)
                    size = int(size_line.split(b";")[0], 16)
                    while len(got) < size + 2:
                        got += more()
                    body += got[:size]
                    got = got[size + 2:]
                    if size == 0:
                        break
            else:
                while len(got) < length:
                    got += more()
                body, got = got[:length], got[length:]
        except EOFError:
            return out
        out.append((lines[0], headers, body))
    return out


methods_sent = []


def pipelined(server, requests, close_last=True):
    """The answers to requests (method, target, extra header lines) sent in
    one write on one connection, with the server's own Host."""
    methods_sent[:] = [m for m, _, _ in requests]
    data = b""
    for i, (method, target, extra) in enumerate(requests):
        last = close_last and i == len(requests) - 1
        data += (f"{method} {target} HTTP/1.1\r\nHost: {server.address}\r\n{extra}"
                 + ("Connection: close\r\n" if last else "") + "\r\n").encode("latin-1")
    with socket.create_connection((server.host, server.port), timeout=30) as s:
        s.sendall(data)
        return answers(s, len(requests))


def raw(server, data, read_all=True):
    """The status line and all that comes back for bytes sent as they are."""
    return exchange(server.host, server.port, data, read_all)


ENV = dict(os.environ, TZ="Europe/Berlin")
work = tempfile.mkdtemp(prefix="sidtrack-serve-")
try:
    shutil.copy(sat_dat, os.path.join(work, "sat.dat"))
    with open(os.path.join(work, "other.dat"), "w") as f:
        f.write(OTHER)
    server = Server(serve, ["sat.dat", "other.dat"], work, env=ENV)
    named = Server(serve, ["sat.dat"], work, env=ENV,
                   options=["--host-name=Station.Example", "--host-name=proxy.example:443"])

    # --- the figures against the command line ------------------------------
    for t in ("2026-12-24T12:00:00Z", "2026-12-24T11:38:08Z", "2026-12-24T11:38:09Z",
              "@1798113600", "2026-03-29T02:30:00+00:00", "2026-10-25 02:30", "1992-01-01T00:00:00Z",
              "2060-01-19T03:14:07Z"):
        status, _, body = server.get("/api/at?t=" + t.replace(" ", "+").replace("+00", "%2B00"))
        if not check(status == 200, f"/api/at {t}: {status} {body!r}"):
            continue
        answer = json.loads(body)
        for sat, file in zip(answer["satellites"], ("sat.dat", "other.dat")):
            want = json.loads(cli(work, "--reference", file, "--at", t, "--format", "json"))
            check(sat["at"] == want, f"/api/at {t} {file}: {sat['at']} != {want}")
            check(sat["file"] == file and sat["refused"] is None, f"/api/at {t}: {sat}")
        # Both at once: a line of --at for each, in the order given.
        both = [json.loads(line) for line in
                cli(work, "sat.dat", "other.dat", "--at", t, "--format", "json").splitlines()]
        check([sat["at"] for sat in answer["satellites"]] == both,
              f"/api/at {t}: not the lines of --at with both references")
        check(answer["unix_time"] == answer["satellites"][0]["at"]["system_time"] + 694224000,
              f"/api/at {t}: the time and the figures' instant differ")

    status, headers, body = server.get("/api/now")
    now = json.loads(body)
    want = json.loads(cli(work, "--at", f"@{now['unix_time']}", "--format", "json"))
    check(now["satellites"][0]["at"] == want, "/api/now: not what --at says of its second")

    spans = [("2026-01-01T00:00Z", "2026-01-02T00:00Z"), ("2026-03-28T22:00", "2026-03-29T05:00"),
             ("2026-12-01Z", "2027-01-01Z")]
    # Every satellite, as the command gives the references served in their
    # order, or the one named, as the command gives its reference alone.
    chosen = ((("sat.dat", "other.dat"), ""), (("sat.dat",), "&satellite=TESTSAT1"),
              (("other.dat",), "&satellite=OTHER"))
    for start, end in spans:
        for files, satellite in chosen:
            for fmt in ("csv", "json"):
                q = f"/api/schedule?from={start}&until={end}&format={fmt}{satellite}"
                status, _, body = server.get(q.replace(" ", "+"))
                want = cli(work, *files, "--from", start, "--until", end, "--format", fmt)
                check(status == 200 and body == want, f"{q}: not the command's bytes")
            # A span in the past: no now line, so the picture is the command's.
            q = f"/picture.svg?from={start}&until={end}{satellite}"
            status, _, body = server.get(q.replace(" ", "+"))
            want = cli(work, *files, "--from", start, "--until", end, "--format", "svg")
            check(status == 200 and body == want, f"{q}: not the command's")

    # --- the headers -----------------------------------------------------------
    expected_types = {"/": "text/html; charset=utf-8", "/page.css": "text/css; charset=utf-8",
                      "/page.js": "text/javascript; charset=utf-8",
                      "/api/now": "application/json", "/api/at?t=now": "application/json",
                      "/api/schedule": "application/jsonl",
                      "/api/schedule?format=csv": "text/csv; charset=utf-8; header=present",
                      "/picture.svg": "image/svg+xml",
                      "/metrics": "text/plain; version=0.0.4; charset=utf-8",
                      "/nothing": "text/plain; charset=utf-8",
                      "/api/at?t=x": "text/plain; charset=utf-8"}
    for path, content_type in expected_types.items():
        for method in ("GET", "HEAD"):
            status, headers, body = server.get(path, method)
            check(headers["Content-Type"] == content_type,
                  f"{method} {path}: Content-Type {headers['Content-Type']}")
            check(headers["X-Content-Type-Options"] == "nosniff", f"{method} {path}: nosniff")
            csp = headers["Content-Security-Policy"] or ""
            check("default-src 'none'" in csp and "script-src 'self'" in csp
                  and "style-src 'self'" in csp and "unsafe" not in csp, f"{path}: CSP {csp}")
            page_file = path in ("/", "/page.css", "/page.js")
            check(headers["Cache-Control"] == ("no-cache" if page_file else "no-store"),
                  f"{path}: Cache-Control {headers['Cache-Control']}")
            if method == "HEAD":
                check(body == b"", f"HEAD {path}: a body")
                check(int(headers["Content-Length"]) > 0, f"HEAD {path}: no length")

    # --- refusals ----------------------------------------------------------
    for method in ("POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"):
        got = raw(server, f"{method} /api/now HTTP/1.1\r\nHost: {server.address}\r\nContent-Length: 0\r\n\r\n".encode())
        head = got.split(b"\r\n\r\n")[0]
        check(head.startswith(b"HTTP/1.1 405") and b"\r\nAllow: GET, HEAD" in head,
              f"{method}: {head[:200]!r}")
    for path, reason in (("/etc/passwd", b"no such page"), ("/api/now/../../x", b"no such page"),
                         ("/api/at?t=2026-13-01", b"month 13 is outside 1 to 12\n"),
                         ("/api/schedule?from=2026-01-01Z&until=2026-03-01Z",
                          b"longer than 31 days"),
                         ("/api/schedule?from=;rm%20-rf%20/", b"not a TIME")):
        status, _, body = server.get(path)
        check(status in (400, 404) and reason in body and body.count(b"\n") == 1,
              f"{path}: {status} {body!r}")
    long_target = "/api/at?t=" + "9" * 8200
    got = raw(server, f"GET {long_target} HTTP/1.1\r\nHost: {server.address}\r\n\r\n".encode())
    check(got.startswith(b"HTTP/1.1 414"), f"a request line of 8 KiB: {got[:60]!r}")
    for size in (8300, 40000, 200000):
        got = raw(server, b"GET /api/now HTTP/1.1\r\nHost: %s\r\n" % server.address.encode() + b"X-Big: " + b"a" * size + b"\r\n\r\n")
        check(got.startswith(b"HTTP/1.1 431") or (size > 100000 and got.startswith(b"HTTP/1.1 4")),
              f"a header of {size} bytes: {got[:60]!r}")
    many = b"".join(b"X-H%d: %s\r\n" % (i, b"b" * 90) for i in range(100))
    got = raw(server, b"GET /api/now HTTP/1.1\r\nHost: %s\r\n" % server.address.encode() + many + b"\r\n")
    check(got.startswith(b"HTTP/1.1 431"), f"100 headers of 100 bytes: {got[:60]!r}")
    got = raw(server, b"GET /api/now HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n"
              % server.address.encode() + b"X-Fine: " + b"c" * 7000 + b"\r\n\r\n")
    check(got.startswith(b"HTTP/1.1 200"), f"a header of 7,000 bytes: {got[:60]!r}")
    check(server.process.poll() is None, "the server ended on a bad request")


    # --- only its own names ------------------------------------------------
    # (Host as sent or None for no header, the version, the target, the
    # status.) The names are localhost, 127.0.0.1, [::1], the address
    # listened on and each --host-name, with the port listened on; a
    # --host-name may give a port of its own.
    port = named.port
    for host, version, target, want in (
            (f"127.0.0.1:{port}", "HTTP/1.1", "/api/now", 200),
            (f"localhost:{port}", "HTTP/1.1", "/api/now", 200),
            (f"LocalHost.:{port}", "HTTP/1.1", "/api/now", 200),
            (f"[::1]:{port}", "HTTP/1.1", "/api/now", 200),
            (f"station.example:{port}", "HTTP/1.1", "/metrics", 200),
            ("proxy.example:443", "HTTP/1.1", "/metrics", 200),
            (f"proxy.example:{port}", "HTTP/1.1", "/metrics", 421),
            ("evil.example", "HTTP/1.1", "/api/now", 421),
            (f"evil.example:{port}", "HTTP/1.1", "/api/now", 421),
            (f"127.0.0.1:{port + 1}", "HTTP/1.1", "/api/now", 421),
            ("127.0.0.1", "HTTP/1.1", "/api/now", 421),  # port 80, not ours
            (f"127.0.0.1:{port}x", "HTTP/1.1", "/api/now", 421),
            (f"127.0.0.2:{port}", "HTTP/1.1", "/", 421),
            (f"localhost.evil.example:{port}", "HTTP/1.1", "/", 421),
            ("", "HTTP/1.1", "/api/now", 421),
            (None, "HTTP/1.1", "/api/now", 400),
            (None, "HTTP/1.0", "/api/now", 200),
            ("evil.example", "HTTP/1.0", "/api/now", 421),
            (f"127.0.0.1:{port}", "HTTP/1.1", "/api/now\0/../x", 400),
            (f"127.0.0.1:{port}", "HTTP/1.1", "/api/at?t=now\0", 400),
            (f"127.0.0.1:{port}", "HTTP/1.1", "/api/\x01now", 400),
            (f"127.0.0.1:{port}", "HTTP/1.1", "/api/at?t=\x1b[2J", 400),
            (f"127.0.0.1:{port}", "HTTP/1.1", "/api/at?t=\x7f", 400),
            (f"127.0.0.1:{port}", "HTTP/1.1", "/api/at?t=%00", 400),
            (f"127.0.0.1:{port}\r\nHost: 127.0.0.1:{port}", "HTTP/1.1", "/api/now", 400),
            (f"127.0.0.1:{port}\r\nHost: evil.example", "HTTP/1.1", "/api/now", 400),
    ):
        data = f"GET {target} {version}\r\n".encode("latin-1")
        if host is not None:
            data += f"Host: {host}\r\n".encode()
        got = raw(named, data + b"Connection: close\r\n\r\n")
        head, _, body = got.partition(b"\r\n\r\n")
        status = int(head.split(b" ")[1]) if head.startswith(b"HTTP/1.") else None
        ok = status == want
        if want != 200:
            # One line naming what was refused.
            ok = ok and body.count(b"\n") == 1 and all(0x20 <= c < 0x7f for c in body[:-1])
        if want == 421:
            ok = ok and b"is not a name of this server" in body
        check(ok, f"Host {host!r} {version} {target!r}: {got[:40]!r} {body!r}")
    named.stop()

    # --- kept alive, pipelined, HEAD as GET ------------------------------------
    fixed = ["/api/at?t=2026-12-24T12:00:00Z", "/page.css",
             "/api/schedule?from=2026-12-24T00:00Z&until=2026-12-24T06:00Z&format=csv",
             "/picture.svg?from=2026-01-01T00:00Z&until=2026-01-02T00:00Z", "/nothing"]
    alone = [server.get(t)[2] for t in fixed]
    got = pipelined(server, [("GET", t, "") for t in fixed])
    check([b for _, _, b in got] == alone, "pipelined requests: not each one's answer, in order")
    # Answers are shared within a second, each by its own target: 300
    # instants on one connection, more than the places they are kept in.
    instants = [1798113600 + 7 * i for i in range(300)]
    got = pipelined(server, [("GET", f"/api/at?t=@{t}", "") for t in instants])
    check([json.loads(b)["unix_time"] if b else None for _, _, b in got] == instants,
          "300 instants asked at once: not each one's figures")
    # A HEAD of a streamed answer, then a GET: its connection is closed
    # after it, and the GET is not answered on it.
    got = pipelined(server, [("HEAD", "/api/schedule?from=2026-12-01Z&until=2027-01-01Z", ""),
                             ("GET", "/page.css", "")])
    check(got and got[0][0] == "HTTP/1.1 200 OK" and ("Connection", "close") in got[0][1]
          and not any(line.startswith("HTTP/") for line, _, _ in got[1:]),
          f"HEAD of a streamed answer: {got}")
    # A streamed answer, read whole, then another on the same connection.
    long_span = "/api/schedule?from=2026-12-01Z&until=2027-01-01Z"
    got = pipelined(server, [("GET", long_span, ""), ("GET", "/page.css", "")])
    check([b for _, _, b in got] == [cli(work, "sat.dat", "other.dat", "--from", "2026-12-01Z",
                                         "--until", "2027-01-01Z", "--format", "json"), alone[1]],
          "a streamed answer and the next on one connection")
    check(all("close" not in dict(h).get("Connection", "") for _, h, _ in got[:-1]),
          f"pipelined requests: a connection not kept alive {[h for _, h, _ in got]}")
    every = ["/", "/page.css", "/page.js", "/api/now", "/api/at?t=now", "/api/schedule",
             "/picture.svg", "/metrics", "/nothing", "/api/at?t=x",
             "/api/schedule?from=2026-12-01Z&until=2027-01-01Z"]
    got = pipelined(server, [(m, t, "") for t in every for m in ("GET", "HEAD")])
    # A HEAD of a streamed answer closes the connection (see server.cpp):
    # the long span is asked last.
    check(len(got) == 2 * len(every), f"GET and HEAD on one connection: {len(got)} answers")
    for i in range(0, len(got) - 1, 2):
        (gline, gheaders, gbody), (hline, hheaders, hbody) = got[i], got[i + 1]
        strip = lambda headers: [(k, v) for k, v in headers if k not in ("Date", "Connection")]
        check(gline == hline and strip(gheaders) == strip(hheaders) and hbody == b"",
              f"HEAD {every[i // 2]}: not GET's headers: {gheaders} {hheaders}")
    # A body sent with GET is passed over, and the next request answered;
    # one said to be longer than 8 KiB, or of no stated length, gets 413 at
    # once, before it is sent, and the connection closes.
    with socket.create_connection((server.host, server.port), timeout=30) as s:
        methods_sent[:] = ["GET", "GET"]
        s.sendall(f"GET /api/now HTTP/1.1\r\nHost: {server.address}\r\nContent-Length: 9\r\n\r\n"
                  f"123456789GET /x HTTP/1.1\r\nHost: {server.address}\r\n\r\n".encode())
        got = answers(s, 2)
        check([line for line, _, _ in got] == ["HTTP/1.1 200 OK", "HTTP/1.1 404 Not Found"],
              f"GET with a body: {got}")
    got = raw(server, f"GET /api/now HTTP/1.1\r\nHost: {server.address}\r\n"
                      f"Content-Length: 9000\r\n\r\n".encode())
    check(got.startswith(b"HTTP/1.1 413") and b"more than 8 KiB" in got,
          f"a body of 9,000 bytes: {got[:60]!r}")
    got = raw(server, f"GET /api/now HTTP/1.1\r\nHost: {server.address}\r\n"
                      f"Transfer-Encoding: chunked\r\n\r\n".encode())
    check(got.startswith(b"HTTP/1.1 413"), f"a chunked body: {got[:60]!r}")

    # --- bounded for every client --------------------------------------------
    # One address at its most connections, trickling headers: its next
    # connection is closed unanswered, a client from another address is
    # answered, and each trickler is cut at the headers' deadline whatever
    # it sends.
    bounded = Server(serve, ["sat.dat"], work, env=ENV,
                     options=["--connections-per-address=8", "--header-timeout=1",
                              "--idle-timeout=2"])
    trickling = []
    for _ in range(8):
        s = socket.create_connection((bounded.host, bounded.port), timeout=30)
        s.sendall(b"GET /api/now HTTP/1.1\r\n")
        trickling.append(s)
    extra = socket.create_connection((bounded.host, bounded.port), timeout=30)
    try:
        refused = extra.recv(100) == b""
    except ConnectionResetError:
        refused = True
    check(refused, "a ninth connection from an address that holds 8 is served")
    extra.close()
    other = socket.create_connection((bounded.host, bounded.port), timeout=30,
                                     source_address=("127.0.0.2", 0))
    other.sendall(f"GET /api/now HTTP/1.1\r\nHost: {bounded.address}\r\n\r\n".encode())
    methods_sent[:] = ["GET"]
    got = answers(other, 1)
    check(got and got[0][0].startswith("HTTP/1.1 200"), f"a client from 127.0.0.2: {got}")
    # Kept alive, its next request's headers are awaited for the idle time
    # and the headers' time from its answer on: it trickles too. A line
    # every 0.2 s keeps every trickler from the idle timeout, and sends too
    # few headers to pass what one request may send.
    other.sendall(b"GET /api/now HTTP/1.1\r\n")
    trickling.append(other)
    cut = {}
    lines = 0
    while len(cut) < len(trickling) and lines < 3000:
        ready, _, _ = select.select([s for s in trickling if s not in cut], [], [], 0.2)
        for s in ready:
            try:
                cut[s] = s.recv(100)
            except ConnectionResetError:
                cut[s] = b""
        for s in trickling:
            if s not in cut:
                try:
                    s.sendall(b"X-Trickle: 1\r\n")
                except (BrokenPipeError, ConnectionResetError):
                    cut[s] = b""  # closed since the select
                lines += 1
    check(len(cut) == len(trickling) and set(cut.values()) == {b""},
          f"tricklers not cut at the headers' deadline: {len(cut)} cut after {lines} lines: "
          f"{set(cut.values())}")
    for s in trickling:
        s.close()
    bounded.stop()

    # Below the descriptors it may open: with 256, it holds at most 180
    # connections (76 kept for its own) and says so; with 300 clients
    # connected from several addresses (none past its own limit) it still
    # reads a reference changed on disk, and each client gets its answer,
    # those beyond the limit once others have gone.
    with open(os.path.join(work, "low.dat"), "w") as f:
        f.write("6,1,24,0,0,0,0,1.25,LOW\n")
    low = Server(serve, ["low.dat"], work, env=ENV, options=["--header-timeout=3600"],
                 prefix=["prlimit", "--nofile=256:256", "--"])
    said = low.wait_line(r"connections at once", 30)
    check(said is not None and "at most 180 connections at once" in said,
          f"256 descriptors: {said}")
    held = hold_connections(low.host, low.port, 300, b"GET /api/now HTTP/1.1\r\n", "127.0.4", 10)
    mark = low.mark()
    with open(os.path.join(work, ".low.new"), "w") as f:
        f.write("6,1,24,0,0,0,0,1.25,LOWER\n")
    os.replace(os.path.join(work, ".low.new"), os.path.join(work, "low.dat"))
    line = low.wait_line(r"references read again|refused", 60, mark)
    check(line is not None and "read again" in line, f"256 descriptors, 300 clients: {line}")
    for s in held:
        s.sendall(f"Host: {low.address}\r\nConnection: close\r\n\r\n".encode())
        s.setblocking(False)
    got = {s: b"" for s in held}
    waiting = set(held)
    while waiting:
        ready, _, _ = select.select(list(waiting), [], [], 30)
        if not ready:
            break
        for s in ready:
            try:
                piece = s.recv(65536)
            except ConnectionResetError:
                piece = b""
            got[s] += piece
            if not piece:
                waiting.discard(s)
    answered = sum(1 for s in held if got[s].startswith(b"HTTP/1.1 200"))
    check(answered == 300, f"256 descriptors: {answered} of 300 clients answered")
    for s in held:
        s.close()
    check(low.process.poll() is None, "256 descriptors: the server ended")
    low.stop()

    # --- reading the references again ---------------------------------------
    mark = server.mark()
    with open(os.path.join(work, "other.dat"), "w") as f:
        f.write("13,1,24,0,0,0,0,1.25,BROKEN\n")
    line = server.wait_line(r"other\.dat: refused; still serving", 30, mark)
    check(line is not None, "a change on disk that is refused: no line")
    check(server.wait_line(r"other\.dat: month 13 is not a month", 1, mark) is not None,
          "the reason of the refusal is not said")
    sats = json.loads(server.get("/api/now")[2])["satellites"]
    check(sats[1]["name"] == "OTHER" and "month 13" in (sats[1]["refused"] or ""),
          f"after a refused change: {sats[1]['name']} {sats[1]['refused']}")

    mark = server.mark()
    replacement = os.path.join(work, ".other.new")
    with open(replacement, "w") as f:
        f.write("6,1,24,0,0,0,0,1.25,RENAMED\n")
    os.rename(replacement, os.path.join(work, "other.dat"))
    check(server.wait_line(r"references read again", 30, mark) is not None,
          "a file replaced by a rename: not read again")
    sats = json.loads(server.get("/api/now")[2])["satellites"]
    check(sats[1]["name"] == "RENAMED" and sats[1]["refused"] is None,
          f"after a rename: {sats[1]['name']} {sats[1]['refused']}")

    # SIGHUP reads a file again that changed behind a watch (a folder
    # elsewhere, not watched: the reference is a path through a link).
    elsewhere = tempfile.mkdtemp(prefix="sidtrack-serve-elsewhere-")
    mark = server.mark()
    os.unlink(os.path.join(work, "other.dat"))
    server.wait_line(r"other\.dat: refused", 30, mark)
    with open(os.path.join(elsewhere, "real.dat"), "w") as f:
        f.write("6,1,24,0,0,0,0,1.25,LINKED\n")
    mark = server.mark()
    os.symlink(os.path.join(elsewhere, "real.dat"), os.path.join(work, "other.dat"))
    check(server.wait_line(r"references read again", 30, mark) is not None, "a link made")
    mark = server.mark()
    with open(os.path.join(elsewhere, "real.dat"), "w") as f:
        f.write("6,1,24,0,0,0,0,1.25,HUPPED\n")
    server.send(signal.SIGHUP)
    check(server.wait_line(r"references read again", 30, mark) is not None, "SIGHUP: no reload")
    sats = json.loads(server.get("/api/now")[2])["satellites"]
    check(sats[1]["name"] == "HUPPED", f"after SIGHUP: {sats[1]['name']}")
    shutil.rmtree(elsewhere)

    # Reloads beside requests: every answer is whole, of one station or the
    # other, however the reloads fall between them.
    names = ("ALTERNATE", "HUPPED")
    answers, errors = [], []

    def ask_many():
        for _ in range(300):
            try:
                status, _, body = server.get("/api/now")
                answers.append((status, json.loads(body)["satellites"][1]["name"]))
            except Exception as e:  # noqa: BLE001 - any failure is a finding
                errors.append(repr(e))

    askers = [threading.Thread(target=ask_many) for _ in range(4)]
    for t in askers:
        t.start()
    for i in range(60):
        with open(os.path.join(work, ".swap"), "w") as f:
            f.write(f"6,1,24,0,0,0,0,1.25,{names[i % 2]}\n")
        os.replace(os.path.join(work, ".swap"), os.path.join(work, "other.dat"))
        server.send(signal.SIGHUP)
    for t in askers:
        t.join()
    check(errors == [], f"requests beside reloads: {errors[:3]}")
    check(all(status == 200 and name in names + ("LINKED",) for status, name in answers),
          f"answers beside reloads: {set(answers)}")
    check(server.process.poll() is None, "the server ended beside reloads")

    # --- idle connections ------------------------------------------------------
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    # From 20 addresses, 50 each: within what one address may hold; the
    # request's headers never end.
    idle = hold_connections(server.host, server.port, 1000,
                            b"GET /api/now HTTP/1.1\r\nHost: %s\r\n" % server.address.encode(),
                            "127.0.1", 20)
    status, _, body = server.get("/api/now")
    check(status == 200 and json.loads(body)["satellites"], "a client beside 1,000 idle ones")
    for s in idle:
        s.close()

    # SIGTERM closes a connection kept alive and one half sent.
    kept = http.client.HTTPConnection(server.host, server.port, timeout=30)
    kept.request("GET", "/api/now")
    check(kept.getresponse().read() != b"", "keep-alive: no answer")
    half = socket.create_connection((server.host, server.port), timeout=30)
    half.sendall(b"GET /api/now HTTP/1.1\r\n")
    status = server.stop(signal.SIGTERM)
    check(status == 0, f"SIGTERM: status {status}")
    # Closed either way: an end of file, or a reset where the server closed
    # it before reading the half sent.
    try:
        closed = half.recv(100) == b""
    except ConnectionResetError:
        closed = True
    check(closed, "SIGTERM: a half-sent request's connection left open")
    half.close()
    kept.close()

    # An idle connection is closed after the timeout.
    short = Server(serve, ["sat.dat"], work, options=["--idle-timeout=1"], env=ENV)
    s = socket.create_connection((short.host, short.port), timeout=60)
    s.sendall(b"GET /api/now HTTP/1.1\r\n")
    try:
        closed = s.recv(100) == b""
    except ConnectionResetError:
        closed = True
    except socket.timeout:
        closed = False
    check(closed, "--idle-timeout=1: an idle connection is kept")
    s.close()
    check(short.stop(signal.SIGINT) == 0, "SIGINT: not status 0")

    # --- addresses ---------------------------------------------------------
    wide = Server(serve, ["sat.dat"], work, listen="0.0.0.0:0", env=ENV)
    check(wide.wait_line(r"is not a loopback address: the page and the figures are reachable "
                         r"from the network", 5) is not None, "0.0.0.0: no note")
    wide.stop()
    near = Server(serve, ["sat.dat"], work, env=ENV)
    check(not any("reachable" in (line or "") for line in near.lines), "127.0.0.1: a note")
    busy = subprocess.run([serve, f"--listen={near.address}", "sat.dat"], cwd=work,
                          capture_output=True, text=True, timeout=30)
    check(busy.returncode == 1 and busy.stderr.startswith(
        f"sidtrack-serve: cannot listen on {near.address}: Address already in use"),
        f"an address in use: {busy.returncode} {busy.stderr!r}")
    near.stop()
    # Options anywhere on the line, as sidtrack-schedule takes them, and a
    # name to listen on, looked up once.
    anywhere = Server(serve, ["sat.dat", "--idle-timeout=600", "other.dat", "--threads=2"], work,
                      listen="localhost:0", env=ENV)
    status, _, body = anywhere.get("/api/now")
    check(anywhere.address.startswith("127.0.0.1:") and status == 200
          and [s["file"] for s in json.loads(body)["satellites"]] == ["sat.dat", "other.dat"],
          f"options after the references, --listen=localhost:0: {anywhere.address} {status}")
    anywhere.stop()
    shutil.copy(os.path.join(work, "sat.dat"), os.path.join(work, "--odd.dat"))
    dashed = Server(serve, ["--", "--odd.dat"], work, env=ENV)
    status, _, body = dashed.get("/api/now")
    check(status == 200 and json.loads(body)["satellites"][0]["file"] == "--odd.dat",
          f"a reference after --: {status} {body[:80]!r}")
    dashed.stop()
    if socket.has_ipv6:
        try:
            six = Server(serve, ["sat.dat"], work, listen="[::1]:0", env=ENV)
        except RuntimeError as e:
            six = None
            check("Cannot assign requested address" in str(e), f"[::1]: {e}")
        if six:
            check(six.address.startswith("[::1]:"), f"[::1]: {six.address}")
            status, _, body = six.get("/api/now")
            check(status == 200, "an answer over IPv6")
            six.stop()

    # --- as many satellites as sidtrack-schedule follows ---------------------
    many = [f"many{i:03}.dat" for i in range(256)]
    for i, name in enumerate(many):
        with open(os.path.join(work, name), "w") as f:
            f.write(f"{1 + i % 12},{1 + i % 28},{i % 100},{i % 24},{i % 60},{i % 60},{i % 2},"
                    f"{i % 10}.5,SAT{i:03}\n")
    big = Server(serve, many, work, env=ENV)
    status, _, body = big.get("/api/at?t=2026-12-24T12:00:00Z")
    names = [sat["name"] for sat in json.loads(body)["satellites"]] if status == 200 else []
    check(names == [f"SAT{i:03}" for i in range(256)], f"256 references: {names[:3]}...")
    for fmt in ("csv", "json"):
        status, _, body = big.get(
            f"/api/schedule?from=2026-12-24T00:00Z&until=2026-12-24T02:00Z&format={fmt}")
        want = cli(work, *many, "--from", "2026-12-24T00:00Z", "--until", "2026-12-24T02:00Z",
                   "--format", fmt)
        check(status == 200 and body == want, f"256 references, {fmt}: not the command's bytes")
    big.stop()

    # --- the command line --------------------------------------------------
    for args, status, says in (
            (["--listen=no-such-host.invalid:80"], 2, "invalid --listen"),
            (["--listen=localhost"], 2, "invalid --listen"),
            (["--host-name=a b"], 2, "invalid --host-name"),
            (["--header-timeout=0"], 2, "invalid --header-timeout"),
            (["--connections-per-address=0"], 2, "invalid --connections-per-address"),
            (["--listen=127.0.0.1:99999"], 2, "invalid --listen"),
            (["--idle-timeout=0"], 2, "invalid --idle-timeout"),
            (["--threads=65"], 2, "invalid --threads"),
            (["--bogus"], 2, "unknown or incomplete option '--bogus'"),
            (["-"], 2, "give a file, not '-'"),
            (["missing.dat"], 2, "sidtrack-serve: missing.dat: No such file or directory"),
            (["sat.dat", "sat.dat"], 2, "both hold the satellite"),
            (["sat.dat", "missing.dat", "sat.dat"], 2, "sidtrack-serve: missing.dat: No such file"),
            ([f"r{i}.dat" for i in range(257)], 2, "at most 256 references can be served at once"),
    ):
        r = subprocess.run([serve, "--listen=127.0.0.1:0", *args], cwd=work, capture_output=True,
                           text=True, timeout=30)
        check(r.returncode == status and says in r.stderr and r.stdout == "",
              f"{args}: {r.returncode} {r.stderr!r}")
    r = subprocess.run([serve, "--help"], capture_output=True, text=True, timeout=30)
    check(r.returncode == 0 and r.stdout.startswith("Usage: sidtrack-serve"), "--help")
    r = subprocess.run([serve, "--version"], capture_output=True, text=True, timeout=30)
    check(r.returncode == 0 and r.stdout.startswith("sidtrack-serve (sidtrack) "), "--version")
finally:
    shutil.rmtree(work, ignore_errors=True)

finish("ok   sidtrack-serve on real sockets")
