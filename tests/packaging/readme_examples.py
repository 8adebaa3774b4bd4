#!/usr/bin/env python3
"""Runs each example of the README (an indented `$ ` line and the output
shown under it) with the programs just built, from a folder laid out like
the source folder and with the PATH set as the README says, and compares
what they print, byte for byte, and that none warns of its reference's
age.
Usage: readme_examples.py README BUILD_DIR DOC_DIR
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import fake_clock  # noqa: E402
import tempfile

readme, build, doc = sys.argv[1:4]
lines = open(readme, encoding="utf-8").read().split("\n")
examples = []
for i, line in enumerate(lines):
    if not line.startswith("    $ "):
        continue
    command = line[len("    $ "):]
    shown = []
    for following in lines[i + 1:]:
        if following.startswith("    $ ") or (following and not following.startswith("    ")):
            break
        shown.append(following[4:])
    while shown and not shown[-1]:
        shown.pop()
    if shown:
        examples.append((command, "\n".join(shown) + "\n"))

if any(command.split("sidtrack")[0].count("faketime") for command, _ in examples) and \
        not shutil.which("faketime"):
    fake_clock.end_without("faketime", "the README's examples")

# The programs come on the PATH as the README says, from build/ in the
# source folder.
SETUP = 'export PATH="$PWD/build:$PATH"'
if f"    {SETUP}\n" not in open(readme, encoding="utf-8").read():
    sys.exit(f"FAIL the README no longer says: {SETUP}")

fake_clock.remove_stale()
failures = 0
with tempfile.TemporaryDirectory() as folder:
    os.mkdir(os.path.join(folder, "doc"))
    # The example references (sat.dat and those of the examples with
    # several), the station file and the Python example.
    for name in sorted(os.listdir(doc)):
        if name.endswith((".dat", ".station")) or name == "example.py":
            shutil.copy(os.path.join(doc, name), os.path.join(folder, "doc", name))
    os.symlink(os.path.abspath(build), os.path.join(folder, "build"))
    # A sanitised build takes faketime's library in front of its own.
    env = dict(os.environ, ASAN_OPTIONS="verify_asan_link_order=0")
    # The Python example runs on the interpreter that the module is built
    # for (SIDTRACK_PYTHON), which a sanitised module wants started with the
    # sanitizers' runtime (SIDTRACK_PYTHON_PRELOAD).
    python_env = dict(env)
    if os.environ.get("SIDTRACK_PYTHON"):
        python_env["PATH"] = (os.path.dirname(os.environ["SIDTRACK_PYTHON"]) + os.pathsep +
                              env.get("PATH", ""))
    if os.environ.get("SIDTRACK_PYTHON_PRELOAD"):
        python_env["LD_PRELOAD"] = os.environ["SIDTRACK_PYTHON_PRELOAD"]
        python_env["ASAN_OPTIONS"] = "detect_leaks=0"
    for command, shown in examples:
        result = subprocess.run(["sh", "-c", f"{SETUP}; {command}"], cwd=folder,
                                env=python_env if "python3" in command.split() else env,
                                capture_output=True)
        out = result.stdout.decode("utf-8").replace("\r\n", "\n")
        # The examples' references are near their dates: no word of their age.
        aged = b"'s reference is " in result.stderr
        if result.returncode != 0 or out != shown or aged:
            failures += 1
            print(f"FAIL {command}\n--- shown\n{shown}--- printed (exit {result.returncode})\n{out}"
                  f"{result.stderr.decode()}")
        else:
            print(f"ok   {command}")
print(f"{len(examples)} README examples, {failures} failures")
sys.exit(1 if failures or not examples else 0)
