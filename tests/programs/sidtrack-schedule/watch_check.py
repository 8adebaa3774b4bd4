#!/usr/bin/env python3
"""sidtrack-schedule --watch on a real terminal under tmux: the view at 80x24
and at 40x10 holds what --at says of the same second, its countdown moves, a
resize redraws it, and every way out leaves the terminal as it was (the
same stty settings, the cursor shown, line wrap on, the main screen) with
the status of that way: q, Ctrl-C, Ctrl-\\, each signal whose default
action ends a process or dumps its core, the faults among them. At an
interactive bash, Ctrl-Z then kill %1 ends it by SIGTERM, also under a
shell of its own; after bg it leaves the shell's terminal alone until fg
brings it back; started with &, it leaves the terminal alone. A clock
stepped outside the range and back shows that it is outside, then the view
again. The screen of doc/live.md is what its command shows.

Usage: watch_check.py SCHEDULE SAT_DAT PAGE
"""
import csv
import errno
import io
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from checks import check, failures  # noqa: E402
from tmux_pane import Pane, tmux  # noqa: E402
import fake_clock  # noqa: E402

schedule, sat_dat, readme, shim = (os.path.abspath(a) for a in sys.argv[1:5])
here = os.path.dirname(os.path.abspath(__file__))
for tool in ("tmux", "faketime"):
    if not shutil.which(tool):
        fake_clock.end_without(tool, "the live view")
libfaketime = fake_clock.LIBRARY
if not libfaketime:
    fake_clock.end_without("libfaketime", "the live view")

fake_clock.remove_stale()
session = f"sidtrack-watch-{os.getpid()}"
view = Pane(session)
pane, wait_for = view.lines, view.wait_for
# The countdown is marked " !" within a minute of the next start (the
# view's lead); the kernel's clock, which the shim preloaded into every
# command here makes synchronised unless a check asks otherwise, is marked
# at the end. A screen too narrow for the whole line drops its direction
# (at 40 columns, a marked countdown and a negative inclination).
SUMMARY = re.compile(r"Table (\d+)  next in (\d\d):(\d\d)( !)?  (-?\d+\.\d\d)"
                     r"(?: (rising|falling))?(  clock in doubt)?$")
NOW = re.compile(r"Now          (\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d) \+00:00$")


def in_view(lines):
    return SUMMARY.match(lines[0]) is not None


def at_prompt(lines):
    """The shell waits for a command (the pane drops the prompt's blank)."""
    return any(line == ">" for line in lines) and not in_view(lines)


def shown_second(lines):
    """The summary and the second the frame shows, if the capture holds one
    whole frame."""
    summary = SUMMARY.match(lines[0])
    now = NOW.match(lines[3]) if len(lines) > 3 else None
    return (summary, f"{now[1]}T{now[2]}Z") if summary and now else (summary, None)


def agrees_with_at(lines, size):
    """The table, countdown and inclination equal --at for the second shown."""
    for _ in range(5):  # a capture may catch a frame half drawn
        summary, second = shown_second(lines)
        if summary and second:
            out = subprocess.run([schedule, "--reference", sat_dat, "--at", second, "--format",
                                  "csv"], capture_output=True, text=True, env={"TZ": "UTC"})
            at = list(csv.DictReader(io.StringIO(out.stdout)))[0]
            seen = (int(summary[1]), int(summary[2]) * 60 + int(summary[3]), summary[5])
            want = (int(at["table"]), int(at["seconds_left"]),
                    "%.2f" % float(at["inclination"]))
            if seen == want:
                return check((summary[4] is not None) == (seen[1] <= 60),
                             f"{size}: {seen[1]} s left, the countdown marked: {summary[4]}")
            last = f"{size}: the view shows {seen} at {second}, --at says {want}"
        else:
            last = f"{size}: no whole frame in {lines[:4]}"
        time.sleep(0.2)
        lines = pane()
    return check(False, last)


def view_at(columns, rows):
    size = f"{columns}x{rows}"
    lines = wait_for(lambda l: in_view(l) and len(l) >= rows and
                     all(len(line) <= columns for line in l) and
                     (rows < 9 or len(l[8].rstrip()) == min(columns, 80)))
    check(in_view(lines), f"{size}: no view: {lines}")
    check(all(len(line) <= columns for line in lines), f"{size}: a line is wider than the screen")
    if rows >= 9:
        check(re.fullmatch(r"\[#*-*\]", lines[8]) is not None, f"{size}: the bar is {lines[8]!r}")
    agrees_with_at(lines, size)
    check(SUMMARY.match(lines[0])[6] is not None or len(lines[0]) + len(" falling") > columns,
          f"{size}: the direction is missing from {lines[0]!r}")
    first = SUMMARY.match(lines[0]).groups()[0:3]
    later = wait_for(lambda l: in_view(l) and SUMMARY.match(l[0]).groups()[0:3] != first, 3.0)
    check(in_view(later) and SUMMARY.match(later[0]).groups()[0:3] != first,
          f"{size}: the countdown stands at {first}")
    return lines


# The alternate screen, the cursor shown, line wrap: the view's and the
# shell's.
VIEWING, RESTORED = "1 0 0", "0 1 1"


def screen_state():
    return tmux("display", "-p", "-t", session,
                "#{alternate_on} #{cursor_flag} #{wrap_flag}").strip()


def read(path, wait=10.0):
    """The file once it holds a line, or what it holds after `wait`."""
    deadline = time.monotonic() + wait
    text = ""
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path) as f:
                text = f.read()
            if text.endswith("\n"):
                break
        time.sleep(0.05)
    return text


def release(fifo, wait=10.0):
    """One line to the shell loop that reads `fifo`, once it reads."""
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        try:
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno != errno.ENXIO:  # no reader yet
                raise
            time.sleep(0.05)
            continue
        os.write(fd, b"\n")
        os.close(fd)
        return True
    return check(False, f"the shell loop never read {fifo}")


def type_line(text):
    tmux("send-keys", "-t", session, text, "Enter")


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:  # 32 and 33, and SIGRTMIN + n
        return f"signal {number}"


def ended_at(pid):
    """The wait status of a process that has ended and is not yet reaped,
    "gone" once reaped, None while it runs."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except FileNotFoundError:
        return "gone"
    return int(fields[-1]) if fields[0] == "Z" else None


def fresh(path):
    """`path` gone, so that read() waits for it to be written anew."""
    if os.path.exists(path):
        os.remove(path)
    return path


def start(command):
    tmux("kill-session", "-t", session)
    env = (f"env -i HOME={work} TERM=xterm PATH={os.environ['PATH']} PS1='> ' TZ=UTC "
           f"LD_PRELOAD={shim} KERNEL_CLOCK={kernel_clock} ASAN_OPTIONS=verify_asan_link_order=0")
    # The kill ends the server with its last session; a new session asked of
    # a server on its way out is refused: asked again until one makes it.
    deadline = time.monotonic() + 10
    while True:
        made = subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "80", "-y", "24",
                               f"{env} {command}"], capture_output=True)
        if made.returncode == 0:
            return
        if time.monotonic() > deadline:
            check(False, f"no tmux session for {command}: {made.stderr}")
            return
        time.sleep(0.05)


kernel_clock = "synchronised"


with tempfile.TemporaryDirectory() as work:
    watch = f"{schedule} --reference {sat_dat} --watch"
    try:
        # Every way out, in one shell loop (sh leaves the terminal as the
        # view leaves it; an interactive bash would put its own settings
        # back). A key goes to the view as typed; a signal is sent to its
        # pid alone. The faults come by kill too: they take the same
        # handler as a real fault, and the sanitised build's own handlers
        # for them are turned off so that they act at the default, as in
        # the program as shipped.
        ways_out = [("q", 0), ("C-c", 130), ("C-\\", 131), (signal.SIGTERM, 143)]
        ways_out += [(s, 128 + s) for s in (
            signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGPIPE,
            signal.SIGALRM, signal.SIGSTKFLT, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM,
            signal.SIGPROF, signal.SIGPOLL, signal.SIGPWR, 32, 33, signal.SIGRTMIN,
            signal.SIGRTMIN + 7, signal.SIGRTMAX, signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE,
            signal.SIGILL, signal.SIGABRT, signal.SIGTRAP, signal.SIGSYS)]
        fifo = f"{work}/next"
        os.mkfifo(fifo)
        one = shlex.quote(f"echo $$ > {work}/pid.$1; exec {watch}")
        with open(f"{work}/ways_out.sh", "w") as f:
            f.write(f"""trap : INT QUIT TERM
ulimit -c 0
export ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:verify_asan_link_order=0
i=0
while read _ < {fifo}; do
  stty -g > {work}/before.$i
  sh -c {one} sh $i
  echo $? > {work}/status.$i
  stty -g > {work}/after.$i
  i=$((i + 1))
done
""")
        start(f"sh {work}/ways_out.sh")
        for i, (way, status) in enumerate(ways_out):
            name = way if isinstance(way, str) else signal_name(way)
            release(fifo)
            pid = int(read(f"{work}/pid.{i}") or 0)
            if i < 4:
                view_at(80, 24)
            else:
                wait_for(in_view)
            check(screen_state() == VIEWING, f"{name}: the view is not on the alternate screen "
                                             f"with the cursor hidden and no wrap: "
                                             f"{screen_state()}")
            if way == "q":
                tmux("resize-window", "-t", session, "-x", "40", "-y", "10")
                view_at(40, 10)
            if isinstance(way, str):
                tmux("send-keys", "-t", session, way)
            elif pid:
                os.kill(pid, way)
            got = read(f"{work}/status.{i}")
            if not check(got.strip() == str(status), f"{name}: ended with {got!r}, not {status}"):
                if pid and not got:
                    os.kill(pid, signal.SIGKILL)  # so that the loop goes on
                    read(f"{work}/status.{i}")
            # Each against the terminal as the loop found it, so that a way
            # out that breaks it fails alone.
            check(read(f"{work}/after.{i}") == read(f"{work}/before.0"),
                  f"{name}: stty settings differ after it")
            check(screen_state() == RESTORED, f"{name}: cursor, wrap or main screen not back: "
                                              f"{screen_state()}")
            if way == "q":
                tmux("resize-window", "-t", session, "-x", "80", "-y", "24")

        # Job control at an interactive bash, which tells at once how a job
        # ended (set -b): "Terminated" is the end by SIGTERM, status 143.
        start("bash --norc --noprofile -i")
        wait_for(at_prompt)
        type_line(f"set -b; stty -g > {work}/shell")
        shell_settings = read(f"{work}/shell")

        def shell_has_terminal(what):
            """The shell's screen and settings, and the shell reads what is
            typed. The screen is read once it is the main one again and the
            shell has run a line typed after that: by then the view has left
            it, however late it got to its signal."""
            wait_for(lambda l: screen_state() == RESTORED)
            type_line(f"stty -g > {fresh(work + '/stty')}")
            settings = read(f"{work}/stty")
            lines = pane()
            check(not any(SUMMARY.match(l) for l in lines),
                  f"{what}: the view is on the shell's screen: {lines}")
            check(screen_state() == RESTORED, f"{what}: the shell's terminal is not back: "
                                              f"{screen_state()}")
            check(settings == shell_settings, f"{what}: stty settings differ")

        def says(word, what):
            lines = wait_for(lambda l: any(word in line for line in l))
            return check(any(word in line for line in lines), f"{what}: not {word}: {lines}")

        def view_pid():
            type_line(f"jobs -p > {fresh(work + '/pid')}")
            return int(read(f"{work}/pid") or 0)

        def terminated(pid, what):
            """The view ended by SIGTERM, and the shell has its terminal. On a
            busy machine bash 5.2 may miss the end of a job killed while
            stopped (a plain sleep too) until another child ends: the view's
            own status is read while it waits to be reaped, and the next
            command (stty) makes bash reap it and tell."""
            deadline = time.monotonic() + 10
            while ended_at(pid) is None and time.monotonic() < deadline:
                time.sleep(0.05)
            status = ended_at(pid)
            check(status in ("gone", signal.SIGTERM), f"{what}: ended with wait status {status}")
            shell_has_terminal(what)
            says("Terminated", what)

        # Ctrl-Z, then kill %1 (SIGTERM, then SIGCONT): the view ends as it
        # continues, without taking the terminal first.
        type_line(f"clear; {watch}")
        view_at(80, 24)
        tmux("send-keys", "-t", session, "C-z")
        says("Stopped", "C-z")
        shell_has_terminal("C-z")
        pid = view_pid()
        type_line("kill %1")
        terminated(pid, "C-z, kill %1")

        # Ctrl-Z, fg; Ctrl-Z, bg: the view stays off the screen while it runs
        # in the background, and fg brings it back.
        type_line(f"clear; {watch}")
        view_at(80, 24)
        tmux("send-keys", "-t", session, "C-z")
        shell_has_terminal("C-z")
        type_line("fg")
        view_at(80, 24)
        check(screen_state() == VIEWING, "fg: the view is not back on the alternate screen")
        tmux("send-keys", "-t", session, "C-z")
        shell_has_terminal("C-z again")
        type_line("bg")
        shell_has_terminal("bg")
        type_line(f"jobs > {fresh(work + '/jobs')}")
        check("Running" in read(f"{work}/jobs"), f"bg: the job is {read(f'{work}/jobs')!r}")
        type_line("fg")
        view_at(80, 24)
        check(screen_state() == VIEWING, "fg after bg: the view is not back")
        tmux("send-keys", "-t", session, "q")
        shell_has_terminal("q after bg and fg")
        type_line(f"echo $? > {fresh(work + '/status')}")
        check(read(f"{work}/status").strip() == "0", "q after bg and fg: not status 0")

        # Started with &: the view leaves the terminal alone, and kill %1
        # ends it at once.
        type_line(f"clear; {watch} &")
        shell_has_terminal("started with &")
        pid = view_pid()
        type_line("kill %1")
        terminated(pid, "started with &, kill %1")

        # Under a shell of its own, which Ctrl-Z stops at once, so that bash
        # may take the terminal back before the view has given it back:
        # either way the terminal comes back, and kill %1 ends the view by
        # SIGTERM (that shell outlives it and writes the status).
        type_line(f"clear; sh -c 'trap : TERM; {watch}; echo $? > {work}/wrapped'")
        view_at(80, 24)
        tmux("send-keys", "-t", session, "C-z")
        shell_has_terminal("C-z, under a shell of its own")
        type_line("kill %1")
        got = read(f"{work}/wrapped")
        check(got.strip() == "143", f"C-z, kill %1 under a shell of its own: ended with {got!r}")
        shell_has_terminal("C-z, kill %1 under a shell of its own")

        # A clock that leaves the range and comes back, as when a machine
        # boots at 1970 and NTP sets it later: faketime's library, preloaded
        # without the faketime command (whose semaphores a killed session
        # would leave behind), reads the clock from a file each time it is
        # asked.
        clock = f"{work}/clock"

        def set_clock(reading):
            with open(f"{clock}.new", "w") as f:
                f.write(reading + "\n")
            os.replace(f"{clock}.new", clock)

        def outside(reading):
            return lambda l: (l[0] == "No table: the clock is outside the range" and
                              f"Now          {reading} +00:00" in l)

        set_clock("1985-06-01 12:00:00")
        start("sh -c " + shlex.quote(
            f"ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD={shim}:{libfaketime} "
            f"FAKETIME_TIMESTAMP_FILE={clock} FAKETIME_NO_CACHE=1 {watch}; "
            f"echo $? > {work}/clock.status; exec sleep 60"))
        for reading, inside in (("1985-06-01 12:00:00", False), ("2026-12-23 07:30:00", True),
                                ("2060-01-19 03:14:08", False), ("2060-01-19 03:14:07", True),
                                ("1970-01-01 00:00:00", False), ("1992-01-01 00:00:00", True)):
            set_clock(reading)
            if inside:
                test = lambda l: in_view(l) and NOW.match(l[3]) and \
                    " ".join(NOW.match(l[3]).groups()) == reading
            else:
                test = outside(reading)
            lines = wait_for(test)
            check(test(lines), f"clock at {reading}: the view shows {lines}")
            if not inside:
                check(not any(re.search(r"Table|next in|system time|#", line) for line in lines),
                      f"clock at {reading}: a figure outside the range: {lines}")
        tmux("send-keys", "-t", session, "q")
        check(read(f"{work}/clock.status").strip() == "0", "the stepped clock: q did not end it")
        check(screen_state() == RESTORED, "the stepped clock: the terminal is not back")

        # The guide's screen, by the command it gives, on a clock held still.
        text = open(readme, encoding="utf-8").read().split("\n")
        at = next(i for i, line in enumerate(text) if "--watch`" in line and "faketime" in line)
        command = re.search(r"`([^`]*--watch)`", text[at])[1]
        shown, i = [], at + 1
        while not text[i].startswith("    "):
            i += 1
        while text[i].startswith("    ") or text[i] == "":
            shown.append(text[i][4:])
            i += 1
        while shown and not shown[-1]:
            shown.pop()
        # The example references beside sat.dat, as in the source folder.
        os.makedirs(f"{work}/doc", exist_ok=True)
        for name in os.listdir(os.path.dirname(os.path.abspath(sat_dat))):
            if name.endswith(".dat"):
                shutil.copy(os.path.join(os.path.dirname(os.path.abspath(sat_dat)), name),
                            f"{work}/doc/{name}")
        start("sh -c " + shlex.quote(f"cd {work} && PATH={os.path.dirname(schedule)}:$PATH "
                                     f"ASAN_OPTIONS=verify_asan_link_order=0 {command}"))
        lines = wait_for(lambda l: [x.rstrip() for x in l[:len(shown)]] == shown, 5.0)
        check([x.rstrip() for x in lines[:len(shown)]] == shown,
              "README screen: the command shows\n" + "\n".join(lines))
        tmux("send-keys", "-t", session, "q")

        # A clock that the kernel does not call synchronised: the first line
        # says so for as long as the view runs, and the warning said once
        # before the view is on the main screen after it.
        kernel_clock = "unsynchronised"
        start("sh -c " + shlex.quote(f"{watch}; echo $? > {work}/unsynchronised; exec sleep 60"))
        lines = wait_for(lambda l: in_view(l) and l[0].endswith("  clock in doubt"))
        check(in_view(lines) and lines[0].endswith("  clock in doubt"),
              f"unsynchronised: the first line is {lines[0]!r}")
        tmux("send-keys", "-t", session, "q")
        lines = wait_for(lambda l: os.path.exists(f"{work}/unsynchronised") and not in_view(l))
        warning = ("sidtrack-schedule: the system clock is not synchronised (the kernel puts its "
                   "error at up to 16 s); every time here rests on it")
        # Lines wrap at 80 columns on the main screen.
        check("".join(lines).count(warning) == 1, f"unsynchronised: the screen after: {lines}")
        kernel_clock = "synchronised"
    finally:
        tmux("kill-session", "-t", session)

print(f"watch: {len(failures)} failures")
sys.exit(1 if failures else 0)
