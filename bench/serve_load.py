#!/usr/bin/env python3
"""sidtrack-serve under load, beside nginx serving the same bytes as
static files on the same machine as a reference point.

Rate: for /api/now, /api/at?t=..., /metrics, / and /picture.svg, wrk at
16 and at 128 connections (4 threads, connections reused), against
sidtrack-serve and against Debian's nginx-light run as this user on a port
of its own (4 workers, as many as the server's threads) serving what
sidtrack-serve answered, as files: ROUNDS interleaved rounds, each a run
of every pair; the median of each side's requests per second, the
ratio, and the p99 latency at 128 connections. Every run must be free of
errors (a socket error, an answer that is not 2xx); the ratios are
reported, not held to.

Memory: 40 clients that ask for the largest answer allowed (256
satellites over 31 days, JSON) and never read it; the server's resident
memory idle, at its largest while they wait, and once they close.

Idle: 1,000 connections held open and idle (a request begun and never
ended) from 20 addresses, then a new client's /api/now timed 20 times:
the most it took must stay under 100 ms; then one address holding its
256 connections (the server's limit here, as a proxy's would need), each trickling a header line before each of 20 requests of
a client from another address, which must be answered within 10 ms. Then how long an idle connection
lasts at --idle-timeout=2, and how long SIGTERM takes to end the server
with 1,000 connections open.

Soak: with --soak SECONDS, wrk on /api/now for that long while the
server's resident memory is sampled every 5 s; the largest sample of the
last minute may exceed the largest of the first minute (after the
warm-up) by at most 10% and 2 MiB.

Usage: serve_load.py SERVE SAT_DAT [SECONDS_A_RUN] [--soak SECONDS]
"""
import http.server
import os
import pwd
import re
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from serve_support import Server, hold_connections, rss_kib  # noqa: E402

serve, sat_dat = (os.path.abspath(a) for a in sys.argv[1:3])
rest = sys.argv[3:]
soak = None
if "--soak" in rest:
    soak = int(rest[rest.index("--soak") + 1])
    del rest[rest.index("--soak"):rest.index("--soak") + 2]
duration = int(rest[0]) if rest else 3
ROUNDS = 3
PER_ADDRESS = 256
failures = []

if not shutil.which("wrk"):
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support")
    sys.exit(subprocess.run([os.path.join(here, "missing_tool.sh"), "wrk",
                             "the server's load"]).returncode)


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL", what)
    return condition


UNITS = {"us": 1e-3, "ms": 1.0, "s": 1e3, "m": 6e4}


def wrk(url, seconds, connections=64, host=None):
    extra = ["-H", f"Host: {host}"] if host else []
    r = subprocess.run(["wrk", "-t4", f"-c{connections}", f"-d{seconds}s", "--latency",
                        "--timeout", "5s", *extra, url],
                       capture_output=True, text=True, timeout=seconds + 120)
    out = r.stdout
    figures = {"rps": float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))}
    for p in ("50", "99"):
        m = re.search(rf"^\s+{p}%\s+([\d.]+)(us|ms|s|m)\s*$", out, re.M)
        figures[f"p{p}_ms"] = float(m.group(1)) * UNITS[m.group(2)]
    m = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    figures["socket_errors"] = sum(int(x) for x in m.groups()) if m else 0
    m = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    figures["non_2xx"] = int(m.group(1)) if m else 0
    figures["requests"] = int(re.search(r"(\d+) requests in", out).group(1))
    return figures


def show(name, f):
    print(f"{name:28} {f['rps']:>10.0f} req/s  p50 {f['p50_ms']:7.2f} ms  "
          f"p99 {f['p99_ms']:7.2f} ms  {f['requests']} requests, "
          f"{f['socket_errors']} socket errors, {f['non_2xx']} not 2xx")


def timed_get(url):
    started = time.monotonic()
    with urllib.request.urlopen(url, timeout=30) as r:
        r.read()
        status = r.status
    return time.monotonic() - started, status


def times_of_new_client(url, beside, between=lambda: None):
    """The milliseconds of 20 requests to `url`, each after `between()`."""
    times = []
    for _ in range(20):
        between()
        took, status = timed_get(url)
        check(status == 200, f"beside {beside}: not 200")
        times.append(took * 1000)
    return times



NGINX_CONF = """daemon off;
master_process on;
{user}
worker_processes 4;
pid {root}/nginx.pid;
error_log {root}/error.log;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    default_type application/octet-stream;
    keepalive_requests 1000000;
    keepalive_timeout 60s;
    client_body_temp_path {root}/body;
    proxy_temp_path {root}/proxy;
    fastcgi_temp_path {root}/fastcgi;
    uwsgi_temp_path {root}/uwsgi;
    scgi_temp_path {root}/scgi;
    server {{
        listen 127.0.0.1:{port};
        root {root}/files;
        location = / {{ try_files /index.html =404; }}
    }}
}}
"""

RATE_PATHS = ["/api/now", "/api/at?t=2026-12-24T12:00:00Z", "/metrics", "/", "/picture.svg"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rate_beside_nginx(server):
    nginx = shutil.which("nginx") or ("/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else None)
    if nginx is None:
        here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support")
        sys.exit(subprocess.run([os.path.join(here, "missing_tool.sh"), "nginx",
                                 "the server's rate beside nginx"]).returncode)
    root = os.path.join(work, "nginx")
    files = os.path.join(root, "files")
    os.makedirs(files)
    for path in RATE_PATHS:
        with urllib.request.urlopen(server.url + path) as r:
            body = r.read()
        name = "index.html" if path == "/" else path.split("?")[0].lstrip("/")
        os.makedirs(os.path.dirname(os.path.join(files, name)) or files, exist_ok=True)
        with open(os.path.join(files, name), "wb") as f:
            f.write(body)
    port = free_port()
    with open(os.path.join(root, "nginx.conf"), "w") as f:
        # Its workers as this user too: root's would be nobody, who cannot
        # read the files in a folder of ours.
        user = f"user {pwd.getpwuid(os.getuid()).pw_name};" if os.getuid() == 0 else ""
        f.write(NGINX_CONF.format(root=root, port=port, user=user))
    process = subprocess.Popen([nginx, "-c", os.path.join(root, "nginx.conf"), "-p", root],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        for _ in range(600):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if process.poll() is not None:
                    raise RuntimeError("nginx did not start: " + process.stderr.read().decode())
                time.sleep(0.05)  # a start-up poll, not a measurement
        results = {}
        for _ in range(ROUNDS):
            for path in RATE_PATHS:
                for connections in (16, 128):
                    for side, url in (("serve", server.url), ("nginx", f"http://127.0.0.1:{port}")):
                        f = wrk(url + path, duration, connections,
                                host=server.address if side == "serve" else None)
                        check(f["socket_errors"] == 0 and f["non_2xx"] == 0,
                              f"{side} {path} at {connections}: {f['socket_errors']} socket "
                              f"errors, {f['non_2xx']} not 2xx")
                        results.setdefault((path, connections, side), []).append(f)
    finally:
        process.terminate()
        process.wait()
    print(f"rate beside nginx-light (4 workers; the server 4 threads), median of {ROUNDS} "
          f"interleaved rounds of {duration} s a run, requests/s:")
    print(f"{'path':34} {'conns':>5} {'sidtrack-serve':>14} {'nginx':>10} {'ratio':>6} "
          f"{'p99 serve':>10} {'p99 nginx':>10}")
    for path in RATE_PATHS:
        for connections in (16, 128):
            mine = results[(path, connections, "serve")]
            theirs = results[(path, connections, "nginx")]
            rps = statistics.median(f["rps"] for f in mine)
            other = statistics.median(f["rps"] for f in theirs)
            p99 = statistics.median(f["p99_ms"] for f in mine)
            p99_other = statistics.median(f["p99_ms"] for f in theirs)
            print(f"{path:34} {connections:>5} {rps:>14.0f} {other:>10.0f} {rps / other:>6.2f} "
                  f"{p99:>8.2f}ms {p99_other:>8.2f}ms")


def memory_of_unread_answers():
    """40 clients that never read the largest answer allowed."""
    many = [f"many{i:03}.dat" for i in range(256)]
    for i, name in enumerate(many):
        with open(os.path.join(work, name), "w") as f:
            f.write(f"{1 + i % 12},{1 + i % 28},{i % 100},{i % 24},{i % 60},{i % 60},{i % 2},"
                    f"{i % 10}.5,SAT{i:03}\n")
    big = Server(serve, many, work, env=dict(os.environ, TZ="UTC"))
    target = "/api/schedule?from=2026-12-01T00:00Z&until=2027-01-01T00:00Z&format=json"
    request = f"GET {target} HTTP/1.1\r\nHost: {big.address}\r\n\r\n".encode()
    idle = rss_kib(big.process.pid)
    with urllib.request.urlopen(big.url + target, timeout=300) as r:
        size = len(r.read())
    clients = []
    for i in range(40):
        c = socket.socket()
        c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        c.bind((f"127.0.2.{1 + i % 4}", 0))
        c.connect((big.host, big.port))
        c.sendall(request)
        clients.append(c)
    # The server has sent what the sockets hold once its memory stops
    # growing: sampled until two samples a second apart agree.
    samples = [rss_kib(big.process.pid)]
    while len(samples) < 3 or samples[-1] != samples[-2]:
        time.sleep(1)  # a sampling pace, not a wait for an event
        samples.append(rss_kib(big.process.pid))
        if len(samples) > 60:
            break
    waiting = max(samples)
    for c in clients:
        c.close()
    time.sleep(2)  # the server sees the closes on its next wake
    closed = rss_kib(big.process.pid)
    big.stop()
    print(f"40 clients that never read {size:,} bytes (256 satellites, 31 days, JSON): "
          f"{idle / 1024:.1f} MiB idle, {waiting / 1024:.1f} MiB while they wait, "
          f"{closed / 1024:.1f} MiB once they close")
    check(waiting < 200 * 1024, f"40 unread answers: {waiting} KiB")
    check(closed < idle + 20 * 1024, f"after 40 unread answers: {closed} KiB, idle {idle} KiB")


soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 16384), hard))
work = tempfile.mkdtemp(prefix="sidtrack-serve-bench-")
try:
    shutil.copy(sat_dat, os.path.join(work, "sat.dat"))
    # wrk's connections all come from one address, as a proxy's would.
    server = Server(serve, ["sat.dat"], work, env=dict(os.environ, TZ="UTC"),
                    options=[f"--connections-per-address={PER_ADDRESS}"])

    if soak:
        # The warm-up: the first connections and answers make what is kept.
        wrk(server.url + "/api/now", 5)
        samples = []
        load = subprocess.Popen(["wrk", "-t4", "-c64", f"-d{soak}s", "--timeout", "5s",
                                 server.url + "/api/now"], stdout=subprocess.PIPE, text=True)
        started = time.monotonic()
        while load.poll() is None:
            samples.append((time.monotonic() - started, rss_kib(server.process.pid)))
            try:
                load.wait(5)
            except subprocess.TimeoutExpired:
                pass
        out = load.stdout.read()
        first = max(kib for t, kib in samples if t < 60)
        last = max(kib for t, kib in samples if t >= soak - 60)
        print(f"soak of {soak} s: {len(samples)} samples of VmRSS, largest of the first minute "
              f"{first} KiB, of the last {last} KiB, all {min(k for _, k in samples)} to "
              f"{max(k for _, k in samples)} KiB")
        print(re.search(r"Requests/sec:\s+[\d.]+", out).group(0))
        check(last <= first * 1.1 and last <= first + 2048,
              f"memory grows over the soak: {first} KiB then {last} KiB")
        errors = re.search(r"Socket errors: .*|Non-2xx or 3xx responses: \d+", out)
        check(errors is None, f"errors in the soak: {errors and errors.group(0)}")
        server.stop()
    else:
        rate_beside_nginx(server)
        memory_of_unread_answers()

        # 1,000 idle connections beside a new client.
        idle = hold_connections(server.host, server.port, 1000,
                                b"GET /api/now HTTP/1.1\r\nHost: x\r\n", "127.0.1", 20)
        times = times_of_new_client(server.url + "/api/now", "1,000 idle connections")
        print(f"beside 1,000 idle connections: a new client served in median "
              f"{statistics.median(times):.2f} ms, at most {max(times):.2f} ms (20 requests)")
        check(max(times) < 100, f"a new client beside 1,000 idle ones took {max(times):.1f} ms")
        for s in idle:
            s.close()

        # One address at its most connections, each trickling a header line
        # before each request of a client from another address.
        trickling = hold_connections(server.host, server.port, PER_ADDRESS,
                                     b"GET /api/now HTTP/1.1\r\n", "127.0.3", 1)

        def trickle():
            for s in trickling:
                s.sendall(b"X-Trickle: 1\r\n")
        times = times_of_new_client(server.url + "/api/now", "an address at its limit", trickle)
        print(f"beside {PER_ADDRESS} trickling connections of one address: a client of another served in "
              f"median {statistics.median(times):.2f} ms, at most {max(times):.2f} ms (20 requests)")
        check(max(times) < 10, f"a client beside a trickling address took {max(times):.1f} ms")
        for s in trickling:
            s.close()
        idle = hold_connections(server.host, server.port, 1000,
                                b"GET /api/now HTTP/1.1\r\nHost: x\r\n", "127.0.1", 20)
        started = time.monotonic()
        status = server.stop()
        ended = time.monotonic() - started
        print(f"SIGTERM with 1,000 connections open: ended in {ended * 1000:.0f} ms, status {status}")
        check(status == 0 and ended < 1, f"SIGTERM took {ended:.2f} s, status {status}")
        for s in idle:
            s.close()

        # How long an idle connection lasts.
        short = Server(serve, ["sat.dat"], work, options=["--idle-timeout=2"],
                       env=dict(os.environ, TZ="UTC"))
        s = socket.create_connection((short.host, short.port), timeout=30)
        s.sendall(b"GET /api/now HTTP/1.1\r\n")
        started = time.monotonic()
        try:
            s.recv(100)
        except ConnectionResetError:
            pass
        lasted = time.monotonic() - started
        s.close()
        print(f"an idle connection at --idle-timeout=2 closed after {lasted:.2f} s")
        check(2 <= lasted < 4, f"an idle connection lasted {lasted:.2f} s at --idle-timeout=2")
        short.stop()
finally:
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
