#!/usr/bin/python3
"""The integrate module of worker_s011, modelled from its documented rules
with Python floats (every unfused step rounded on its own, fused
multiply-adds exact through fractions), and compared with SciPy where the
rules coincide: trapezoid, cumulative_trapezoid, simpson (odd point counts),
romb (n = 2^k + 1) and fixed_quad(n=5) on polynomials up to degree 9; the
polynomial integral against exact rational arithmetic.

Run with no arguments: it replays tests/library/s011/integrate.cases and
checks every ok, nonfinite, generic, arity and unknown expectation against
the model, then runs the SciPy comparisons. With --fill <file>, it writes the
model's expectation after each call whose expectation line is a lone "?".
"""
import math
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, fill_cases, replay_cases  # noqa: E402
from simcore import fma, split_array  # noqa: E402

NAN = math.nan


def trapezoid(y, dx):
    n = len(y)
    if n < 2:
        return 0.0
    s = (y[0] + y[-1]) * 0.5
    for v in y[1:-1]:
        s += v
    return dx * s


def cumulative(y, dx):
    out, h, v = [], dx * 0.5, 0.0
    for k in range(len(y) - 1):
        v = fma(h, y[k] + y[k + 1], v)
        out.append(v)
    return out


def simpson(y, dx):
    n = len(y)
    if n < 3:
        return trapezoid(y, dx)
    m = n if n % 2 else n - 1
    s = y[0] + y[m - 1]
    for i in range(1, m - 1):
        s = fma(4.0 if i % 2 else 2.0, y[i], s)
    r = (dx / 3.0) * s
    if n % 2 == 0:
        r = fma(dx * 0.5, y[n - 2] + y[n - 1], r)
    return r


def romberg(y, dx, cap=10):
    n = len(y)
    if n < 2:
        return 0.0
    levels = 1
    if n > 2 and cap >= 2:
        reach = 2
        while reach < n and levels < cap:
            reach *= 2
            levels += 1
    d = n - 1
    if any(d % (2 ** l) for l in range(1, levels)):
        raise Refused()
    ends = y[0] + y[-1]
    r = [[0.0] * levels for _ in range(levels)]
    r[0][0] = ((d * 0.5) * dx) * ends
    for l in range(1, levels):
        h = d // 2 ** l
        t = ends * 0.5
        for i in range(h, d, h):
            t += y[i]
        r[l][0] = (t * h) * dx
        for k in range(1, l + 1):
            f = 4.0 ** k
            r[l][k] = fma(f, r[l][k - 1], -r[l - 1][k - 1]) / (f - 1.0)
    return r[levels - 1][levels - 1]


def poly(c, a, b):
    s, pa, pb = 0.0, a, b
    for i, ci in enumerate(c):
        if i:
            pa *= a
            pb *= b
        s += ((pb - pa) * ci) / (i + 1)
    return s


NODES = [-0.906179845938664, -0.538469310105683, 0.0, 0.538469310105683, 0.906179845938664]
WEIGHTS = [0.236926885056189, 0.478628670499366, 0.568888888888889, 0.478628670499366, 0.236926885056189]


def gauss(s, a, b):
    n = len(s)
    half, mid = (b - a) / 2.0, (a + b) / 2.0
    acc = 0.0
    if n == 5:
        for w, v in zip(WEIGHTS, s):
            acc = fma(w, v, acc)
        return half * acc
    if n < 2:
        raise Refused()  # no integrand to read
    for x, w in zip(NODES, WEIGHTS):
        if b - a == 0 or math.isinf(b - a) or math.isinf(half):
            return NAN
        p = ((fma(half, x, mid) - a) / (b - a)) * (n - 1)
        j = 0 if p <= 0 else (n - 2 if p >= n - 1 else int(p))
        j = min(j, n - 2)
        f = p - j
        acc += w * ((1.0 - f) * s[j] + f * s[j + 1])
    return half * acc


L, F, I = "L", "F", "I"  # decode_typed kinds
FUNCS = {
    "trapezoid": ([L, F], trapezoid),
    "simpson": ([L, F], simpson),
    "romberg": ([L, F, I], romberg),
    "cumulative_trapezoid": ([L, F], cumulative),
    "integrate_poly": ([L, F, F], poly),
    "quad_gauss_legendre": ([L, F, F], gauss),
}


def text(x):
    if x == 0:
        return "-0.0" if math.copysign(1.0, x) < 0 else "0.0"
    return repr(float(x))


def model(module, function, args_text):
    if function not in FUNCS:
        return "unknown"
    kinds, f = FUNCS[function]
    tokens = split_array(args_text)
    lo = len(kinds) - 1 if function == "romberg" else len(kinds)
    if not lo <= len(tokens) <= len(kinds):
        exp = "2 or 3" if function == "romberg" else str(len(kinds))
        return "arity %d %s" % (len(tokens), exp)
    try:
        out = f(*[decode_typed(k, t) for k, t in zip(kinds, tokens)])
    except Refused:
        return "generic"
    except OverflowError:
        return "nonfinite"
    if isinstance(out, list):
        if not all(math.isfinite(v) for v in out):
            return "generic"
        return "ok [" + ",".join(text(v) for v in out) + "]"
    return "ok " + text(out) if math.isfinite(out) else "nonfinite"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s011", module + ".cases")


def close(a, b, rel=1e-12, abs_=1e-12):
    return abs(a - b) <= rel * abs(b) + abs_


def scipy_checks(c):
    import numpy as np
    from scipy import integrate as si

    rng = np.random.default_rng(20261218)
    for n in (2, 3, 5, 9, 17, 33, 6, 10):
        y = [float(v) for v in rng.normal(size=n)]
        dx = 0.37
        c.true("trapezoid n=%d" % n, close(trapezoid(y, dx), float(si.trapezoid(y, dx=dx))),
               trapezoid(y, dx), float(si.trapezoid(y, dx=dx)))
        ref = [float(v) for v in si.cumulative_trapezoid(y, dx=dx)]
        c.true("cumulative n=%d" % n, all(close(a, b) for a, b in zip(cumulative(y, dx), ref)),
               cumulative(y, dx), ref)
        if n % 2 == 1 and n >= 3:
            ref = float(si.simpson(y, dx=dx))
            c.true("simpson n=%d" % n, close(simpson(y, dx), ref), simpson(y, dx), ref)
        if n >= 2 and ((n - 1) & (n - 2)) == 0:
            ref = float(si.romb(np.array(y), dx=dx))
            c.true("romb n=%d" % n, close(romberg(y, dx), ref), romberg(y, dx), ref)
    # Gauss-Legendre with five nodes on polynomials, against fixed_quad
    for deg in (0, 3, 9):
        coeffs = [float(v) for v in rng.normal(size=deg + 1)]
        fpoly = np.polynomial.polynomial.Polynomial(coeffs)
        a, b = -0.4, 2.2
        half, mid = (b - a) / 2, (a + b) / 2
        samples = [float(fpoly(half * x + mid)) for x in NODES]
        ref = float(si.fixed_quad(fpoly, a, b, n=5)[0])
        c.true("fixed_quad degree %d" % deg, close(gauss(samples, a, b), ref, 1e-12, 1e-12),
               gauss(samples, a, b), ref)
        exact = fpoly.integ()(b) - fpoly.integ()(a)
        c.true("integrate_poly degree %d" % deg, close(poly(coeffs, a, b), float(exact), 1e-12, 1e-12),
               poly(coeffs, a, b), float(exact))
    # the polynomial integral against exact rationals
    cs, a, b = [0.5, -1.25, 2.0, 0.75], -1.5, 2.5
    exact = sum((Fraction(b) ** (i + 1) - Fraction(a) ** (i + 1)) * Fraction(ci) / (i + 1)
                for i, ci in enumerate(cs))
    c.true("integrate_poly exact", close(poly(cs, a, b), float(exact), 1e-15, 0), poly(cs, a, b), float(exact))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, {"integrate": FUNCS}, case_file, model)
    scipy_checks(c)
    c.finish()


if __name__ == "__main__":
    main()
