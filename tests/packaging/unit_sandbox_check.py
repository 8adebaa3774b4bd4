#!/usr/bin/env python3
"""sidtrack-serve, as built to ship, under its systemd unit's own sandbox
as far as the kernel enforces it on the process itself: the system-call
filter of SystemCallFilter=, SystemCallErrorNumber=, ProtectClock= and
RestrictAddressFamilies=, built with libseccomp from the unit file as
systemd 252 builds it (its @groups expanded by `systemd-analyze
syscall-filter`, which needs no running systemd), and the capability
bounding set of CapabilityBoundingSet= with NoNewPrivileges=. The unit's
other keys that add filters (RestrictNamespaces=, RestrictRealtime=,
RestrictSUIDSGID=, LockPersonality=, MemoryDenyWriteExecute=, the
Protect*= of modules, logs and the host name) bar only arguments of calls
the server never makes, and are left out; SystemCallArchitectures=native
is libseccomp's own default.

Under the unit as it is, every route answers, the kernel's clock state is
read (the clock_adjtime call that the filter must let through), a reading
again by SIGHUP and by a changed file is done, and SIGTERM ends it with
status 0. Two variants of the same unit show that the filter bites: with
clock_adjtime taken out again the server dies of SIGSYS on its first
answer; with ProtectClock=yes the call fails with EPERM, and the JSON, the
metrics and the page (in headless Chromium) say "clock state unknown",
never "not synchronised".

Usage: unit_sandbox_check.py UNIT SERVE SAT_DAT
(and, as the sandbox's own start: unit_sandbox_check.py --exec UNIT PROGRAM ARGS...)
"""
import ctypes
import errno
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, end_without, finish  # noqa: E402


def service_settings(text):
    """The [Service] section's assignments, in order, as (key, value)."""
    settings = []
    section = None
    for line in text.splitlines():
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("["):
            section = line
        elif section == "[Service]":
            key, _, value = line.partition("=")
            settings.append((key.strip(), value.strip()))
    return settings


def syscall_groups():
    """systemd's @groups: name -> their members (calls and @groups)."""
    try:
        out = subprocess.run(["systemd-analyze", "syscall-filter"], capture_output=True,
                             text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    groups = {}
    current = None
    for line in out.splitlines():
        if line.startswith("@"):
            current = groups.setdefault(line.strip(), [])
        elif current is not None and line.startswith("    ") and not line.strip().startswith("#"):
            current.append(line.strip())
    return groups


def expand(word, groups, seen=()):
    if not word.startswith("@"):
        return {word}
    if word not in groups:
        raise ValueError(f"systemd knows no system-call group {word}")
    calls = set()
    for member in groups[word]:
        if member not in seen:
            calls |= expand(member, groups, (*seen, word))
    return calls


def call_filter(settings, groups):
    """What SystemCallFilter= leaves, as systemd's parser does: the first
    assignment chooses an allow list (adding @default) or a deny list; each
    later one adds or takes away calls in order; an empty one resets.
    Returns (allow_list, calls)."""
    allow_list = None
    calls = set()
    for key, value in settings:
        if key != "SystemCallFilter":
            continue
        if not value:
            allow_list, calls = None, set()
            continue
        invert = value.startswith("~")
        words = value.lstrip("~").split()
        if allow_list is None:
            allow_list = not invert
            if allow_list:
                calls |= expand("@default", groups)
        for word in words:
            if ":" in word:
                raise ValueError(f"SystemCallFilter={value}: an errno per call is not modelled")
            named = expand(word, groups)
            if invert != allow_list:  # added: allowed, or denied
                calls |= named
            else:
                calls -= named
    return allow_list, calls


CAP_LAST = int(open("/proc/sys/kernel/cap_last_cap").read())
PR_SET_NO_NEW_PRIVS = 38
PR_CAPBSET_DROP = 24
PR_CAP_AMBIENT = 47
PR_CAP_AMBIENT_CLEAR_ALL = 4
AF_MAX = 46


def enter_sandbox(unit):
    """In the process about to run the server: the unit's capability
    bounding set and system-call filters."""
    import seccomp

    libc = ctypes.CDLL(None, use_errno=True)
    settings = service_settings(open(unit, encoding="utf-8").read())
    groups = syscall_groups()

    bounding = [v for k, v in settings if k == "CapabilityBoundingSet"]
    if bounding:
        if bounding != [""]:
            raise ValueError(f"CapabilityBoundingSet={bounding}: only an empty set is modelled")
        # Every capability out of the bounding set, none inheritable or
        # ambient: what exec then gives even to root is empty.
        for cap in range(CAP_LAST + 1):
            if libc.prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 and os.getuid() == 0:
                raise OSError(ctypes.get_errno(), "PR_CAPBSET_DROP")
        libc.prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0)
        header = (ctypes.c_uint32 * 2)(0x20080522, 0)
        data = (ctypes.c_uint32 * 6)()
        if libc.capget(header, data) != 0:
            raise OSError(ctypes.get_errno(), "capget")
        data[2] = data[5] = 0  # inheritable
        if libc.capset(header, data) != 0:
            raise OSError(ctypes.get_errno(), "capset")
    if ("NoNewPrivileges", "yes") in settings and libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "PR_SET_NO_NEW_PRIVS")

    def add(f, action, name, *arguments):
        if seccomp.resolve_syscall(seccomp.Arch.NATIVE, name) == -1:
            return  # a call newer than libseccomp (__NR_SCMP_ERROR): systemd skips it too
        f.add_rule(action, name, *arguments)

    filters = []
    number = [v for k, v in settings if k == "SystemCallErrorNumber"]
    kill = seccomp.KILL_PROCESS
    if number and number[-1] not in ("", "kill"):
        kill = seccomp.ERRNO(getattr(errno, number[-1]))
    allow_list, calls = call_filter(settings, groups)
    if allow_list is not None:
        f = seccomp.SyscallFilter(defaction=kill if allow_list else seccomp.ALLOW)
        for name in sorted(calls):
            add(f, seccomp.ALLOW if allow_list else kill, name)
        filters.append(f)
    if [v for k, v in settings if k == "ProtectClock"][-1:] == ["yes"]:
        f = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
        for name in sorted(expand("@clock", groups)):
            add(f, seccomp.ERRNO(errno.EPERM), name)
        filters.append(f)
    families = [v for k, v in settings if k == "RestrictAddressFamilies"]
    if families and families[-1]:
        if families[-1].startswith("~"):
            raise ValueError("RestrictAddressFamilies=~: a deny list is not modelled")
        import socket
        allowed = {int(getattr(socket, name)) for name in families[-1].split()}
        f = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
        for family in range(AF_MAX):
            if family not in allowed:
                add(f, seccomp.ERRNO(errno.EAFNOSUPPORT), "socket",
                    seccomp.Arg(0, seccomp.EQ, family))
        add(f, seccomp.ERRNO(errno.EAFNOSUPPORT), "socket", seccomp.Arg(0, seccomp.GE, AF_MAX))
        filters.append(f)
    # The allow list last: loading a filter is a call it may not allow.
    for f in reversed(filters):
        f.load()


if sys.argv[1:2] == ["--exec"]:
    unit, program = sys.argv[2:4]
    enter_sandbox(unit)
    os.execv(program, sys.argv[3:])

unit_file, serve, sat_dat = (os.path.abspath(a) for a in sys.argv[1:4])
try:
    import seccomp  # noqa: F401
except ImportError:
    # Debian's python3-seccomp is Debian's interpreter's.
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and \
            os.access("/usr/bin/python3", os.X_OK):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.abspath(__file__), *sys.argv[1:]])
    end_without("python3-seccomp", "the server under its unit's sandbox")
groups = syscall_groups()
if groups is None:
    end_without("systemd-analyze", "the server under its unit's sandbox")
from serve_support import Server  # noqa: E402


unit_text = open(unit_file, encoding="utf-8").read()
settings = service_settings(unit_text)
check(any(k == "SystemCallFilter" for k, _ in settings), "the unit has no SystemCallFilter=")
# The server's own options from ExecStart (its program, --listen and the
# references are this check's).
exec_start = [v for k, v in settings if k == "ExecStart"][-1].split()
options = [w for w in exec_start[1:] if w.startswith("--") and not w.startswith("--listen")]
# Status and a piece of the body of every route, once the clock is read.
ROUTES = [("/", 200, b"<html"), ("/page.css", 200, b"{"), ("/page.js", 200, b"function"),
          ("/api/now", 200, b'"clock"'), ("/api/at?t=2026-12-23T09:00Z", 200, b'"satellites"'),
          ("/api/schedule", 200, b'"table"'), ("/api/schedule?format=csv", 200, b"table"),
          ("/picture.svg", 200, b"<svg"), ("/metrics", 200, b"sidtrack_clock_synchronised"),
          ("/api/at?t=x", 400, b"TIME"), ("/nothing", 404, b"no such page")]
UNKNOWN = {"known": False, "synchronised": None, "max_error_seconds": None}
ENV = dict(os.environ, TZ="UTC")


def run(name, text, clock):
    """The server under `text` as its unit: every route, the clock state
    `clock` ("read" or "unknown"), a reading again on a replaced reference
    and on SIGHUP, SIGTERM. Returns its exit status and what went wrong."""
    problems = []

    def expect(condition, what):
        if not condition:
            problems.append(f"{name}: {what}")
        return condition

    folder = tempfile.mkdtemp(prefix="sidtrack-sandbox-")
    try:
        unit = os.path.join(folder, "sidtrack-serve.service")
        with open(unit, "w", encoding="utf-8") as f:
            f.write(text)
        reference = os.path.join(folder, "sat.dat")
        shutil.copy(sat_dat, reference)
        server = Server(serve, ["sat.dat"], folder, options=options, env=ENV,
                        prefix=[sys.executable, os.path.abspath(__file__), "--exec", unit])
        status = open(f"/proc/{server.process.pid}/status").read()
        caps = dict(re.findall(r"^(Cap\w+):\s+([0-9a-f]+)$", status, re.M))
        expect(all(int(caps[c], 16) == 0 for c in ("CapInh", "CapPrm", "CapEff", "CapAmb")),
               f"the server holds capabilities: {caps}")
        if os.getuid() == 0:
            expect(int(caps["CapBnd"], 16) == 0, f"the bounding set is {caps['CapBnd']}")
        expect(re.search(r"^Seccomp:\s+2$", status, re.M) is not None,
               "no system-call filter on the server")
        for path, want, piece in ROUTES:
            try:
                got, _, body = server.get(path)
            except OSError as e:
                got, body = None, str(e).encode()
            if not expect(got == want and piece in body,
                          f"{path} answered {got} {body[:100]!r}, not {want}"):
                break
            if path == "/api/now":
                now = json.loads(body)["clock"]
                if clock == "read":
                    expect(now["known"] is True and isinstance(now["synchronised"], bool),
                           f"the clock state is not read: {now}")
                else:
                    expect(now == UNKNOWN, f"the clock state is not unknown: {now}")
            if path == "/metrics":
                sample = re.search(rb"^sidtrack_clock_synchronised (\S+)$", body, re.M)
                value = sample.group(1) if sample else None
                expect(value in ((b"0", b"1") if clock == "read" else (b"NaN",)),
                       f"sidtrack_clock_synchronised {value!r}")
        else:
            # Reading again under the filter, each said on standard error:
            # the reference's link in the watched folder replaced (inotify),
            # then the file it names rewritten in a folder not watched and
            # SIGHUP sent.
            store = os.path.join(folder, "store")
            os.mkdir(store)
            for inclination, way in (("1.250000", "a replaced reference"), ("0.750000", "SIGHUP")):
                mark = server.mark()
                with open(os.path.join(store, "new"), "w") as f:
                    f.write(f"3,15,93,14,7,30,1,{inclination},TESTSAT1")
                os.replace(os.path.join(store, "new"), os.path.join(store, "sat.dat"))
                if way == "SIGHUP":
                    server.send(signal.SIGHUP)
                else:
                    os.symlink("store/sat.dat", os.path.join(folder, "link"))
                    os.replace(os.path.join(folder, "link"), reference)
                expect(server.wait_line("references read again", after=mark) is not None,
                       f"{way} is not read: {server.lines[mark:]}")
                got = server.get("/metrics")
                expect(got[0] == 200 and
                       f"amplitude_degrees{{satellite=\"TESTSAT1\"}} {float(inclination):g}\n"
                       .encode() in got[2], f"after {way}: {got[0]} {got[2][-300:]!r}")
            if clock == "unknown":
                problems.extend(f"{name}: {p}" for p in page_says_unknown(server))
        code = server.stop()
        expect(code == 0, f"ended with {code} (SIGSYS is -{int(signal.SIGSYS)}), not 0; "
                          f"its standard error: {[line for line in server.lines if line]}")
        return code, problems
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def page_says_unknown(server):
    import browser
    if not browser.program():
        end_without("chromium-headless-shell", "the page's clock state under the sandbox")
    profile = tempfile.mkdtemp(prefix="sidtrack-sandbox-profile-")
    b = browser.Browser(profile)
    try:
        b.open(server.url + "/")
        said = b.wait_for("(e => e && e.textContent.includes('clock') && e.textContent)"
                          "(document.getElementById('clock-state'))")
        bad = b.evaluate("document.getElementById('clock-state').classList.contains('bad')")
        if said == "clock state unknown (the kernel does not say)" and not bad:
            return []
        return [f"the page says {said!r} (marked bad: {bad})"]
    finally:
        b.close()
        shutil.rmtree(profile, ignore_errors=True)


print(f"the unit's filter lets {len(call_filter(settings, groups)[1])} calls through")
code, problems = run("the unit", unit_text, "read")
for p in problems:
    check(False, p)
# The filter bites: clock_adjtime taken out again ends the server with
# SIGSYS on its first answer, which reads the clock.
code, problems = run("the unit without clock_adjtime",
                     unit_text.replace("[Install]", "SystemCallFilter=~clock_adjtime\n\n[Install]"),
                     "read")
check(code == -signal.SIGSYS, f"without clock_adjtime the server ended with {code}, not SIGSYS")
# ProtectClock=yes makes the reading fail with EPERM: clock state unknown.
code, problems = run("the unit with ProtectClock=yes",
                     unit_text.replace("[Install]", "ProtectClock=yes\n\n[Install]"), "unknown")
for p in problems:
    check(False, p)

finish("ok   every route answers under the unit's sandbox, the clock state read")
