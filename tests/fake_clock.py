"""Hygiene for the faketime command. Killed, it leaves its shared memory and
semaphore (/dev/shm/faketime_shm_PID, sem.faketime_sem_PID) behind, and a
later faketime that happens to get the same pid then fails at once with
"sem_open: File exists" and runs nothing. remove_stale() removes those of
processes that no longer run; each check that runs faketime calls it first.
"""
import os
import re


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
