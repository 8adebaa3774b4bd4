"""The lateness loop that the follow's benchmarks share: the table starts
they wait for, the faked clock's offset that puts a run a second before a
moment, the reading of a run's rows as they arrive, and the percentiles of
what was measured."""
import math
import os
import select
import statistics
import time

UNIX_AT_1992 = 694224000


def table_start(k):
    """The start of the k-th table after a sidereal day's first, 12,810
    sidereal days after 1992 (k from 0)."""
    return UNIX_AT_1992 + 12810 * 86164 + 1795 * (k + 1)


def offset_to(moment):
    """Whole seconds that put the real clock a second before `moment` (so
    that the faked clock's fraction is the real one)."""
    return moment - 1 - math.floor(time.time())


def rows_as_they_come(process, lines, offset):
    """What `process` writes on its standard output until `lines` lines
    have come (or it ends), and the faked clock when they had."""
    seen = b""
    while seen.count(b"\n") < lines:
        select.select([process.stdout], [], [])
        chunk = os.read(process.stdout.fileno(), 65536)
        if not chunk:
            break
        seen += chunk
    return seen, time.time() + offset


def percentiles(values):
    """p50, p99, max and min of seconds, in milliseconds."""
    values = sorted(values)
    p99 = values[min(len(values) - 1, math.ceil(0.99 * len(values)) - 1)]
    return (f"p50 {1000 * statistics.median(values):.2f} ms, p99 {1000 * p99:.2f} ms, "
            f"max {1000 * values[-1]:.2f} ms, min {1000 * values[0]:.2f} ms")
