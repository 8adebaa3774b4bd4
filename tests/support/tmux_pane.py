"""A program on a real terminal under tmux, as a check reads it.

tmux(*args) runs tmux and gives back what it printed; Pane(session).lines()
is the session's pane, line by line, and Pane(session).wait_for(test,
seconds) the pane's lines once `test` holds for them, or the last seen
(printed, with where it waited, when DEBUG is set in the environment).
"""
import os
import subprocess
import time


def tmux(*args):
    return subprocess.run(["tmux", *args], capture_output=True, text=True).stdout


class Pane:
    def __init__(self, session):
        self.session = session

    def lines(self):
        return tmux("capture-pane", "-p", "-t", self.session).split("\n")

    def wait_for(self, test, seconds=10.0):
        deadline = time.monotonic() + seconds
        lines = self.lines()
        while not test(lines) and time.monotonic() < deadline:
            time.sleep(0.05)
            lines = self.lines()
        if os.environ.get("DEBUG") and not test(lines):
            import traceback
            traceback.print_stack(limit=4)
            print(lines)
        return lines
