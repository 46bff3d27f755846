#!/usr/bin/env python3
"""Reference values for special_grid_test.cpp: the quantities of
numeric/special.h on a grid, from mpmath at 40 significant digits, each
rounded once to the nearest double.

Run with no arguments: writes special_grid_reference.inc beside this file.
With --check: exits 1 unless that file holds exactly what it would write.
Needs /usr/bin/python3 with mpmath (scripts/setup.sh).
"""
import os
import random
import sys

import mpmath

mpmath.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "special_grid_reference.inc")


def frange(lo, hi, step):
    n = int(round((hi - lo) / step))
    return [lo + i * step for i in range(n + 1)]


DBL_MIN = 2.2250738585072014e-308


def d(v):
    """The nearest double to an mpmath value, written to round-trip.

    Below the smallest normal double float() would round twice (to 53 bits,
    then to the subnormal's fewer), so there the value is rounded once to a
    whole number of 2^-1074 (ties to even)."""
    if abs(v) < DBL_MIN:
        return repr(float(mpmath.nint(mpmath.ldexp(v, 1074))) * 2.0 ** -1074)
    return repr(float(v))


def erf_grid():
    return [(x, mpmath.erf(x)) for x in frange(-6.0, 6.0, 0.01)]


def erfc_grid():
    return [(x, mpmath.erfc(x)) for x in frange(-6.0, 26.0, 0.01)]


def normal_cdf_grid():
    return [(x, mpmath.ncdf(x)) for x in frange(-9.0, 9.0, 0.01)]


def normal_cdf_tail_grid():
    """The lower tail below the grid above, through the subnormals (from
    about -37.52) to where Phi rounds to 0 (below about -38.475)."""
    xs = frange(-40.0, -9.05, 0.05) + frange(-38.6, -37.4, 0.01) + [-7.055, -50.0, -100.0]
    return [(x, mpmath.ncdf(x)) for x in sorted(set(xs))]


def normal_cdf_random(lo, hi, seed):
    """20,000 points drawn uniformly from [lo, hi]: the stated error holds
    between grid points too."""
    rng = random.Random(seed)
    return [(x, mpmath.ncdf(x)) for x in sorted(rng.uniform(lo, hi) for _ in range(20000))]


def normal_sf_two_sided_grid():
    return [(z, mpmath.erfc(abs(mpmath.mpf(z)) / mpmath.sqrt(2))) for z in frange(-8.0, 8.0, 0.01)]


def quantile(p):
    p = mpmath.mpf(p)
    if p == 0.5:
        return mpmath.mpf(0)
    lower = p < 0.5
    q = p if lower else 1 - p
    # Phi(-t) = q, solved where the tail keeps its digits.
    t0 = mpmath.sqrt(-2 * mpmath.log(q))
    t = mpmath.findroot(lambda t: mpmath.log(mpmath.ncdf(-t)) - mpmath.log(q), t0)
    return -t if lower else t


def normal_quantile_grid():
    ps = [k / 1000.0 for k in range(1, 1000)]
    ps += [10.0 ** -e for e in range(3, 301, 3)]
    ps += [1.0 - 10.0 ** -e for e in range(3, 16)]
    ps += [0.02425, 0.97575, 0.0242, 0.0243, 0.9757, 0.9758]
    return [(p, quantile(p)) for p in sorted(set(ps))]


def normal_quantile_subnormal_grid():
    ps = [5e-324, 1e-322, 1e-320, 1e-315, 1e-310, 2.2250738585072009e-308]
    return [(p, quantile(p)) for p in ps]


def gamma_points():
    xs = frange(0.05, 40.0, 0.05)
    xs += [x for x in frange(-9.95, -0.05, 0.1) if abs(x - round(x)) > 1e-9]
    return xs


def gamma_grid():
    return [(x, mpmath.gamma(x)) for x in gamma_points()]


def log_gamma_grid():
    xs = gamma_points() + frange(40.5, 1000.0, 0.5)
    return [(x, mpmath.log(abs(mpmath.gamma(x)))) for x in xs]


SHAPES = [0.5, 1.0, 2.0, 3.5, 5.0, 10.0, 25.0, 50.0]


def incomplete_beta_grid():
    rows = []
    for a in SHAPES:
        for b in SHAPES:
            for x in frange(0.02, 0.98, 0.04):
                rows.append((x, a, b, mpmath.betainc(a, b, 0, x, regularized=True)))
    return rows


def regularized_gamma_p_grid():
    rows = []
    for a in [0.5, 1.0, 2.0, 3.5, 5.0, 10.0, 25.0, 50.0, 100.0]:
        for x in [0.01, 0.1, 0.5, 1.0, 2.0, 3.0, 5.0, 7.5, 10.0, 15.0, 20.0, 30.0, 50.0, 75.0, 100.0, 150.0, 300.0]:
            rows.append((a, x, mpmath.gammainc(a, 0, x, regularized=True)))
    return rows


def t_cdf(x, df):
    x = mpmath.mpf(x)
    df = mpmath.mpf(df)
    if x == 0:
        return mpmath.mpf(0.5)
    tail = mpmath.betainc(df / 2, mpmath.mpf(0.5), 0, df / (df + x * x), regularized=True) / 2
    return 1 - tail if x > 0 else tail


def student_t_cdf_grid():
    rows = []
    for df in [0.5, 1.0, 2.0, 3.0, 5.0, 10.0, 30.0, 100.0, 1000.0, 1e6]:
        for x in frange(-10.0, 10.0, 0.25) + [-50.0, -25.0, 25.0, 50.0, 1e-5, -1e-5, 3e-4, -3e-4]:
            rows.append((x, df, t_cdf(x, df)))
    return rows


def table(name, rows):
    width = len(rows[0])
    kind = {2: "Point1", 3: "Point2", 4: "Point3"}[width]
    lines = ["inline constexpr %s %s[] = {" % (kind, name)]
    for r in rows:
        lines.append("    {%s}," % ", ".join(repr(float(v)) if not isinstance(v, mpmath.mpf) else d(v) for v in r))
    lines.append("};")
    return "\n".join(lines)


def render():
    parts = [
        "// Written by special_grid.py (mpmath, 40 digits): do not edit.",
        table("kErfGrid", erf_grid()),
        table("kErfcGrid", erfc_grid()),
        table("kNormalCdfGrid", normal_cdf_grid()),
        table("kNormalCdfTailGrid", normal_cdf_tail_grid()),
        table("kNormalCdfRandom", normal_cdf_random(-9.0, 9.0, 1)),
        table("kNormalCdfTailRandom", normal_cdf_random(-37.52, -9.0, 2)),
        table("kNormalSfTwoSidedGrid", normal_sf_two_sided_grid()),
        table("kNormalQuantileGrid", normal_quantile_grid()),
        table("kNormalQuantileSubnormalGrid", normal_quantile_subnormal_grid()),
        table("kGammaGrid", gamma_grid()),
        table("kLogGammaGrid", log_gamma_grid()),
        table("kIncompleteBetaGrid", incomplete_beta_grid()),
        table("kRegularizedGammaPGrid", regularized_gamma_p_grid()),
        table("kStudentTCdfGrid", student_t_cdf_grid()),
    ]
    return "\n\n".join(parts) + "\n"


def main():
    text = render()
    if "--check" in sys.argv[1:]:
        with open(OUT) as f:
            same = f.read() == text
        print("special_grid_reference.inc: " + ("1 passed, 0 failed" if same else "0 passed, 1 failed"))
        return 0 if same else 1
    with open(OUT, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
