"""sidtrack's figures for NumPy: a satellite's reference, the track tables
and the inclination at any instants, an instant's facts, a span's rows and
where a station points at a satellite,
each to the last bit as sidtrack and sidtrack-schedule print them.

Instants are NumPy datetime64 values (UTC, floored to the second) or
integer system seconds (seconds since 1992-01-01 00:00:00 GMT).
"""
from ._sidtrack import (
    FIRST_VALID_SYSTEM_TIME,
    LAST_VALID_SYSTEM_TIME,
    UNIX_SECONDS_AT_1992,
    Problem,
    Satellite,
    Station,
    datetime64_from_system,
    facts,
    inclination,
    pointing,
    read_reference,
    read_station,
    schedule,
    system_from_datetime64,
    system_from_unix,
    tables,
    unix_from_system,
    write_reference,
)

__all__ = [
    "FIRST_VALID_SYSTEM_TIME",
    "LAST_VALID_SYSTEM_TIME",
    "UNIX_SECONDS_AT_1992",
    "Problem",
    "Satellite",
    "Station",
    "datetime64_from_system",
    "facts",
    "inclination",
    "pointing",
    "read_reference",
    "read_station",
    "schedule",
    "system_from_datetime64",
    "system_from_unix",
    "tables",
    "unix_from_system",
    "write_reference",
]
