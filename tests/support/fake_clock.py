"""The faketime library, and hygiene for the faketime command.

LIBRARY is libfaketime.so.1 where it is installed (None elsewhere): a check
that kills a process on a faked clock preloads it with FAKETIME set rather
than run the command.

The faketime command, when killed, leaves its shared memory and
semaphore (/dev/shm/faketime_shm_PID, sem.faketime_sem_PID) behind, and a
later faketime that happens to get the same pid then fails at once with
"sem_open: File exists" and runs nothing. remove_stale() removes those of
processes that no longer run; each check that runs faketime calls it first.

end_without(tool, what) is checks.end_without: a check that cannot run for
want of a tool ends as missing_tool.sh says, skipped or failed under CI=true.

table_start(k) is when table k of the sidereal day that begins in
2026-12-22 starts, and clock_env(at, ...) the environment of a run whose
preloaded faked clock reads `at` at its start.
"""
import glob
import math
import os
import re
import time

import checks

LIBRARY = next(iter(sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1") +
                           glob.glob("/usr/lib/faketime/libfaketime.so.1"))), None)


def remove_stale(folder="/dev/shm"):
    try:
        names = os.listdir(folder)
    except OSError:
        return
    for name in names:
        match = re.fullmatch(r"(?:faketime_shm|sem\.faketime_sem)_(\d+)", name)
        if match and not os.path.exists(f"/proc/{match.group(1)}"):
            try:
                os.unlink(os.path.join(folder, name))
            except OSError:
                pass


end_without = checks.end_without


UNIX_AT_1992 = 694224000


def table_start(k):
    """The Unix seconds of table k of the sidereal day that begins in 2026-12-22."""
    return UNIX_AT_1992 + 12810 * 86164 + 1795 * k


def clock_env(at, speed=None, **more):
    """The environment of a run whose faked clock reads `at` at its start
    (whole seconds of offset: the fraction is the real one), in Berlin,
    running `speed` times fast where given; `more` added to it. The
    sanitised build takes faketime's library in front of its own."""
    offset = at - math.floor(time.time())
    rate = f" x{speed}" if speed is not None else ""
    return dict(os.environ, TZ="Europe/Berlin", LD_PRELOAD=LIBRARY,
                FAKETIME=f"{offset:+d}{rate}", ASAN_OPTIONS="verify_asan_link_order=0", **more)
