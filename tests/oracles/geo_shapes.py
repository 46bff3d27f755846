#!/usr/bin/env python3
"""Model of the computed values in the s009 case files of geospatial.contract,
geospatial.frame, geospatial.polygon and geometry: the sphere distances,
metre bounds, local projections, shoelace sums and fused products, step by
step with Python's math module (fused multiply-adds exact through fractions).

Run with no arguments: each value derived here must appear in the expected
reply of its call in the case file; the exit status is 1 on any mismatch.
"""
import math
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import Checker, TESTS_DIR, read_cases  # noqa: E402

PI = 3.141592653589793
M_PER_DEG = 111194.92664455873
FILES = {
    "contract": "library/s009/geospatial.contract.cases",
    "frame": "library/s009/geospatial.frame.cases",
    "polygon": "library/s009/geospatial.polygon.cases",
    "geometry": "library/s009/geometry.cases",
}


def fma(a, b, c):
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def rad(d):
    return d * PI / 180


def sphere_m(lat1, lon1, lat2, lon2):
    u = math.sin(rad(lat2 - lat1) * 0.5)
    a = math.sin(rad(lon2 - lon1) * 0.5)
    h = math.sqrt(fma(u, u, a * (a * (math.cos(rad(lat1)) * math.cos(rad(lat2))))))
    return 12742 * math.asin(min(1.0, h)) * 1000


def m_per_deg_lon_lower(a, b):
    m = max(abs(a), abs(b))
    return 0.0 if m >= 90 else math.cos(m * PI / 180) * M_PER_DEG


def gap_lower_m(gap, a, b):
    c = math.cos(max(abs(a), abs(b)) * PI / 180)
    w = 360 - gap if gap > 180 else gap
    s = math.sin(w * PI / 360)
    return (s * (c * 12742000)) * 0.999999999


def degree_box_half(r, lat):
    t = r / M_PER_DEG + abs(lat)
    return r / (math.cos(abs(t) * PI / 180) * M_PER_DEG)


def shoelace(xs, ys):
    s, n = 0.0, len(xs)
    for i in range(n):
        j = i - 1 if i else n - 1
        s = fma(xs[j] + xs[i], ys[j] - ys[i], s)
    return s


def projected_area(lons, lats):
    """Unsigned and signed area of a ring on the local projection about the
    centre of its extent, and that centre."""
    lat0 = (min(lats) + max(lats)) * 0.5
    lon0 = (min(lons) + max(lons)) * 0.5
    c0 = math.cos(rad(lat0))
    east = [(rad(lo) - rad(lon0)) * c0 * 6371000 for lo in lons]
    north = [(rad(la) - rad(lat0)) * 6371000 for la in lats]
    s = shoelace(east, north)
    area = abs(s) * 0.5
    return area, (area if s < 0 else -area)


def perimeter(xs, ys):
    total, n = 0.0, len(xs)
    for i in range(n):
        dx, dy = xs[(i + 1) % n] - xs[i], ys[(i + 1) % n] - ys[i]
        total += math.sqrt(fma(dx, dx, dy * dy))
    return total


CHECKS = [
    ("contract", "geo_m_per_deg_lon_lower", "[-50,10]", [m_per_deg_lon_lower(-50, 10)]),
    ("contract", "geo_gap_lower_m", "[170,0,0,0]", [gap_lower_m(170, 0, 0)]),
    ("contract", "geo_gap_lower_m", "[190,0,0,0]", [gap_lower_m(170, 0, 0)]),
    ("contract", "geo_gap_lower_m", "[10,1,-60,30]", [gap_lower_m(10, -60, 30)]),
    ("contract", "geo_degree_box_half", "[1000,45]", [degree_box_half(1000, 45)]),
    ("frame", "frame_metric_distance", "[0,0,0,1,0,0]", [sphere_m(0, 0, 1, 0)]),
    ("frame", "frame_metric_distance", "[0,0,1,0,1,0]", [sphere_m(0, 0, 1, 0)]),
    ("frame", "frame_metric_distance", "[0,0,180,0,0,0]", [sphere_m(0, 0, 0, 180)]),
    ("frame", "frame_metric_distance", "[0,0,0,100,0,0]", [sphere_m(0, 0, 100, 0)]),
    ("frame", "frame_distance_flat", "[0,0,0,180,0,0,0]", [sphere_m(0, 0, 0, 180)]),
    ("frame", "frame_distance_flat", "[0,0,0,179.5,0.5,0,0]", [sphere_m(0, 0, 0.5, 179.5)]),
    ("frame", "frame_census_flat", "[[10,-30],[20,50],2,0]", [m_per_deg_lon_lower(50, 20)]),
    ("frame", "frame_path_length_flat", "[[0,0,1],[0,1,1],3,0,0]",
     [0.0 + sphere_m(0, 0, 1, 0) + sphere_m(1, 0, 1, 1), sphere_m(1, 0, 1, 1), sphere_m(0, 0, 1, 0)]),
    ("frame", "frame_project_flat", "[[20,20],[10,11],2,0,10,20]", [(rad(11) - rad(10)) * 6371000]),
    ("frame", "frame_project_flat", "[[179],[0],1,0,0,-179]",
     [(rad(179) - rad(-179)) * math.cos(rad(0)) * 6371000]),
    ("polygon", "ring_area_flat", "[[0,1,1,0],[0,0,1,1],4,0]", list(projected_area([0, 1, 1, 0], [0, 0, 1, 1]))),
    ("polygon", "ring_area_flat", "[[0,1,1,0],[0,0,1,1],4,1]",
     [projected_area([0, 0, 1, 1], [0, 1, 1, 0])[0], projected_area([0, 0, 1, 1], [0, 1, 1, 0])[1]]),
    ("polygon", "ring_area_flat", "[[10,12,12,10],[50,50,51,51],4,0]",
     list(projected_area([10, 12, 12, 10], [50, 50, 51, 51]))),
    ("polygon", "ring_report_flat", "[[0,1,1,0],[0,1,0,1],4,2]", [perimeter([0, 1, 1, 0], [0, 1, 0, 1])]),
    ("polygon", "ring_report_flat", "[[0,2,1,1],[0,0,0,5],4,2]", [perimeter([0, 2, 1, 1], [0, 0, 0, 5])]),
    ("geometry", "cross_product_2d", "[{\"v\":[0,0]},{\"v\":[0.1,0.1]},{\"v\":[0.1,0.1]}]",
     [fma(0.1, 0.1, -(0.1 * 0.1))]),
]


def main():
    checker = Checker()
    cases = {}
    for key, rel in FILES.items():
        for _suite, calls in read_cases(os.path.join(TESTS_DIR, rel)):
            for _no, _module, function, args, expect in calls:
                cases[(key, function, args)] = expect
    for key, function, args, values in CHECKS:
        expect = cases.get((key, function, args))
        for v in values:
            text = repr(v)
            name = "%s %s %s" % (key, function, args)
            if expect is None:
                checker.true(name, False, text, "(no such call in %s)" % FILES[key])
            else:
                checker.contains(name, expect, text)
    checker.finish()


if __name__ == "__main__":
    main()
