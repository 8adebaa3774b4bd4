"""Zones whose rules the test states, as POSIX TZ strings: the same under
every tzdata. A check that expects a zone's offset to change, or to stay,
at an instant whose rule the time zone database has not settled (any
instant after the day the check is written, or a change a government still
debates) takes one of these, or a zone compiled with zic from a source in
tests/, and never names a real zone: tzdata rewrites real zones' rules,
months after a check wrote them down (Havana's clocks go back on 2026-11-01
in tzdata 2025b, and stay on -04:00 in 2026f). A real zone stays only where
a check holds the program to the C library or to zoneinfo at the same
instant, or at an instant long past whose rule is settled. The C++ tests'
names for the same rules are in test_support.hpp.
"""

# +01:00; +02:00 from 01:00 GMT on the last Sunday of March to 01:00 GMT on
# the last Sunday of October: Berlin's rule since 1996.
CENTRAL_EUROPE = "CET-1CEST,M3.5.0,M10.5.0/3"
# -05:00; -04:00 from midnight on the second Sunday of March to 01:00 (then
# midnight again) on the first Sunday of November: Havana's rule as tzdata
# 2025b has it.
CUBA = "CST5CDT,M3.2.0/0,M11.1.0/1"
# +14:00 all year, the furthest east a clock reads.
PLUS_14 = "<+14>-14"
# -10:00 all year.
MINUS_10 = "HST10"
