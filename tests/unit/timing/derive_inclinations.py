#!/usr/bin/env python3
"""Derives the pinned inclinations of sidereal_tracking_test.cpp apart from
the code: exact rational arithmetic for every rounding the computation
makes (to float, to double, to the 64-bit significand of the long double
intermediates) and a 300-bit sine rounded to double. Prints one row per
check instant, two a decade, chosen where rounding the final product to
float early would change the result. Not run by the tests; needs mpmath
(Debian's python3-mpmath).
"""
from fractions import Fraction as F
import mpmath, struct, math
mpmath.mp.prec = 300

def wrap(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x >= (1 << 31) else x

def crem(a, b):  # C remainder: sign of the dividend
    q = abs(a) // abs(b)
    if (a < 0) != (b < 0): q = -q
    return a - q * b

def round_bits(x, bits, emin=None):
    """Round a Fraction to `bits` significant bits, ties to even (no subnormals needed here)."""
    if x == 0: return F(0)
    sign = -1 if x < 0 else 1
    x = abs(x)
    e = math.floor(math.log2(x.numerator) - math.log2(x.denominator))
    # fix e so that 2^e <= x < 2^(e+1)
    while F(2) ** e > x: e -= 1
    while F(2) ** (e + 1) <= x: e += 1
    scale = F(2) ** (bits - 1 - e)
    m = x * scale
    n = m.numerator // m.denominator
    r = m - n
    if r > F(1, 2) or (r == F(1, 2) and n % 2 == 1): n += 1
    return sign * F(n) / scale

f32 = lambda x: round_bits(x, 24)
f64 = lambda x: round_bits(x, 53)
f80 = lambda x: round_bits(x, 64)

TWOPI = F(struct.unpack('<f', struct.pack('<I', 0x40C90FDA))[0])
YEAR = F(31536000)
D09 = F(0.9)

def sin_double(x):
    """The sine, correctly rounded to double (from 300 bits, 200 after the point)."""
    s = mpmath.sin(mpmath.mpf(x.numerator) / x.denominator)
    return f64(F(int(mpmath.floor(s * mpmath.mpf(2) ** 200))) / F(2) ** 200)

def track(crossing, check, node, max_inclin, final_in_float=False):
    ref = wrap(crossing - wrap(node * 43082))
    tsr = wrap(check - ref)
    csr = crem(tsr, 86164)
    frac = f32(F(csr, 86164))
    years = f32(F(tsr) / YEAR)
    phase = TWOPI * frac  # exact in double
    assert f64(phase) == phase
    amp = f80(F(max_inclin) + f80(years * D09))
    s = sin_double(phase)
    if final_in_float:
        return f32(f32(s) * f32(amp))
    return f32(f80(s * amp))

def hexf(x):
    return float(x).hex()

import random
random.seed(7)
# year starts in system seconds (every 4th a leap year), 1992..2059
def year_start(y):
    s = 0
    for yy in range(1992, y):
        s += 366*86400 if yy % 4 == 0 else 365*86400
    return s
rows = []
for year in (1992, 1999, 2005, 2012, 2026, 2035, 2047, 2059):
    base = year_start(year)
    found = 0
    tries = 0
    while found < 2 and tries < 2000:
        tries += 1
        check = base + random.randrange(0, 300 * 86400)
        for crossing, node, m in ((37980450, 1, 2.5), (38463300, 0, 7.25)):
            good = track(crossing, check, node, m)
            bad = track(crossing, check, node, m, final_in_float=True)
            if good != bad and found < 2:
                rows.append((year, crossing, check, node, m, float(good)))
                found += 1
for r in rows:
    y, c, k, n, m, v = r
    literal = v.hex().replace("0000000p", "p")
    print(f"    {{{y}, {c}, {k}, {n}, {m}f, {literal}f}},  // {v:.9g}")
