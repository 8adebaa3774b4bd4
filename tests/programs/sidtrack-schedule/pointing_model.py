"""The model of a station's pointing at a satellite, computed apart from
sidtrack's code, with vectors: the satellite as a point of its inclined
circle turned with the Earth, the station on the WGS84 ellipsoid, the
elevation from the sine of the angle above the local horizon. A satellite
is (name, reference, maximum inclination, slot), the reference (month,
day, two-digit year, hour, minute, second, node); a station is (name,
latitude, longitude, height in metres).
"""
import datetime
import math
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


EPOCH = datetime.datetime(1992, 1, 1, tzinfo=datetime.timezone.utc)
UNIX_AT_1992 = 694224000
TWOPI = struct.unpack("<f", struct.pack("<I", 0x40C90FDA))[0]
R = 42164.17
A_KM, F = 6378.137, 1 / 298.257223563


def system_time(reference):
    month, day, yy, hour, minute, second, _ = reference
    year = 1900 + yy if yy >= 92 else 2000 + yy
    t = datetime.datetime(year, month, day, hour, minute, second, tzinfo=datetime.timezone.utc)
    return int((t - EPOCH).total_seconds())


def c_remainder(a, b):
    q = abs(a) // abs(b)
    return a - (q if (a < 0) == (b < 0) else -q) * b


def model(sat, station, t):
    """Azimuth, elevation and range (degrees, degrees, km) at system time t."""
    _, reference, max_inclination, slot = sat
    node = reference[6]
    ascending = system_time(reference) - node * 43082
    since = t - ascending
    fraction = f32(f32(c_remainder(since, 86164)) / f32(86164.0))
    years = f32(since / 31536000)
    amplitude = math.radians(f32(max_inclination) + years * 0.9)
    u = TWOPI * fraction
    # The point of the circle in the frame of its node, turned about the
    # axis by the slot less the argument of latitude: the Earth turns under
    # the orbit as the satellite goes round it.
    x, y, z = math.cos(u), math.cos(amplitude) * math.sin(u), math.sin(amplitude) * math.sin(u)
    turn = math.radians(slot) - u
    sat_at = (R * (math.cos(turn) * x - math.sin(turn) * y),
              R * (math.sin(turn) * x + math.cos(turn) * y), R * z)
    _, latitude, longitude, height = station
    phi, lam, h = math.radians(latitude), math.radians(longitude), height / 1000
    e2 = F * (2 - F)
    n = A_KM / math.sqrt(1 - e2 * math.sin(phi) ** 2)
    here = ((n + h) * math.cos(phi) * math.cos(lam), (n + h) * math.cos(phi) * math.sin(lam),
            (n * (1 - e2) + h) * math.sin(phi))
    d = [a - b for a, b in zip(sat_at, here)]
    east = (-math.sin(lam), math.cos(lam), 0.0)
    north = (-math.sin(phi) * math.cos(lam), -math.sin(phi) * math.sin(lam), math.cos(phi))
    up = (math.cos(phi) * math.cos(lam), math.cos(phi) * math.sin(lam), math.sin(phi))
    dot = lambda a, b: sum(p * q for p, q in zip(a, b))  # noqa: E731
    distance = math.sqrt(dot(d, d))
    azimuth = math.degrees(math.atan2(dot(d, east), dot(d, north))) % 360
    elevation = math.degrees(math.asin(max(-1.0, min(1.0, dot(d, up) / distance))))
    return azimuth, elevation, distance
