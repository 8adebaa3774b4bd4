#!/usr/bin/env python3
"""The module's type stubs: mypy --strict passes the README's example and
reports an error on exactly the marked lines of a script of misuses; mypy's
stubtest finds the stubs consistent with the module as built.
Usage: typing_check.py PACKAGE_DIR EXAMPLE MISUSE ALLOWLIST
(run by the interpreter that the module is built for)
"""
import os
import re
import subprocess
import sys

package_dir, example, misuse, allowlist = sys.argv[1:5]
env = dict(os.environ, MYPYPATH=package_dir, PYTHONPATH=package_dir)
mypy = [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull]
try:
    import mypy as _  # noqa: F401
except ImportError:
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support")
    sys.exit(subprocess.run([os.path.join(here, "missing_tool.sh"), "mypy",
                             "the type stubs"]).returncode)

failures = 0
result = subprocess.run(mypy + [example], env=env, capture_output=True, text=True)
if result.returncode != 0:
    failures += 1
    print(f"FAIL mypy --strict {example}\n{result.stdout}{result.stderr}")
else:
    print(f"ok   mypy --strict {os.path.basename(example)}")

result = subprocess.run(mypy + [misuse], env=env, capture_output=True, text=True)
marked = {i + 1 for i, line in enumerate(open(misuse, encoding="utf-8"))
          if line.rstrip().endswith("# error")}
reported = {int(m.group(1)) for m in re.finditer(r"^[^:\n]+:(\d+): error:", result.stdout, re.M)}
if marked != reported or not marked:
    failures += 1
    print(f"FAIL mypy on {misuse}: marked lines {sorted(marked)}, errors on {sorted(reported)}\n"
          f"{result.stdout}")
else:
    print(f"ok   mypy refuses the {len(marked)} misuses and nothing else")

result = subprocess.run([sys.executable, "-m", "mypy.stubtest", "--allowlist", allowlist,
                         "sidtrack"], env=env, capture_output=True, text=True)
if result.returncode != 0:
    failures += 1
    print(f"FAIL stubtest sidtrack\n{result.stdout}{result.stderr}")
else:
    print("ok   stubtest: the stubs match the module")
sys.exit(1 if failures else 0)
