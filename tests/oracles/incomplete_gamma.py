#!/usr/bin/env python3
"""Model of the incomplete gamma functions of module special_functions
(worker_s022): incomplete_gamma_lower, regularized_gamma,
incomplete_gamma_upper and regularized_gamma_upper.

For s > 0 every finite reply is checked against mpmath (mpmath.gammainc at
50 digits): within 1e-13 relative where the true value is at least 1e-300
(the replies carry x^s e^-x past the range of a double and the incomplete
gamma kernel), a value below that range answered 0.0 or a subnormal within
its spacing, one above it answered non-finite. x <= 0 answers 0.0 for the
lower functions, 1.0 for Q and Gamma(s) for Gamma(s, x) at x = 0.

For s <= 0 the two lower functions answer the continuation by the earlier
algorithm, modelled step for step through the engine's ln, e^x and x^y
(simcore): gamma_function's Lanczos sum, the power series of at most 200
terms and, where those terms leave a tail above 1e-10 of the sum with
x >= s + 1, Gamma(s) minus the upper function from its continued fraction
(the Lentz fraction of the stat_tests model); where the Lanczos kernel has no
value for Gamma(s) (its pole marker off a pole), Gamma(s) is the C library's
tgamma. Those replies are compared to the bit.

Run with no arguments: every ok and nonfinite call of these functions in
tests/library/s022/special_functions.cases is replayed. Needs
/usr/bin/python3 with mpmath (scripts/setup.sh).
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
FUNCTIONS = ("incomplete_gamma_lower", "regularized_gamma", "incomplete_gamma_upper", "regularized_gamma_upper")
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
    """The true value for s > 0 and x > 0: below s + 1 the lower function by
    its hypergeometric series, from there the upper one by mpmath.gammainc,
    the other side Gamma(s) minus it with the digits its cancellation needs."""
    S, X = mpmath.mpf(s), mpmath.mpf(x)
    dps = 50
    while True:
        with mpmath.workdps(dps):
            g = mpmath.gamma(S)
            if x < s + 1:
                lo = X**S * mpmath.exp(-X) / S * mpmath.hyp1f1(1, S + 1, X, maxterms=10**7)
                up = g - lo
                side = up
            else:
                up = mpmath.gammainc(S, X)
                lo = g - up
                side = lo
            if side > 0 and mpmath.log10(g / side) + 40 <= dps:
                break
            dps = dps + 100
    with mpmath.workdps(dps):
        return +{"incomplete_gamma_lower": lo, "regularized_gamma": lo / g,
                 "incomplete_gamma_upper": up, "regularized_gamma_upper": up / g}[function]


def rel(a, b):
    return float(abs(mpmath.mpf(a) - b) / abs(b)) if b != 0 else abs(a)


def agrees(got, ref):
    """A reply (None: non-finite) against the true value, s > 0."""
    if ref > 1.7976931348623157e308:
        return got is None
    if got is None:
        return False
    if ref < 1e-300:
        return abs(got - ref) <= 5e-324 + 1e-13 * ref
    return rel(got, ref) <= 1e-13


def positive_reply(function, s, x):
    """The reply where it does not depend on mpmath: x <= 0."""
    if function == "regularized_gamma_upper":
        return 1.0
    if function == "incomplete_gamma_upper":
        return float(mpmath.gamma(s)) if x == 0 else None
    return 0.0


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
            if s > 0:
                got = float(expectation.split(" ")[1]) if expectation.startswith("ok ") else None
                if x <= 0:
                    c.true(where, got == positive_reply(function, s, x), got, positive_reply(function, s, x))
                    continue
                ref = reference(function, s, x)
                c.true(where + " vs mpmath", agrees(got, ref), got, mpmath.nstr(ref, 17))
                continue
            c.true(where + " is one of the lower functions", function in FUNCTIONS[:2], function, FUNCTIONS[:2])
            value, _upper = model(function, s, x)
            derived = "ok " + ftext(value) if math.isfinite(value) else "nonfinite"
            c.true(where, derived == expectation, derived, expectation)
    c.finish()


if __name__ == "__main__":
    main()
