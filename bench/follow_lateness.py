#!/usr/bin/env python3
"""How late --follow writes a row after its table begins, and what a follow
costs between rows.

Lateness: for each of N consecutive table starts, faketime puts the clock a
second before the start and the row's arrival is read on the faked clock
(an offset of whole seconds, so the fraction is the real one); p50, p99 and
max over the starts. CPU: a follow on the real clock for IDLE seconds, the
CPU seconds that the kernel counted for it (getrusage of the child), scaled
to an hour, and the CPU of a whole run that writes one row at its start.

Usage: follow_lateness.py SCHEDULE SAT_DAT [N [IDLE]]
"""
import os
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import fake_clock  # noqa: E402
from lateness import offset_to, percentiles, rows_as_they_come, table_start  # noqa: E402

schedule, sat_dat = sys.argv[1:3]
starts = int(sys.argv[3]) if len(sys.argv) > 3 else 24
idle = float(sys.argv[4]) if len(sys.argv) > 4 else 60.0
env = dict(os.environ, TZ="UTC", ASAN_OPTIONS="verify_asan_link_order=0")


def cpu(usage):
    return usage.ru_utime + usage.ru_stime


fake_clock.remove_stale()
late, run_cpu = [], []
for k in range(starts):
    start = table_start(k)
    offset = offset_to(start)
    process = subprocess.Popen(["faketime", "-f", f"{offset:+d}", schedule, "--reference",
                                sat_dat, "--from", f"@{start - 1}", "--until", f"@{start + 1}",
                                "--format", "csv", "--follow"], stdout=subprocess.PIPE, env=env)
    seen, arrived = rows_as_they_come(process, 3, offset)
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0 or seen.count(b"\n") != 3:
        sys.exit(f"start {k}: status {status}, output {seen!r}")
    late.append(arrived - start)
    run_cpu.append(cpu(usage))

print(f"lateness over {len(late)} starts: {percentiles(late)}")
print(f"a whole run that writes its second row at its start: "
      f"{1000 * statistics.median(run_cpu):.2f} ms CPU (median)")

process = subprocess.Popen([schedule, "--reference", sat_dat, "--follow", "--format", "csv"],
                           stdout=subprocess.DEVNULL, env=env)
time.sleep(idle)
process.send_signal(signal.SIGTERM)
_, status, usage = os.wait4(process.pid, 0)
print(f"following {idle:.0f} s on the real clock: {1000 * cpu(usage):.2f} ms CPU, start-up "
      f"included, so at most {3600 / idle * cpu(usage):.3f} s CPU per hour "
      f"plus {2 * statistics.median(run_cpu):.4f} s for the two rows an hour")
sys.exit(0 if min(late) >= 0 and max(late) <= 0.050 else 1)
