"""The lines of sidtrack-schedule's warnings about what its figures rest on
besides the reference's fields: the reference's age and the kernel's clock.
The checks of other behaviour set them apart (the clock's depends on the
host, and no check rests on the host's answer); the checks of the warnings
themselves look at them whole.
"""
import re

LINE = re.compile(
    rb"sidtrack-schedule: [^\n]*'s reference is [0-9,]+ days (?:old at|after) "
    rb"[0-9]{4}-[0-9]{2}-[0-9]{2}; the model has (?:grown|shrunk) its amplitude to -?[0-9]+\.[0-9]\xc2\xb0\n"
    rb"|sidtrack-schedule: the system clock (?:is not synchronised|may be off)[^\n]*; every time "
    rb"here rests on it\n")


def without_doubts(err):
    """Standard error without those lines."""
    return b"".join(line for line in err.splitlines(keepends=True) if not LINE.fullmatch(line))
