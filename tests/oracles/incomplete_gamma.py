#!/usr/bin/env python3
"""Model of incomplete_gamma_lower and regularized_gamma of module
special_functions (worker_s022), step for step through the engine's ln, e^x
and x^y (simcore): gamma_function's Lanczos sum, the power series of at most
200 terms and, where those terms leave a tail above 1e-10 of the sum with
x >= s + 1, Gamma(s) minus the upper function from its continued fraction
(the Lentz fraction of the stat_tests model). Where the Lanczos kernel has
no value for Gamma(s) (its pole marker off a pole, or past its range near
142.2), Gamma(s) is the C library's tgamma, as the module takes it; for
s > 0 regularized_gamma answers a quotient outside [0, 1] as the bound, and
past the Lanczos range its P comes from the C library's incomplete gamma
kernel, whose value is checked against mpmath (within 1e-13) instead of to
the bit.

Run with no arguments: every ok and nonfinite call of these two functions in
tests/library/s022/special_functions.cases is replayed and its reply
compared to the bit. Each finite value is also checked against mpmath: where
the continued fraction answers, P(s, x) within 1e-12 and gamma(s, x) within
1e-12 of the model's Gamma(s) times mpmath's P (Gamma(s) itself carries the
runtime's rounding, checked within 1e-7); where the series answers, within
the runtime's rounding, which grows with s. Needs /usr/bin/python3 with
mpmath (scripts/setup.sh).
"""
import ctypes
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import mpmath  # noqa: E402

from checks import Checker, Refused, TESTS_DIR, div, read_cases, split_tokens, typed_arguments  # noqa: E402
from simcore import eexp, eln, epow, ftext  # noqa: E402
from stat_tests import LANCZOS, gamma_upper_fraction  # noqa: E402

CASE_FILE = "library/s022/special_functions.cases"
FUNCTIONS = ("incomplete_gamma_lower", "regularized_gamma")
mpmath.mp.dps = 50


_libm = ctypes.CDLL("libm.so.6")
_libm.tgamma.restype = ctypes.c_double
_libm.tgamma.argtypes = [ctypes.c_double]


def is_pole(x):
    return x <= 0 and math.floor(x) == x


def gamma_value(x):
    """The module's Gamma(s): the kernel, else tgamma off the poles."""
    g = gamma_function(x)
    if (math.isfinite(g) and g != 0 and not (x < 0.5 and g == 1e308)) or is_pole(x):
        return g
    try:
        return _libm.tgamma(x)
    except OverflowError:
        return math.inf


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
            g = gamma_value(s)
            if not math.isfinite(g):
                return g, True
            return g - eexp(s * eln(x) - x) * gamma_upper_fraction(s, x), True
    return eexp(s * eln(x) - x) * total, False


def kernel_p(s, x):
    """regularized_gamma past the Lanczos range: None (no bit model)."""
    return x > 0 and s > 0 and not math.isfinite(gamma_function(s))


def model(function, s, x):
    value, upper = lower(s, x)
    if function == "regularized_gamma":
        value = 0.0 if x <= 0 else div(value, gamma_value(s))
        if s > 0 and value > 1:
            value = 1.0
        if s > 0 and value < 0:
            value = 0.0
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
            where = "%s:%d %s %s" % (CASE_FILE, no, function, args)
            if len(split_tokens(args)) != 2:
                continue
            try:
                s, x = typed_arguments("FF", args)
            except Refused:  # the binder refuses it: no result row
                c.true(where, False, "generic", expectation)
                continue
            if function == "regularized_gamma" and kernel_p(s, x):
                ref = float(reference(function, s, x))
                got = float(expectation.split(" ")[1]) if expectation.startswith("ok ") else math.nan
                c.true(where + " vs mpmath P", abs(got - ref) <= 1e-13 * ref or (ref < 1e-300 and got == 0.0),
                       got, ref)
                continue
            value, upper = model(function, s, x)
            derived = "ok " + ftext(value) if math.isfinite(value) else "nonfinite"
            c.true(where, derived == expectation, derived, expectation)
            if suite.startswith("incomplete gamma: the series"):
                c.true(where + " by the series", not upper, "fraction" if upper else "series", "series")
            if not math.isfinite(value) or x <= 0:
                continue
            ref = reference(function, s, x)
            if upper and function == "regularized_gamma":
                c.true(where + " vs mpmath P", rel(value, ref) <= 1e-12, value, mpmath.nstr(ref, 17))
            elif upper:
                p = mpmath.gammainc(s, 0, x, regularized=True)
                c.true(where + " vs Gamma(s) mpmath P", rel(value, gamma_value(s) * p) <= 1e-12, value,
                       mpmath.nstr(gamma_value(s) * p, 17))
                c.true(where + " vs mpmath", rel(value, ref) <= 1e-7, value, mpmath.nstr(ref, 17))
            else:
                # ln is good to ~1.2e-9 absolute, and s ln x and ln Gamma(s) scale it by s
                tol = 1e-8 + 3e-9 * abs(s)
                c.true(where + " vs mpmath", rel(value, ref) <= tol, value, mpmath.nstr(ref, 17))
    c.finish()


if __name__ == "__main__":
    main()
