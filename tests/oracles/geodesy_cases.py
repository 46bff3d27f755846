#!/usr/bin/python3
"""Writes tests/library/s009/geodesy.cases: the geodesy formulas evaluated
with Python's math module (fused multiply-adds exactly through fractions,
correctly rounded), independently of the C++ module."""
import math
import sys
import os
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from simcore import eln  # noqa: E402  the runtime's ln, modelled from its documentation


class _M:
    """math with C library semantics: NaN instead of a domain error."""
    def __getattr__(self, name):
        f = getattr(math, name)
        if not callable(f):
            return f

        def g(*a):
            try:
                return f(*a)
            except (ValueError, OverflowError):
                return float("nan")
        return g


m = _M()

PI = 3.141592653589793
TWO_PI = 6.283185307179586
A, B = 6378137.0, 6356752.314245
F, OMF, F16 = 0.003352810664747481, 0.9966471893352525, 0.00020955066654671756
E2, OME2 = 0.006694379990197619, 0.9933056200098024


def fma(a, b, c):
    if not all(map(math.isfinite, (a, b, c))):
        return a * b + c
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def rad(d):
    return d * PI / 180.0


def deg(r):
    return r * 180.0 / PI


def half_angle(lat1, lon1, lat2, lon2):
    sp = m.sin(rad(lat2 - lat1) * 0.5)
    sl = m.sin(rad(lon2 - lon1) * 0.5)
    cc = m.cos(rad(lat1)) * m.cos(rad(lat2))
    h = m.sqrt(fma(sp, sp, sl * (sl * cc)))
    return m.asin(min(1.0, h))


def bearing(lat1, lon1, lat2, lon2):
    p1, p2, dl = rad(lat1), rad(lat2), rad(lon2 - lon1)
    b = deg(m.atan2(m.sin(dl) * m.cos(p2),
                       m.cos(p1) * m.sin(p2) - m.sin(p1) * m.cos(p2) * m.cos(dl)))
    while b < 0:
        b += 360.0
    while b >= 360.0:
        b -= 360.0
    return b


def haversine(lat1, lon1, lat2, lon2):
    return 12742.0 * half_angle(lat1, lon1, lat2, lon2)


def vincenty(lat1, lon1, lat2, lon2):
    p1, p2 = rad(lat1), rad(lat2)
    u1 = m.atan2(OMF * m.sin(p1), m.cos(p1))
    u2 = m.atan2(OMF * m.sin(p2), m.cos(p2))
    su1, cu1, su2, cu2 = m.sin(u1), m.cos(u1), m.sin(u2), m.cos(u2)
    L = rad(lon2 - lon1)
    lam = L
    for _ in range(100):
        sl, cl = m.sin(lam), m.cos(lam)
        t1 = cu2 * sl
        t2 = cu1 * su2 - su1 * cu2 * cl
        ss = m.sqrt(t1 * t1 + t2 * t2)
        cs = su1 * su2 + cu1 * cu2 * cl
        if ss < 1e-12:
            return haversine(lat1, lon1, lat2, lon2) if cs < 0 else 0.0
        sig = m.atan2(ss, cs)
        sa = cu1 * cu2 * sl / ss
        c2a = 1.0 - sa * sa
        c2m = cs - 2.0 * su1 * su2 / c2a if c2a > 1e-12 else 0.0
        C = F16 * c2a * (4.0 + F * (4.0 - 3.0 * c2a))
        nxt = L + (1.0 - C) * F * sa * (sig + C * ss * (c2m + C * cs * (2.0 * c2m * c2m - 1.0)))
        if abs(nxt - lam) < 1e-12:
            u = c2a * (272331606109.84375 / 40408299984659.16)
            AA = 1.0 + u / 16384.0 * (4096.0 + u * (-768.0 + u * (320.0 - 175.0 * u)))
            BB = u / 1024.0 * (256.0 + u * (-128.0 + u * (74.0 - 47.0 * u)))
            ds = BB * ss * (c2m + BB / 4.0 * (cs * (2.0 * c2m * c2m - 1.0)
                                              - BB / 6.0 * c2m * (4.0 * ss * ss - 3.0) * (4.0 * c2m * c2m - 3.0)))
            return B * AA * (sig - ds) / 1000.0
        lam = nxt
    return haversine(lat1, lon1, lat2, lon2)


def destination(lat, lon, brg, dist):
    p1, l1, d, th = rad(lat), rad(lon), dist / 6371.0, rad(brg)
    p2 = m.asin(fma(m.cos(th), m.cos(p1) * m.sin(d), m.sin(p1) * m.cos(d)))
    l2 = l1 + m.atan2(m.sin(th) * m.sin(d) * m.cos(p1), m.cos(d) - m.sin(p1) * m.sin(p2))
    return [deg(p2), deg(l2)]


def midpoint(lat1, lon1, lat2, lon2):
    p1, p2, l1, dl = rad(lat1), rad(lat2), rad(lon1), rad(lon2 - lon1)
    bx, by = m.cos(p2) * m.cos(dl), m.cos(p2) * m.sin(dl)
    cx = m.cos(p1) + bx
    pm = m.atan2(m.sin(p1) + m.sin(p2), m.sqrt(cx * cx + by * by))
    return [deg(pm), deg(l1 + m.atan2(by, cx))]


def cross_track(latp, lonp, lat1, lon1, lat2, lon2):
    d13 = 2.0 * half_angle(lat1, lon1, latp, lonp)
    t13 = rad(bearing(lat1, lon1, latp, lonp))
    t12 = rad(bearing(lat1, lon1, lat2, lon2))
    return abs(m.asin(m.sin(d13) * m.sin(t13 - t12))) * 6371.0


def along_track(latp, lonp, lat1, lon1, lat2, lon2):
    dxt = cross_track(latp, lonp, lat1, lon1, lat2, lon2) / 6371.0
    cx = m.cos(dxt)
    if abs(cx) < 1e-15:
        raise Refused("point p is 90 degrees off")  # every point of the path is as near
    d13 = 2.0 * half_angle(lat1, lon1, latp, lonp)
    s13, sx = m.sin(d13), m.sin(dxt)
    return m.asin(m.sqrt(abs(s13 * s13 - sx * sx)) / cx) * 6371.0


def nrad(s):
    return A / m.sqrt(1.0 - E2 * (s * s))


def to_ecef(lat, lon, h):
    p, l = rad(lat), rad(lon)
    sp, cp = m.sin(p), m.cos(p)
    n = nrad(sp)
    return [(n + h) * cp * m.cos(l), (n + h) * cp * m.sin(l), (n * OME2 + h) * sp]


def from_ecef(x, y, z):
    p = m.sqrt(x * x + y * y)
    phi = m.atan2(z, p * OME2)
    for _ in range(10):
        s = m.sin(phi)
        phi = m.atan2(z + E2 * nrad(s) * s, p)
    lam = m.atan2(y, x)
    cp = m.cos(phi)
    h = p / cp - nrad(m.sin(phi)) if abs(cp) > 1e-10 else abs(z) - B
    return [deg(phi), deg(lam), h]


def rhumb(lat1, lon1, lat2, lon2):
    dl = rad(lon2 - lon1)
    while dl > PI:
        dl -= TWO_PI
    while dl < -PI:
        dl += TWO_PI
    p1, p2 = rad(lat1), rad(lat2)
    t = m.tan(p2 / 2.0 + 0.7853981633974483) / m.tan(p1 / 2.0 + 0.7853981633974483)
    dpsi = eln(t)
    dphi = p2 - p1
    q = dphi / dpsi if abs(dpsi) > 1e-12 else m.cos(p1)
    return m.sqrt(dphi * dphi + q * q * (dl * dl)) * 6371.0


def num(v):
    return repr(float(v))


def args(a):
    return "[" + ",".join(repr(x) for x in a) + "]"


out = ["# Generated by tests/oracles/geodesy_cases.py (do not edit): each formula",
       "# evaluated with Python's math module (fused multiply-adds exact via fractions;",
       "# the runtime's ln from tests/oracles/simcore.py).",
       "module geodesy", ""]


class Refused(Exception):
    pass


def scalar(fn, f, *a):
    out.append(f"{fn} {args(a)}")
    try:
        v = f(*a)
    except Refused as r:
        out.append(f"generic {r}")
        return
    out.append(f"ok {num(v)}" if math.isfinite(v) else "nonfinite")


def listed(fn, f, *a):
    v = f(*a)
    out.append(f"{fn} {args(a)}")
    out.append("ok [" + ",".join(num(x) for x in v) + "]" if all(map(math.isfinite, v)) else "generic")


# Reference values the formulas must reproduce.
assert haversine(0, 0, 0, 1) == 111.19492664455873
assert haversine(0, 0, 0, 180) == 20015.086796020572
assert abs(vincenty(-37.95103342, 144.42486789, -37.65282114, 143.92649554) - 54.972271) < 1e-6
assert abs(vincenty(0, 0, 0, 1) - 111.31949) < 1e-5
assert abs(vincenty(0, 0, 0.5, 179.5) - 19936.46) < 0.01
assert abs(rhumb(10, 170, 10, -170) - 2190.11) < 0.01

out.append("# haversine: one degree on the equator, antipodes, ordinary and out-of-range pairs")
for a in [(0, 0, 0, 1), (0, 0, 0, 180), (51.5074, -0.1278, 48.8566, 2.3522), (-33.8688, 151.2093, 40.7128, -74.006),
          (10, 20, 10, 20), (95, 0, -100, 400), (1e308, 0, 0, 0), (90, 0, -90, 0)]:
    scalar("haversine_distance", haversine, *a)
out.append("# vincenty: converged pairs; coincident points 0; antipodes and non-convergence give the haversine value")
for a in [(0, 0, 0, 1), (-37.95103342, 144.42486789, -37.65282114, 143.92649554), (0, 0, 0.5, 179.5),
          (0, 0, 0, 180), (90, 0, -90, 0), (10, 20, 10, 20), (51.5074, -0.1278, 48.8566, 2.3522),
          (0, 0, 0, -1), (45, 10, 45, 10.000000000000002), (-33.8688, 151.2093, 40.7128, -74.006)]:
    scalar("vincenty_distance", vincenty, *a)
assert vincenty(0, 0, 0.5, 179.5) == haversine(0, 0, 0.5, 179.5)
assert vincenty(0, 0, 0, 180) == 20015.086796020572
out.append("# bearing: east 90, west 270, same point 0, normalised into [0, 360)")
for a in [(0, 0, 0, 1), (0, 1, 0, 0), (10, 20, 10, 20), (0, 0, -1, 0), (0, 0, 1, 0),
          (51.5074, -0.1278, 48.8566, 2.3522), (40, 0, 40, -30), (1e308, 0, 0, 0)]:
    scalar("initial_bearing", bearing, *a)
out.append("# destination: zero distance, across the antimeridian (not wrapped), negative distance, any bearing")
arc2 = 2 * PI * 6371.0 / 180.0
for a in [(12.5, 33.25, 47, 0), (0, 179, 90, arc2), (51.5074, -0.1278, 135, 500), (10, 10, 45, -300),
          (10, 10, 765, 300), (1e308, 0, 0, 0)]:
    listed("destination_point", destination, *a)
out.append("# midpoint: longitude not wrapped")
for a in [(0, 0, 0, 90), (51.5074, -0.1278, 48.8566, 2.3522), (0, 170, 0, -170), (10, 10, 10, 10), (1e308, 0, 0, 0)]:
    listed("midpoint", midpoint, *a)
out.append("# cross-track: the same on either side of the path; along-track never negative")
for a in [(1, 0.5, 0, 0, 0, 1), (-1, 0.5, 0, 0, 0, 1), (53.2611, -0.7972, 53.3206, -1.7297, 53.1887, 0.1334),
          (0, -0.5, 0, 0, 0, 1), (0, 0, 0, 0, 0, 1), (1e308, 0, 0, 0, 0, 1)]:
    scalar("cross_track_distance", cross_track, *a)
for a in [(1, 0.5, 0, 0, 0, 1), (-1, 0.5, 0, 0, 0, 1), (53.2611, -0.7972, 53.3206, -1.7297, 53.1887, 0.1334),
          (0, -0.5, 0, 0, 0, 1), (0, 0, 0, 0, 0, 1), (90, 0, 0, 0, 0, 1), (1e308, 0, 0, 0, 0, 1)]:
    scalar("along_track_distance", along_track, *a)
assert math.isclose(cross_track(1, 0.5, 0, 0, 0, 1), cross_track(-1, 0.5, 0, 0, 0, 1), rel_tol=1e-12)
assert along_track(0, -0.5, 0, 0, 0, 1) > 0
out.append("# ECEF both ways: equator, pole branch, ordinary points, overflow")
for a in [(0, 0, 0), (90, 0, 0), (45, 45, 1000), (-33.8688, 151.2093, 58), (10, 200, -500), (1e308, 0, 0)]:
    listed("geodetic_to_ecef", to_ecef, *a)
for a in [(0, 0, 6356752.314245), (6378137, 0, 0), (4000000, 3000000, 3500000), (-2000000, 1000, -6000000),
          (0, 0, -6356752.314245), (0, 0, 0), (1e200, 1e200, 0)]:
    listed("ecef_to_geodetic", from_ecef, *a)
assert from_ecef(0, 0, 6356752.314245) == [90.0, 0.0, 0.0]
assert to_ecef(0, 0, 0) == [6378137.0, 0.0, 0.0]
out.append("# rhumb: wrap across the antimeridian, same parallel uses cos of the first latitude, beyond the poles")
for a in [(10, 170, 10, -170), (0, 0, 0, 1), (51.5074, -0.1278, 40.7128, -74.006), (30, 0, 30, 90),
          (-60, -170, 70, 175), (95, 0, 100, 10), (0, 0, 0, 3600.5), (1e308, 0, 0, 0)]:
    scalar("rhumb_distance", rhumb, *a)

out += ["", "# dispatch: arity, unknown name, non-finite arguments, a string where a number belongs, wrap budget",
        "haversine_distance [0,0,0]", "arity 3 4",
        "vincenty_distance [0,0,0,0,0]", "arity 5 4",
        "cross_track_distance [0,0,0,0]", "arity 4 6",
        "geodetic_to_ecef [0,0]", "arity 2 3",
        "ecef_to_geodetic []", "arity 0 3",
        "destination_point [0,0,0,0,0]", "arity 5 4",
        "great_circle []", "unknown",
        "haversine_distance [1e999,0,0,0]", "generic argument",
        "midpoint [0,0,\"a\",0]", "generic argument argument 2: expected a Float64, got a string",
        "rhumb_distance [0,-1.7e308,0,1.7e308]",
        "generic the longitude difference from lon1 = -1.7e+308 to lon2 = 1.7e+308 is too large to wrap",
        "rhumb_distance [0,0,0,1e300]",
        "generic the longitude difference from lon1 = 0.0 to lon2 = 1e+300 is too large to wrap",
        "rhumb_distance [0,0,0,1.4e14]", "generic budget call work budget spent"]
sys.stdout.write("\n".join(out) + "\n")
