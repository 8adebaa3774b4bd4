#!/usr/bin/env python3
"""The packages that the README's `apt-get install` lines name are exactly
those of tests/prerequisites, which .ci/run installs: its first line the
build's own needs (the section "# [build]"), its second what the tests add
(the section "# [tests]"); any later line names only packages of the file.
Usage: prerequisites_check.py README PREREQUISITES
"""
import re
import sys

readme, prerequisites = sys.argv[1:3]
sections = {"build": set(), "tests": set()}
section = None
for line in open(prerequisites, encoding="utf-8"):
    fields = line.split()
    heading = re.match(r"# \[(\w+)\]", line)
    if heading:
        section = heading.group(1)
        if section not in sections:
            sys.exit(f"{prerequisites}: no such section: {line.rstrip()}")
    elif fields and not fields[0].startswith("#"):
        if len(fields) != 2:
            sys.exit(f"{prerequisites}: not 'PACKAGE PROBE': {line.rstrip()}")
        if section is None:
            sys.exit(f"{prerequisites}: {fields[0]} is in no section")
        sections[section].add(fields[0])

lines = [set(m.group(1).split()) for m in
         re.finditer(r"apt-get install ([a-z0-9+. -]+)", open(readme, encoding="utf-8").read())]
failures = 0


def compare(what, listed, named):
    global failures
    for package in sorted(listed - named):
        print(f"FAIL the README's {what} line does not name {package}")
        failures += 1
    for package in sorted(named - listed):
        print(f"FAIL the README's {what} line names {package}, not under # [{what}] in {prerequisites}")
        failures += 1


if len(lines) < 2:
    sys.exit(f"FAIL the README has {len(lines)} apt-get install lines, not the build's and the tests'")
compare("build", sections["build"], lines[0])
compare("tests", sections["tests"], lines[1])
everything = sections["build"] | sections["tests"]
for named in lines[2:]:
    for package in sorted(named - everything):
        print(f"FAIL the README names {package}, which {prerequisites} lacks")
        failures += 1
print(f"{len(sections['build'])} packages to build, {len(sections['tests'])} more for the tests, "
      f"{failures} failures")
sys.exit(1 if failures or not sections["build"] or not sections["tests"] else 0)
