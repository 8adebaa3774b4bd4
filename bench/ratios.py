#!/usr/bin/env python3
"""Prints each benchmark's median against its floor's, from Google
Benchmark's JSON report (per item where it counts items, else per
iteration, in nanoseconds); fails when a ratio passes its limit.

Usage: ratios.py BENCH_JSON
"""
import json
import sys

PAIRS = [  # benchmark, floor, limit (None: reported only)
    ("BM_elapsed_seconds_since_1992", "BM_floor_days_from_civil", None),
    ("BM_compute_sidereal_tracking", "BM_floor_sin", None),
    ("BM_schedule_row", "BM_floor_row", 2.0),
    ("BM_schedule_row_pointing", "BM_schedule_row", 1.5),
    ("BM_schedule_table_10", "BM_floor_table_10", 1.3),
    ("BM_schedule_record_ten/csv", "BM_schedule_record_one/csv", 1.1),
    ("BM_schedule_record_ten/json", "BM_schedule_record_one/json", 1.1),
]

with open(sys.argv[1]) as f:
    report = json.load(f)
# Each median per item where the benchmark counts its items (a record of
# a span), else per iteration.
medians = {b["run_name"]: 1e9 / b["items_per_second"] if "items_per_second" in b else b["cpu_time"]
           for b in report["benchmarks"] if b.get("aggregate_name") == "median"}
failed = False
for name, floor, limit in PAIRS:
    ratio = medians[name] / medians[floor]
    verdict = "" if limit is None else (" (limit %.1f)" % limit)
    if limit is not None and ratio > limit:
        verdict += " TOO SLOW"
        failed = True
    print("%-32s %8.1f ns  %-26s %8.1f ns  ratio %.2f%s"
          % (name, medians[name], floor, medians[floor], ratio, verdict))
sys.exit(1 if failed else 0)
