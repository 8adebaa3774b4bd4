#!/usr/bin/env python3
"""Runs each example of a page, the README or a guide of doc/ (an indented
`$ ` line and the output shown under it, or none where it prints nothing)
with the programs just built, from a folder laid out like the source
folder and with the PATH set as the page says, and compares what they
print, byte for byte, and that none warns of its reference's age; and
checks that each file the page links to is there, beside it.
A service that the page starts and leaves running (an indented
`sidtrack-serve ...` line, shown without `$ `) is started as written,
asked for the address the page gives it and each path it names there,
and ended with SIGTERM, which must end it with status 0.
Usage: readme_examples.py PAGE BUILD_DIR DOC_DIR
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import fake_clock  # noqa: E402
import json
import re
import select
import signal
import tempfile
import urllib.request

page, build, doc = sys.argv[1:4]
page_name = os.path.basename(page)
text = open(page, encoding="utf-8").read()
lines = text.split("\n")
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
    examples.append((command, "\n".join(shown) + "\n" if shown else ""))

if any(command.split("sidtrack")[0].count("faketime") for command, _ in examples) and \
        not shutil.which("faketime"):
    fake_clock.end_without("faketime", f"the examples of {page_name}")

# The programs come on the PATH as the page says (the README in a line of
# its own, a guide in its text), from build/ in the source folder.
SETUP = 'export PATH="$PWD/build:$PATH"'
if examples and f"    {SETUP}\n" not in text and f"`{SETUP}`" not in text:
    sys.exit(f"FAIL {page_name} no longer says: {SETUP}")

# Each service, the address after it (<http://...>) and the paths named
# in the same paragraph (`/api/now`).
services = []
for i, line in enumerate(lines):
    if line.startswith("    sidtrack-serve "):
        paragraph = "\n".join(lines[i + 1:i + 12]).strip("\n").split("\n\n")[0]
        address = re.search(r"<(http://[^>]+)>", paragraph)
        paths = re.findall(r"`(/[a-z/]*)`", paragraph)
        if address is None:
            sys.exit(f"FAIL {page_name}: no address to open after {line.strip()}")
        services.append((line[4:], address.group(1), paths))


def check_service(command, address, paths, folder, env):
    """Starts the service, asks for each page, ends it; the failures."""
    server = subprocess.Popen(["sh", "-c", f"{SETUP}; exec {command}"], cwd=folder, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    said = b""
    try:
        # It says where it serves once it listens: the event waited for
        # (with a guard against a server that never says it).
        while b"serving " not in said:
            ready, _, _ = select.select([server.stderr], [], [], 60)
            chunk = os.read(server.stderr.fileno(), 4096) if ready else b""
            if not chunk:
                print(f"FAIL {command}: did not start\n{said.decode()}")
                return 1
            said += chunk
        if f"serving {address}".encode() not in said:
            print(f"FAIL {command}: serves elsewhere than {address}\n{said.decode()}")
            return 1
        failed = 0
        for url in [address] + [address.rstrip("/") + path for path in paths]:
            with urllib.request.urlopen(url, timeout=60) as answer:
                body = answer.read()
                fine = answer.status == 200 and body
            if url.endswith("/api/now"):
                names = [s["name"] for s in json.loads(body)["satellites"]]
                fine = fine and len(names) == len(command.split()) - 1
            if not fine:
                failed += 1
                print(f"FAIL {command}: {url} answered {answer.status}\n{body[:300]!r}")
            else:
                print(f"ok   {url} ({len(body)} bytes)")
        server.send_signal(signal.SIGTERM)
        if server.wait(timeout=60) != 0:
            failed += 1
            print(f"FAIL {command}: SIGTERM ended it with status {server.returncode}")
        return failed
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()


failures = 0
links = re.findall(r"\]\(([^)#:\s]+)\)", text)
for link in links:
    if not os.path.exists(os.path.join(os.path.dirname(os.path.abspath(page)), link)):
        failures += 1
        print(f"FAIL {page_name} links to {link}, which is not there")

fake_clock.remove_stale()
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
    for command, address, paths in services:
        failures += check_service(command, address, paths, folder, env)
print(f"{len(examples)} examples, {len(services)} services and {len(links)} links in "
      f"{page_name}, {failures} failures")
# The README keeps its examples; a guide may have none, but then links.
sys.exit(1 if failures or not (examples or links) or
         (not examples and page_name == "README.md") else 0)
