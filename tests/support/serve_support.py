"""A running sidtrack-serve for the checks and the benchmarks: started on a
port the kernel chooses, its address read from the line it prints, its
standard error gathered line by line so that a check waits for the line it
needs instead of sleeping.
"""
import os
import queue
import re
import signal
import socket
import subprocess
import threading
import time
import urllib.error
import urllib.request

SERVING = re.compile(r"^sidtrack-serve: serving http://(.+)/$")


class Server:
    def __init__(self, program, references, folder, listen="127.0.0.1:0", options=(),
                 env=None, prefix=()):
        self.lines = []
        self._new = threading.Condition()
        self.process = subprocess.Popen(
            [*prefix, program, f"--listen={listen}", *options, *references], cwd=folder,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True, env=env)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        line = self.wait_line(SERVING, 60)
        if line is None:
            self.stop()
            raise RuntimeError("the server did not start: " + " | ".join(line for line in self.lines if line))
        self.address = SERVING.match(line).group(1)
        self.url = f"http://{self.address}"
        host, _, port = self.address.rpartition(":")
        self.host = host.strip("[]")
        self.port = int(port)

    def _read(self):
        for line in self.process.stderr:
            with self._new:
                self.lines.append(line.rstrip("\n"))
                self._new.notify_all()
        with self._new:
            self.lines.append(None)  # standard error closed
            self._new.notify_all()

    def wait_line(self, pattern, timeout=30, after=0):
        """The first line from index `after` on that matches, or None once
        standard error closes or `timeout` seconds pass."""
        pattern = re.compile(pattern) if isinstance(pattern, str) else pattern
        deadline = time.monotonic() + timeout
        with self._new:
            seen = after
            while True:
                while seen < len(self.lines):
                    line = self.lines[seen]
                    seen += 1
                    if line is None:
                        return None
                    if pattern.search(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._new.wait(left)

    def mark(self):
        with self._new:
            return len(self.lines)

    def get(self, path, method="GET"):
        """(status, headers, body) of one request."""
        request = urllib.request.Request(self.url + path, method=method)
        try:
            with urllib.request.urlopen(request, timeout=30) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def send(self, number):
        self.process.send_signal(number)

    def stop(self, number=signal.SIGTERM, timeout=30):
        if self.process.poll() is None:
            self.process.send_signal(number)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        finally:
            self._reader.join(5)


def exchange(host, port, data, read_all=True):
    """What comes back for bytes sent as they are: all of it, until the
    server closes the connection, or with read_all=False up to the end of
    the first answer's headers at least."""
    with socket.create_connection((host, port), timeout=30) as s:
        s.sendall(data)
        got = b""
        while True:
            try:
                piece = s.recv(65536)
            except ConnectionResetError:
                break
            if not piece:
                break
            got += piece
            if not read_all and b"\r\n\r\n" in got:
                break
    return got


def hold_connections(host, port, count, data, network, spread):
    """`count` connections that each send `data`, a request left unfinished,
    and stay open: from the addresses network.1 to network.<spread> in turn,
    so that each address holds count / spread of them."""
    held = []
    for i in range(count):
        s = socket.create_connection((host, port), timeout=30,
                                     source_address=(f"{network}.{1 + i % spread}", 0))
        s.sendall(data)
        held.append(s)
    return held


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None
