#!/usr/bin/env python3
"""The packages that the README's `apt-get install` lines name are exactly
those of tests/prerequisites, which .ci/run installs.
Usage: prerequisites_check.py README PREREQUISITES
"""
import re
import sys

readme, prerequisites = sys.argv[1:3]
listed = set()
for line in open(prerequisites, encoding="utf-8"):
    fields = line.split()
    if fields and not fields[0].startswith("#"):
        if len(fields) != 2:
            sys.exit(f"{prerequisites}: not 'PACKAGE PROBE': {line.rstrip()}")
        listed.add(fields[0])

named = set()
for match in re.finditer(r"apt-get install ([a-z0-9+. -]+)", open(readme, encoding="utf-8").read()):
    named.update(match.group(1).split())

failures = 0
for package in sorted(listed - named):
    print(f"FAIL the README does not name {package}")
    failures += 1
for package in sorted(named - listed):
    print(f"FAIL the README names {package}, which {prerequisites} lacks")
    failures += 1
print(f"{len(listed)} packages, {failures} failures")
sys.exit(1 if failures or not listed else 0)
