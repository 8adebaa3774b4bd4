"""Headless Chromium driven over the DevTools protocol on a pipe (file
descriptors 3 and 4, messages ended by a NUL), with nothing but the
standard library: a page opened at a given size, its console errors,
exceptions, blocked and failed loads gathered, scripts evaluated, and
screenshots taken; and a PNG read back (its size and how many pixels
differ from its most common colour).
"""
import base64
import json
import os
import shutil
import subprocess
import threading
import time

import png

PROGRAMS = ("chromium-headless-shell", "chromium")


def program():
    for name in PROGRAMS:
        if shutil.which(name):
            return shutil.which(name)
    return None


class Browser:
    def __init__(self, profile):
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()

        def wire():
            # Copies first: a pipe may itself be 3 or 4 (or the other's).
            inward, outward = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(inward, 3)
            os.dup2(outward, 4)

        self.process = subprocess.Popen(
            [program(), "--headless", "--no-sandbox", "--remote-debugging-pipe",
             "--disable-gpu", "--no-first-run", "--hide-scrollbars", "--mute-audio",
             "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
             f"--user-data-dir={profile}", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            # dup2 leaves 3 and 4 open across exec; Python's own
            # descriptors are not inherited.
            preexec_fn=wire, close_fds=False)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._next = 0
        self._answers = {}
        self.events = []
        self._lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]
        for domain in ("Runtime", "Log", "Page", "Network"):
            self.call(domain + ".enable", session=True)

    def _read(self):
        pending = b""
        while True:
            data = os.read(self._from_browser, 1 << 16)
            if not data:
                break
            pending += data
            while b"\0" in pending:
                message, pending = pending.split(b"\0", 1)
                m = json.loads(message)
                with self._lock:
                    if "id" in m:
                        self._answers[m["id"]] = m
                    else:
                        self.events.append(m)
                    self._lock.notify_all()
        with self._lock:
            self._answers[None] = None
            self._lock.notify_all()

    def call(self, method, session=False, timeout=60, **params):
        with self._lock:
            self._next += 1
            number = self._next
        message = {"id": number, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self._lock:
            while number not in self._answers:
                if None in self._answers or time.monotonic() > deadline:
                    raise RuntimeError(f"no answer to {method}")
                self._lock.wait(deadline - time.monotonic())
            answer = self._answers.pop(number)
        if "error" in answer:
            raise RuntimeError(f"{method}: {answer['error']}")
        return answer["result"]

    def size(self, width, height):
        self.call("Emulation.setDeviceMetricsOverride", session=True, width=width,
                  height=height, deviceScaleFactor=1, mobile=False)

    def open(self, url):
        self.call("Page.navigate", session=True, url=url)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=True, expression=expression,
                           returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=60):
        """The value of `expression` once it is truthy, looked at every
        tenth of a second (the page changes on its own; there is no event
        for a value), or None after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.1)
        return None

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", session=True, format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def problems(self):
        """Console errors, exceptions, blocked or failed loads and answers of
        4xx or 5xx since the page was opened."""
        found = []
        with self._lock:
            events = list(self.events)
        for e in events:
            method, p = e.get("method"), e.get("params", {})
            if method == "Runtime.consoleAPICalled" and p.get("type") in ("error", "assert"):
                found.append(f"console.{p['type']}: {p.get('args')}")
            elif method == "Runtime.exceptionThrown":
                found.append(f"exception: {p['exceptionDetails'].get('text')}")
            elif method == "Log.entryAdded" and p["entry"]["level"] == "error":
                found.append(f"log: {p['entry'].get('text')} {p['entry'].get('url', '')}")
            elif method == "Network.loadingFailed" and not p.get("canceled"):
                found.append(f"load failed: {p.get('errorText')} {p.get('blockedReason', '')}")
            elif method == "Network.responseReceived" and p["response"]["status"] >= 400:
                found.append(f"answer {p['response']['status']}: {p['response']['url']}")
        return found

    def close(self):
        try:
            self.call("Browser.close", timeout=10)
        except RuntimeError:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_browser)


def read_png(path):
    """(width, height, pixels differing from the most common colour, colours)
    of an 8-bit RGB or RGBA PNG without interlace."""
    width, height, channels, rows = png.pixels(path)
    stride = width * channels
    counts = {}
    for line in rows:
        for i in range(0, stride, channels):
            pixel = line[i:i + 3]
            counts[pixel] = counts.get(pixel, 0) + 1
    common = max(counts.values())
    return width, height, width * height - common, len(counts)
