#!/usr/bin/python3
"""polynomial and probability of worker_s018 against independent references:
numpy.polynomial.polynomial and np.convolve for the polynomials, scipy.stats
(binom.pmf, poisson.pmf, entropy with base 2), scipy.special.rel_entr, math.comb and math.perm for
probability; and propensity_scores of propensity modelled step for step.

Run with no arguments: it replays tests/library/s018/polynomial.cases and
probability.cases and checks every "ok" expectation of a modelled function
against the reference, to 1e-9 relative (the runtime's exp and ln are within
about 3e-10 of the true functions) or exactly where the reference is exact.
"""
import json
import math
import os
import sys

import numpy as np
import numpy.polynomial.polynomial as P
from scipy import special, stats

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, read_cases, typed_arguments  # noqa: E402
from simcore import eexp, fma  # noqa: E402

CASES = os.path.join(TESTS_DIR, "library", "s018")


def close(a, b, tol=1e-9):
    a = np.atleast_1d(np.asarray(a, dtype=float))
    b = np.atleast_1d(np.asarray(b, dtype=float))
    return a.shape == b.shape and bool(np.all(np.abs(a - b) <= tol * np.maximum(1.0, np.abs(b))))


# Each modelled function's parameters as checks.decode_typed kinds: the
# arguments are read as the library reads them.
KINDS = {
    "poly_eval": "LF", "poly_add": "LL", "poly_multiply": "LL", "poly_derivative": "L", "poly_integral": "LF",
    "quadratic_roots": "FFF", "poly_scale": "LF", "poly_compose": "LL", "poly_from_roots": "L",
    "factorial": "I", "combinations": "II", "permutations": "II", "binomial_pmf": "IIF", "poisson_pmf": "IF",
    "entropy": "L", "kl_divergence": "LL", "mutual_information": "M", "propensity_scores": "MN",
}


def polynomial(function, a):
    if function == "poly_eval":
        return P.polyval(a[1], a[0]) if a[0] else 0.0
    if function == "poly_add":
        return P.polyadd(a[0], a[1]) if a[0] or a[1] else []
    if function == "poly_multiply":
        return np.convolve(a[0], a[1]) if a[0] and a[1] else []
    if function == "poly_derivative":
        return P.polyder(a[0]) if len(a[0]) >= 2 else [0.0]
    if function == "poly_integral":
        return P.polyint(a[0], k=a[1] if len(a) > 1 else 0.0) if a[0] else [a[1] if len(a) > 1 else 0.0]
    if function == "poly_scale":
        return np.multiply(a[0], a[1])
    if function == "poly_compose":
        p, q = a
        if not p:
            return []
        if not q:
            return [p[0]]
        r = np.array([0.0])
        for c in reversed(p):  # numpy's Horner on polynomials
            r = P.polyadd(P.polymul(r, q), [c])
        return r[: (len(p) - 1) * (len(q) - 1) + 1]
    if function == "poly_from_roots":
        return P.polyfromroots(a[0])
    if function == "quadratic_roots":
        aa, b, c = a
        if aa == 0:
            return [-c / b] if b else []
        r = np.roots([aa, b, c])
        r = [] if np.iscomplexobj(r) and np.any(np.abs(r.imag) > 0) else sorted(r.real, reverse=aa < 0)
        return r
    return None


def probability(function, a):
    if function == "combinations":
        n, k = a
        return float(math.comb(n, k)) if 0 <= k <= n else 0.0
    if function == "permutations":
        n, k = a
        return float(math.perm(n, k)) if 0 <= k <= n else 0.0
    if function == "factorial":
        return float(math.factorial(max(a[0], 0)))
    if function == "binomial_pmf":
        return stats.binom.pmf(a[0], a[1], a[2])
    if function == "poisson_pmf":
        return stats.poisson.pmf(a[0], a[1])
    if function == "entropy":
        return stats.entropy(a[0], base=2) if a[0] else 0.0
    if function == "kl_divergence":
        p, q = a
        n = min(len(p), len(q))
        # Unnormalised, as the lists are given; terms with p <= 1e-15 are skipped.
        if n and all(y > 0 for x, y in zip(p[:n], q[:n]) if x > 1e-15):
            return float(sum(special.rel_entr(x, y) for x, y in zip(p[:n], q[:n]) if x > 1e-15)) / math.log(2)
        return None
    if function == "mutual_information":
        j = a[0]
        if not j or not j[0] or any(len(r) != len(j[0]) for r in j):
            return None
        t = np.array(j)
        return stats.entropy(t.sum(1), base=2) + stats.entropy(t.sum(0), base=2) - stats.entropy(t.ravel(), base=2)
    return None


def propensity_scores(x, t):
    """The documented one-pass score, step for step in Python floats with the
    runtime's e^x (simcore) and exact fused multiply-adds."""
    n = len(x)
    if n == 0:
        return []
    d = len(x[0])
    if len(t) < n or any(len(r) < d for r in x):
        return None  # refused: labels shorter than the rows, or a row narrower than row 0
    mean, sd = [], []
    for j in range(d):
        s = 0.0
        for i in range(n):
            s += x[i][j]
        m = s / n
        q = 0.0
        for i in range(n):
            q = fma(x[i][j] - m, x[i][j] - m, q)
        v = math.sqrt(q / n)
        mean.append(m)
        sd.append(1.0 if v < 1e-12 else v)
    pbar = sum(float(v) for v in t[:n]) / n
    beta = []
    for j in range(d):
        s = 0.0
        for i in range(n):
            s = fma(x[i][j] - mean[j], float(t[i]) - pbar, s)
        beta.append(s / n / (sd[j] * sd[j]))
    out = []
    for i in range(n):
        z = 0.0
        for j in range(d):
            z += beta[j] * (x[i][j] - mean[j]) / sd[j]
        s = 1.0 if z > 500 else 0.0 if z < -500 else 1 / (1 + eexp(-z))
        out.append(min(max(s, 1e-6), 0.999999))
    return out


def main():
    c = Checker()
    for module, model in (("polynomial", polynomial), ("probability", probability)):
        for suite, calls in read_cases(os.path.join(CASES, module + ".cases"), module):
            for no, mod, function, args, expectation in calls:
                if not expectation.startswith("ok "):
                    continue
                if function not in KINDS:
                    continue
                where = "%s:%d %s %s" % (module, no, function, args)
                try:
                    a = typed_arguments(KINDS[function], args)
                except Refused:
                    c.true(where, False, "generic", expectation)
                    continue
                want = model(function, a)
                if want is None:
                    continue
                got = json.loads(expectation[3:])
                c.true(where, close(got, want), got, want)
    for suite, calls in read_cases(os.path.join(CASES, "propensity.cases"), "propensity"):
        for no, mod, function, args, expectation in calls:
            if function != "propensity_scores" or not expectation.startswith(("ok ", "generic")):
                continue
            try:
                want = propensity_scores(*typed_arguments(KINDS[function], args))
            except Refused:
                want = None
            got = json.loads(expectation[3:]) if expectation.startswith("ok ") else None
            c.true("propensity:%d %s %s" % (no, function, args), got == want, got, want)
    c.finish()


if __name__ == "__main__":
    main()
