#!/usr/bin/env python3
"""The Python module's speed, beside what it is measured against in the
same run, in interleaved rounds (medians):
- inclination() over 10^6 instants against the C++ loop over the same
  instants (goal: within 1.5 times; the run fails past it);
- the same instants through a pure-Python loop calling the module per
  instant (reported);
- schedule() for a year, made a pandas.DataFrame, against
  sidtrack-schedule --format csv for the same year read by
  pandas.read_csv (reported; skipped, saying so, without pandas).
Writes the figures to OUT_JSON as well.
Usage: python_bench.py INCLINATION_LOOP SIDTRACK_SCHEDULE SAT_DAT OUT_JSON
(run by the interpreter the module is built for, with it on PYTHONPATH)
"""
import json
import statistics
import subprocess
import sys
import time

import numpy as np

import sidtrack

loop, schedule_program, sat_dat, out_json = sys.argv[1:5]
COUNT = 1_000_000
ROUNDS = 15
LIMIT = 1.5

i = np.arange(COUNT, dtype=np.int64)
times = (i * 2147 + i % 1795) % 2147483648  # as bench/inclination_loop.cpp makes them
sat = sidtrack.read_reference(sat_dat)
figures = {}

# inclination() against the C++ loop.
module_seconds, loop_seconds = [], []
for _ in range(ROUNDS):
    start = time.perf_counter()
    values = sidtrack.inclination(sat, times)
    module_seconds.append(time.perf_counter() - start)
    seconds, checksum = subprocess.run([loop, str(COUNT), "1"], capture_output=True, check=True,
                                       text=True).stdout.split()
    loop_seconds.append(float(seconds))
if int(checksum) != int(values.view(np.uint32).astype(np.uint64).sum()):
    sys.exit("FAIL the module and the C++ loop computed different inclinations")
module, cxx = statistics.median(module_seconds), statistics.median(loop_seconds)
ratio = module / cxx
figures["inclination_module_s"] = module
figures["inclination_cxx_loop_s"] = cxx
figures["inclination_ratio"] = ratio
print(f"inclination() over {COUNT:,} instants  {module * 1e3:8.2f} ms  "
      f"C++ loop {cxx * 1e3:8.2f} ms  ratio {ratio:.2f} (limit {LIMIT})"
      + (" TOO SLOW" if ratio > LIMIT else ""))

# A pure-Python loop, one call per instant: one round, as it takes seconds.
start = time.perf_counter()
per_instant = [sidtrack.inclination(sat, t) for t in times.tolist()]
python_loop = time.perf_counter() - start
if np.array(per_instant, dtype=np.float32).view(np.uint32).tolist() != \
        values.view(np.uint32).tolist():
    sys.exit("FAIL the calls per instant gave other inclinations")
figures["inclination_python_loop_s"] = python_loop
print(f"per instant from Python               {python_loop * 1e3:8.0f} ms  "
      f"{python_loop / module:.0f} times inclination()'s time")

# schedule() for a year against the program's CSV read by pandas.
try:
    import pandas
except ImportError:
    pandas = None
    print("pandas not installed: schedule() against the CSV not measured")
if pandas is not None:
    import io
    begin, end = np.datetime64("2026-01-01T00:00:00"), np.datetime64("2027-01-01T00:00:00")
    command = [schedule_program, "--reference", sat_dat, "--from", "2026-01-01T00:00:00Z",
               "--until", "2027-01-01T00:00:00Z", "--format", "csv"]
    module_seconds, csv_seconds = [], []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        frame = pandas.DataFrame(sidtrack.schedule(sat, begin, end))
        module_seconds.append(time.perf_counter() - start)
        start = time.perf_counter()
        read = pandas.read_csv(io.BytesIO(subprocess.run(command, capture_output=True,
                                                         check=True).stdout))
        csv_seconds.append(time.perf_counter() - start)
    if list(frame["table"]) != list(read["table"]) or \
            list(frame["system_time"]) != list(read["system_time"]):
        sys.exit("FAIL schedule() and the CSV hold other rows")
    module, program = statistics.median(module_seconds), statistics.median(csv_seconds)
    figures["schedule_year_rows"] = len(frame)
    figures["schedule_year_module_s"] = module
    figures["schedule_year_csv_pandas_s"] = program
    print(f"schedule() of a year ({len(frame):,} rows) as a DataFrame  {module * 1e3:8.2f} ms  "
          f"sidtrack-schedule --format csv | pandas.read_csv {program * 1e3:8.2f} ms  "
          f"ratio {program / module:.1f}")

with open(out_json, "w") as f:
    json.dump(figures, f, indent=1)
sys.exit(1 if ratio > LIMIT else 0)
