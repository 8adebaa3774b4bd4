#!/usr/bin/env python3
"""Each man page as man(1) renders it on a terminal: no line wider than 80
columns, no blank before a comma or a semicolon, and no phrase of four
words or more said twice with at most two words between.
Usage: man_check.py PAGE...
"""
import os
import re
import shutil
import subprocess
import sys

if not shutil.which("man"):
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
    sys.exit(subprocess.run([os.path.join(here, "missing_tool.sh"), "man",
                             "the man pages as rendered"]).returncode)


def render(page, width):
    env = dict(os.environ, MANWIDTH=str(width), MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
    env.pop("MAN_KEEP_FORMATTING", None)
    result = subprocess.run(["man", "-l", page], env=env, capture_output=True, text=True)
    if result.returncode != 0 or result.stderr:
        sys.exit(f"FAIL man -l {page}: {result.stderr}")
    return result.stdout


failures = 0
for page in sys.argv[1:]:
    name = os.path.basename(page)
    before = failures
    for number, line in enumerate(render(page, 80).split("\n"), 1):
        if len(line) > 80:
            print(f"FAIL {name}:{number}: {len(line)} columns: {line}")
            failures += 1
    # So wide that nothing is hyphenated or filled: the text as it reads.
    text = " ".join(render(page, 2000).split())
    for match in re.finditer(r"\S \s*[,;]", text):
        print(f"FAIL {name}: a blank before punctuation: ...{text[match.start() - 30:match.end() + 10]}...")
        failures += 1
    for match in re.finditer(r"(?<![\w-])((?:[A-Za-z]+ ){3,}[A-Za-z]+)(?: \S+){0,2}? \1(?![\w-])", text):
        print(f"FAIL {name}: said twice: {match.group(0)}")
        failures += 1
    print(f"{'ok  ' if failures == before else 'FAIL'} {name}")
sys.exit(1 if failures else 0)
