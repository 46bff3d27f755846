#!/usr/bin/python3
"""Module optimize of worker_s016, modelled from its documented methods on
Python floats (fused steps exact through fractions): Horner values and
derivatives, golden-section search, Brent's method, bisection (converged
only at a small value or a shrunk bracket with a sign change over [a, b]),
Newton's method, fixed-step descent and the least-squares line.

Run with no arguments: it replays tests/library/s016/optimize.cases, checks
every ok, generic, nonfinite, arity and unknown expectation against the model,
and compares every converged point with SciPy (golden, brent, bisect, newton
from scipy.optimize; the stationary point of the polynomial from numpy's
roots) and every line with numpy.polyfit. With --fill <file>, it writes the
model's expectation after each call whose expectation line is a lone "?".
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, replay_cases  # noqa: E402
from simcore import fma, ftext, split_array  # noqa: E402

R = 0.3819660112501051
# Every evaluation of p or p' costs len(c) + 1 steps of one budget per call.
WORK_BUDGET = 2 ** 30


SPENT = [0]


def spend(c):
    SPENT[0] += len(c) + 1
    if SPENT[0] > WORK_BUDGET:
        raise Refused()


def pv(c, x):
    spend(c)
    if not c:
        return 0.0
    acc = c[-1]
    for i in range(len(c) - 1, 0, -1):
        acc = fma(x, acc, c[i - 1])
    return acc


def pd(c, x):
    spend(c)
    n = len(c)
    if n < 2:
        return 0.0
    acc = float(n - 1) * c[n - 1]
    for i in range(n - 2, 0, -1):
        acc = fma(acc, x, float(i) * c[i])
    return acc


def skip_cycle(seen, state, k, L, evaluations, c):
    """Once the loop's state repeats, the passes up to pass L repeat it: the
    number of passes to skip (their evaluations spent) so the loop goes on
    at the pass of the same phase as L."""
    if state not in seen:
        seen[state] = k
        return 0
    period = k - seen[state]
    skip = (L - k) // period * period
    seen.clear()
    SPENT[0] += skip * evaluations * (len(c) + 1)
    if SPENT[0] > WORK_BUDGET:
        raise Refused()
    return skip


def golden(c, a, b, tol=1e-8, L=1000):
    a, b = min(a, b), max(a, b)  # the interval between a and b, either order
    # a negative tolerance is never met: all L steps run, L + 3 evaluations
    # (checked here rather than by running millions of steps)
    if tol < 0 and b - a > tol and (L + 3) * (len(c) + 1) > WORK_BUDGET:
        raise Refused()
    w = b - a
    s = R * w
    x1, x2 = a + s, b - s
    f1, f2 = pv(c, x1), pv(c, x2)
    k = 0
    seen = {}
    if L >= 1 and w > tol:
        while True:
            if f1 < f2:
                b = x2
                x2, f2 = x1, f1
                x1 = fma(b - a, R, a)
                f1 = pv(c, x1)
            else:
                a = x1
                x1, f1 = x2, f2
                x2 = fma(-(b - a), R, b)
                f2 = pv(c, x2)
            k += 1
            w = b - a
            if k >= L or not w > tol:
                break
            k += skip_cycle(seen, (a, b, x1, x2, f1, f2), k, L - 1, 1, c)
    x = (a + b) * 0.5
    return (x, pv(c, x), k, w <= tol)


def brent(c, a, b, tol=1e-8, L=200):
    a, b = min(a, b), max(a, b)
    x = w = v = fma(b - a, R, a)
    fx = fw = fv = pv(c, x)
    d = e = 0.0
    k = 0
    if L <= 0:
        return (x, fx, 0, False)
    while True:
        m = (a + b) * 0.5
        tol1 = fma(abs(x), tol, 1e-10)
        tol2 = 2 * tol1
        if abs(x - m) <= tol2 - (b - a) * 0.5:
            return (x, fx, k, True)
        eg = b - x if x < m else a - x
        dg = R * eg
        taken = False
        if abs(e) > tol1:
            r = (x - w) * (fx - fv)
            q = (x - v) * (fx - fw)
            p = (x - v) * q - (x - w) * r
            q = 2 * (q - r)
            if q > 0:
                p = -p
            q = abs(q)
            if abs(p) < abs(0.5 * q * e) and p > q * (a - x) and p < q * (b - x):
                taken = True
                e = d
                d = div(p, q)
                if (x + d) - a < tol2 or b - (x + d) < tol2:
                    d = tol1 if x < m else -tol1
        if not taken:
            e, d = eg, dg
        if abs(d) >= tol1:
            u = x + d
        else:
            u = x + tol1 if d > 0 else x - tol1
        fu = pv(c, u)
        if fu <= fx:
            if u >= x:
                a = x
            else:
                b = x
            v, fv, w, fw, x, fx = w, fw, x, fx, u, fu
        else:
            if u < x:
                a = u
            else:
                b = u
            if fu <= fw or w == x:
                v, fv, w, fw = w, fw, u, fu
            elif fu <= fv or v == x or v == w:
                v, fv = u, fu
        k += 1
        if k == L:
            return (x, fx, L, False)


def bisection(c, a, b, tol=1e-10, L=100):
    fa, fb = pv(c, a), pv(c, b)
    bracketed = (fa <= 0 and fb >= 0) or (fa >= 0 and fb <= 0)
    lo, hi = (b, a) if fa > 0 else (a, b)
    if L <= 0:
        x = (lo + hi) * 0.5
        return (x, pv(c, x), 0, False)
    k = 0
    while True:
        x = (lo + hi) * 0.5
        fm = pv(c, x)
        if abs(fm) < tol:
            return (x, fm, k, True)
        if abs(hi - lo) * 0.5 < tol:
            return (x, fm, k, bracketed)
        if fm < 0:
            lo = x
        else:
            hi = x
        k += 1
        if k == L:
            x = (lo + hi) * 0.5
            return (x, pv(c, x), L, False)


def newton(x0, c, tol=1e-10, L=50):
    cap = max(L, 0)
    x, k = x0, 0
    seen = {}
    while True:
        if k == cap:
            return (x, pv(c, x), k, False)
        fx, g = pv(c, x), pd(c, x)
        if abs(g) < 1e-15:
            return (x, fx, k, False)
        xn = x - div(fx, g)
        k += 1
        if abs(xn - x) < tol:
            return (xn, pv(c, xn), k, True)
        x = xn
        k += skip_cycle(seen, x, k, cap, 2, c)


def settle(y):
    # an overflowing objective makes the record non-finite: the call is refused
    return y


def descent(c, x0, rate=0.01, tol=1e-8, L=1000):
    if not c:
        return (x0, 0.0, 0, True)
    cap = min(max(L, 0), 100000)
    x, k = x0, 0
    while True:
        if k == cap:
            return (x, settle(pv(c, x)), cap, False)
        g = pd(c, x)
        if abs(g) < tol:
            return (x, settle(pv(c, x)), k, True)
        xn = fma(-g, rate, x)
        if not math.isfinite(xn):
            return (x, settle(pv(c, x)), k + 1, False)
        if abs(xn - x) < tol:
            return (xn, settle(pv(c, xn)), k + 1, True)
        x = xn
        k += 1


def linreg(xs, ys):
    n = min(len(xs), len(ys))
    if n < 2 or len(set(xs[:n])) == 1:
        raise Refused()  # no line through fewer than two pairs, no slope over one x
    sx = sy = 0.0
    for i in range(n):
        sx += xs[i]
        sy += ys[i]
    mx, my = sx / n, sy / n
    sxx = sxy = syy = 0.0
    for i in range(n):
        dx, dy = xs[i] - mx, ys[i] - my
        sxx = fma(dx, dx, sxx)
        sxy = fma(dx, dy, sxy)
        syy = fma(dy, dy, syy)
    slope = div(sxy, sxx)
    return (slope, my - mx * slope, div(sxy * sxy, sxx * syy) if syy > 0 else 0.0)


L_, F_, I_ = "L", "F", "I"  # decode_typed kinds
FUNCS = {
    "eval_poly": ([L_, F_], 0, pv),
    "eval_poly_deriv": ([L_, F_], 0, pd),
    "minimize_scalar_golden": ([L_, F_, F_, F_, I_], 2, golden),
    "minimize_brent": ([L_, F_, F_, F_, I_], 2, brent),
    "root_bisection": ([L_, F_, F_, F_, I_], 2, bisection),
    "root_newton": ([F_, L_, F_, I_], 2, newton),
    "gradient_descent_1d": ([L_, F_, F_, F_, I_], 3, descent),
    "linear_regression": ([L_, L_], 0, linreg),
}


def record(name, fields):
    def text(v):
        if isinstance(v, bool):
            return "true" if v else "false"
        if isinstance(v, int):
            return str(v)
        return ftext(v)
    return '{"__corvane_struct":"%s","v":[%s]}' % (name, ",".join(text(v) for v in fields))


def model(module, function, args_text):
    if function not in FUNCS:
        return "unknown"
    kinds, optional, f = FUNCS[function]
    tokens = split_array(args_text)
    lo, hi = len(kinds) - optional, len(kinds)
    if not lo <= len(tokens) <= hi:
        return "arity %d %s" % (len(tokens), " or ".join(str(n) for n in range(lo, hi + 1)))
    try:
        SPENT[0] = 0
        out = f(*(decode_typed(k, t) for k, t in zip(kinds, tokens)))
    except Refused:
        return "generic"
    if function.startswith("eval_poly"):
        return "ok " + ftext(out) if math.isfinite(out) else "nonfinite"
    if any(isinstance(v, float) and not math.isfinite(v) for v in out):
        return "generic"
    if function == "linear_regression":
        return "ok " + record("LinRegResult", out)
    return "ok " + record("OptResult", (float(out[0]), float(out[1]), int(out[2]), bool(out[3])))


# ---------------------------------------------------------------- references

try:
    import numpy as np
    from scipy import optimize as so
except ImportError:
    np = so = None


def references(c, module, function, args_text, expectation, where):
    if so is None or not expectation.startswith("ok {"):
        return
    tokens = [t.strip() for t in split_array(args_text)]
    got = json.loads(expectation[3:])["v"]
    if function == "linear_regression":
        xs, ys = decode_typed(L_, tokens[0]), decode_typed(L_, tokens[1])
        n = min(len(xs), len(ys))
        if n < 2 or len(set(xs[:n])) < 2:
            return
        slope, intercept = np.polyfit(xs[:n], ys[:n], 1)
        r2 = np.corrcoef(xs[:n], ys[:n])[0, 1] ** 2 if len(set(ys[:n])) > 1 else 0.0
        ok = all(abs(g - r) <= 1e-9 * max(1.0, abs(r)) for g, r in zip(got, (slope, intercept, r2)))
        c.true(where + " (numpy.polyfit)", ok, got, [slope, intercept, r2])
        return
    x, converged = got[0], got[3]
    if not converged:
        return
    if function == "root_newton":
        coeffs = decode_typed(L_, tokens[1])
    else:
        coeffs = decode_typed(L_, tokens[0])
    if len(coeffs) < 2:
        return
    p = np.polynomial.Polynomial(coeffs)
    dp = p.deriv()
    if function in ("minimize_scalar_golden", "minimize_brent", "gradient_descent_1d"):
        tol = decode_typed(F_, tokens[3]) if len(tokens) > 3 else 1e-8
        if function == "gradient_descent_1d":
            ref = so.newton(dp, x, fprime=dp.deriv(), tol=1e-14)
            tol = 1e-4
        else:
            a, b = sorted((decode_typed(F_, tokens[1]), decode_typed(F_, tokens[2])))
            if not a < b:
                return
            method = so.golden if function == "minimize_scalar_golden" else so.brent
            ref = method(p, brack=(a, (a + b) / 2, b), tol=1e-10)
        # a smooth minimum is located to about the square root of the value's precision
        ok = abs(x - ref) <= max(1e-6, 10 * tol)
        c.true(where + " (scipy %s)" % function, ok, x, ref)
    else:
        if function == "root_bisection":
            a, b = decode_typed(F_, tokens[1]), decode_typed(F_, tokens[2])
            if pv(coeffs, a) * pv(coeffs, b) > 0:
                return
            ref = so.bisect(p, min(a, b), max(a, b), xtol=1e-14)
        else:
            ref = so.newton(p, decode_typed(F_, tokens[0]), fprime=dp, tol=1e-14)
        tol = decode_typed(F_, tokens[3 if function == "root_bisection" else 2]) if len(tokens) > (
            3 if function == "root_bisection" else 2) else 1e-10
        ok = abs(x - ref) <= max(10 * tol, 1e-9)
        c.true(where + " (scipy %s)" % function, ok, x, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s016", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, ["optimize"], case_file, model, references)
    c.finish()


if __name__ == "__main__":
    main()
