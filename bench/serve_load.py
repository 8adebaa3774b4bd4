#!/usr/bin/env python3
"""sidtrack-serve under load, beside a static file served by python3 -m
http.server on the same machine as a reference point.

Load: wrk for DURATION seconds at 64 connections (4 threads) on /api/now,
and on a static file of the same size served by http.server; requests per
second, p50 and p99 latency, and every error wrk counts (a socket error,
an answer that is not 2xx) for both. The server's run fails on any error.

Idle: 1,000 connections held open and idle (a request begun and never
ended), then a new client's /api/now timed 20 times: the most it took must
stay under 100 ms. Then how long an idle connection lasts at
--idle-timeout=2, and how long SIGTERM takes to end the server with 1,000
connections open.

Soak: with --soak SECONDS, wrk on /api/now for that long while the
server's resident memory is sampled every 5 s; the largest sample of the
last minute may exceed the largest of the first minute (after the
warm-up) by at most 10% and 2 MiB.

Usage: serve_load.py SERVE SAT_DAT [DURATION] [--soak SECONDS]
"""
import http.server
import os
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from serve_support import Server, rss_kib  # noqa: E402

serve, sat_dat = (os.path.abspath(a) for a in sys.argv[1:3])
rest = sys.argv[3:]
soak = None
if "--soak" in rest:
    soak = int(rest[rest.index("--soak") + 1])
    del rest[rest.index("--soak"):rest.index("--soak") + 2]
duration = int(rest[0]) if rest else 10
failures = []

if not shutil.which("wrk"):
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
    sys.exit(subprocess.run([os.path.join(here, "missing_tool.sh"), "wrk",
                             "the server's load"]).returncode)


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL", what)
    return condition


UNITS = {"us": 1e-3, "ms": 1.0, "s": 1e3, "m": 6e4}


def wrk(url, seconds):
    r = subprocess.run(["wrk", "-t4", "-c64", f"-d{seconds}s", "--latency", "--timeout", "5s",
                        url], capture_output=True, text=True, timeout=seconds + 120)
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


soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 16384), hard))
work = tempfile.mkdtemp(prefix="sidtrack-serve-bench-")
try:
    shutil.copy(sat_dat, os.path.join(work, "sat.dat"))
    server = Server(serve, ["sat.dat"], work, env=dict(os.environ, TZ="UTC"))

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
        figures = wrk(server.url + "/api/now", duration)
        show("sidtrack-serve /api/now", figures)
        check(figures["socket_errors"] == 0 and figures["non_2xx"] == 0,
              "errors under load on /api/now")

        # The same bytes as a static file, by http.server.
        with urllib.request.urlopen(server.url + "/api/now") as r:
            body = r.read()
        static = os.path.join(work, "static")
        os.mkdir(static)
        with open(os.path.join(static, "now.json"), "wb") as f:
            f.write(body)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        python = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind",
                                   "127.0.0.1", "--directory", static],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(600):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        reference = wrk(f"http://127.0.0.1:{port}/now.json", duration)
        show("python3 -m http.server file", reference)
        python.terminate()
        python.wait()

        # 1,000 idle connections beside a new client.
        idle = []
        for _ in range(1000):
            s = socket.create_connection((server.host, server.port), timeout=30)
            s.sendall(b"GET /api/now HTTP/1.1\r\nHost: x\r\n")
            idle.append(s)
        times = []
        for _ in range(20):
            took, status = timed_get(server.url + "/api/now")
            check(status == 200, "beside 1,000 idle connections: not 200")
            times.append(took * 1000)
        print(f"beside 1,000 idle connections: a new client served in median "
              f"{statistics.median(times):.2f} ms, at most {max(times):.2f} ms (20 requests)")
        check(max(times) < 100, f"a new client beside 1,000 idle ones took {max(times):.1f} ms")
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
