"""The lines every whole-program check is written in.

check(condition, what) notes `what` among `failures` where the condition
does not hold and says so at once (FAIL what), and gives the condition
back; each check ends with status 1 where `failures` holds any.

end_without(tool, what) ends a check that cannot run for want of a tool, as
missing_tool.sh beside this file says: skipped, or failed under CI=true.

run(args, folder, ...) runs a program in a folder, as the checks run them;
wait_for(condition, what) waits until a condition holds, or fails the check;
finish(done) ends a check with its failures counted, or says `done`.
"""
import os
import subprocess
import sys
import time

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL", what)
    return condition


def end_without(tool, what):
    here = os.path.dirname(os.path.abspath(__file__))
    sys.exit(subprocess.run([os.path.join(here, "missing_tool.sh"), tool, what]).returncode)


def run(args, folder, stdin=b"", env=None, timeout=None):
    """A run of `args` (the program first) in `folder` with `stdin` as its
    input: its status and output, in bytes. The environment is `env`, or
    the check's own in Berlin."""
    if env is None:
        env = dict(os.environ, TZ="Europe/Berlin")
    return subprocess.run(args, cwd=folder, input=stdin, capture_output=True, env=env,
                          check=False, timeout=timeout)


def wait_for(condition, what, seconds=20):
    """Waits until condition() holds, looking again every hundredth of a
    second; after `seconds`, fails the check (waited for `what`). Whether
    it held."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            check(False, f"waited for {what}")
            return False
        time.sleep(0.01)
    return True


def finish(done=None):
    """Ends the check: with status 1 and the count of its failures where
    there are any, else with `done` said (where there is one)."""
    if failures:
        print(f"{len(failures)} failures")
        sys.exit(1)
    if done:
        print(done)
