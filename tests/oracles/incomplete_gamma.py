#!/usr/bin/env python3
"""Model of incomplete_gamma_lower and regularized_gamma of module
special_functions (worker_s022), step for step through the engine's ln, e^x
and x^y (simcore): gamma_function's Lanczos sum, the power series of at most
200 terms and, where those terms leave a tail above 1e-10 of the sum with
x >= s + 1, Gamma(s) minus the upper function from its continued fraction
(the Lentz fraction of the stat_tests model).

Run with no arguments: every ok and nonfinite call of these two functions in
tests/library/s022/special_functions.cases is replayed and its reply
compared to the bit. Each finite value is also checked against mpmath: where
the continued fraction answers, P(s, x) within 1e-12 and gamma(s, x) within
1e-12 of the model's Gamma(s) times mpmath's P (Gamma(s) itself carries the
runtime's rounding, checked within 1e-7); where the series answers, within
the runtime's rounding, which grows with s. Needs /usr/bin/python3 with
mpmath (scripts/setup.sh).
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import mpmath  # noqa: E402

from checks import Checker, TESTS_DIR, div, read_cases  # noqa: E402
from simcore import eexp, eln, epow, ftext  # noqa: E402
from stat_tests import LANCZOS, gamma_upper_fraction  # noqa: E402

CASE_FILE = "library/s022/special_functions.cases"
FUNCTIONS = ("incomplete_gamma_lower", "regularized_gamma")
mpmath.mp.dps = 50


def gamma_function(x):
    if x < 0.5:
        s = math.sin(math.pi * x)
        if (x <= 0 and math.floor(x) == x) or abs(s) < 1e-15:
            return 1e308
        return div(math.pi, s * gamma_function(1 - x))
    xm1 = x - 1
    t = (xm1 + 7) + 0.5
    a = LANCZOS[0]
    for i in range(1, 9):
        a = a + LANCZOS[i] / (xm1 + i)
    return ((epow(t, xm1 + 0.5) * 2.5066282746310002) * eexp(-t)) * a


def lower(s, x):
    """(gamma(s, x), whether the continued fraction answered)."""
    if x <= 0:
        return 0.0, False
    term = div(1.0, s)
    total = term
    settled = False
    for n in range(1, 200):
        term = term * div(x, s + n)
        total = total + term
        if abs(term) < 1e-15 * abs(total):
            settled = True
            break
    singular = not math.isfinite(div(1.0, s)) or (s < 0 and math.floor(s) == s)
    if not settled and x >= s + 1 and not singular:
        # after the 200th term the rest is at most |term| r / (1 - r) once r < 1
        r = div(x, s + 200.0)
        bounded = 0 <= r < 1 and math.isfinite(total)
        if not (bounded and abs(term) * r <= 1e-10 * ((1 - r) * abs(total))):
            g = gamma_function(s)
            if not math.isfinite(g):
                return g, True
            return g - eexp(s * eln(x) - x) * gamma_upper_fraction(s, x), True
    return eexp(s * eln(x) - x) * total, False


def model(function, s, x):
    value, upper = lower(s, x)
    if function == "regularized_gamma":
        value = 0.0 if x <= 0 else div(value, gamma_function(s))
    return value, upper


def reference(function, s, x):
    return mpmath.gammainc(s, 0, x, regularized=(function == "regularized_gamma"))


def rel(a, b):
    return float(abs(mpmath.mpf(a) - b) / abs(b)) if b != 0 else abs(a)


def main():
    c = Checker()
    path = os.path.join(TESTS_DIR, CASE_FILE)
    for suite, calls in read_cases(path, "special_functions"):
        for no, _module, function, args, expectation in calls:
            if function not in FUNCTIONS or expectation.split(" ")[0] not in ("ok", "nonfinite"):
                continue
            values = json.loads(args)
            if len(values) != 2 or not all(math.isfinite(v) for v in values):
                continue
            s, x = float(values[0]), float(values[1])
            where = "%s:%d %s %s" % (CASE_FILE, no, function, args)
            value, upper = model(function, s, x)
            derived = "ok " + ftext(value) if math.isfinite(value) else "nonfinite"
            c.true(where, derived == expectation, derived, expectation)
            if suite.startswith("incomplete gamma: the series"):
                c.true(where + " by the series", not upper, "fraction" if upper else "series", "series")
            # past 142.2 the quotient is over Gamma(s) = +inf, not the true value
            if not math.isfinite(value) or x <= 0 or not math.isfinite(gamma_function(s)):
                continue
            ref = reference(function, s, x)
            if upper and function == "regularized_gamma":
                c.true(where + " vs mpmath P", rel(value, ref) <= 1e-12, value, mpmath.nstr(ref, 17))
            elif upper:
                p = mpmath.gammainc(s, 0, x, regularized=True)
                c.true(where + " vs Gamma(s) mpmath P", rel(value, gamma_function(s) * p) <= 1e-12, value,
                       mpmath.nstr(gamma_function(s) * p, 17))
                c.true(where + " vs mpmath", rel(value, ref) <= 1e-7, value, mpmath.nstr(ref, 17))
            else:
                # ln is good to ~1.2e-9 absolute, and s ln x and ln Gamma(s) scale it by s
                tol = 1e-8 + 3e-9 * abs(s)
                c.true(where + " vs mpmath", rel(value, ref) <= tol, value, mpmath.nstr(ref, 17))
    c.finish()


if __name__ == "__main__":
    main()
