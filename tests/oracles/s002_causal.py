#!/usr/bin/python3
"""The classic causal module of worker_s002, modelled from its documented
formulas with Python floats: fused multiply-adds exactly through fractions,
the runtime's e^x from simcore, square roots from math; cohens_d's pooled
variance is also checked against statistics.variance and statistics.mean.

Run with no arguments: it replays tests/library/s002/causal.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, replay_cases, split_tokens  # noqa: E402
from simcore import eexp, fma, trunc64  # noqa: E402

F, I, FL, IL, O = "F", "I", "FL", "IL", "O"


def mean(v):
    if not v:
        return 0.0  # the helpers' own reading; the differences of means refuse it
    s = 0.0
    for x in v:
        s += x
    return div(s, float(len(v)))


def variance(v):
    if len(v) < 2:
        return 0.0
    m = mean(v)
    s = 0.0
    for x in v:
        s = fma(x - m, x - m, s)
    return div(s, float(len(v) - 1))


def covariance(a, b):
    if len(a) < 2 or len(b) < 2:
        return 0.0
    ma, mb = mean(a), mean(b)
    m = min(len(a), len(b))
    s = 0.0
    for i in range(m):
        s = fma(a[i] - ma, b[i] - mb, s)
    return div(s, float(m - 1))


def propensity_score(x, _t):
    if not x:
        return []
    m = mean(x)
    v = variance(x)
    sd = math.sqrt(v) if v >= 0 else math.nan
    if sd < 1e-15:
        sd = 1.0
    out = []
    for xi in x:
        d = -div(xi - m, sd)
        d = 709.437 if d != d else min(max(d, -709.436139303), 709.437)
        q = div(1.0, 1.0 + eexp(d))
        out.append(0.01 if q < 0.01 else min(q, 0.99))
    return out


def ipw_estimate(y, t, p):
    n = len(y)
    if len(t) != n or len(p) != n:
        raise Refused()  # lists read in step
    if n == 0:
        return 0.0
    s = 0.0
    for yi, ti, pi in zip(y, t, p):
        e = pi
        if e < 0.01:
            e = 0.01
        if e > 0.99:
            e = 0.99
        s = s + div(yi, e) if ti == 1 else s - div(yi, 1.0 - e)
    return div(s, float(n))


def regression_discontinuity(r, y, c):
    if len(r) != len(y):
        raise Refused()
    above = [yi for ri, yi in zip(r, y) if ri >= c]
    below = [yi for ri, yi in zip(r, y) if not ri >= c]
    if not above or not below:
        raise Refused()  # no mean on one side
    sa = sb = 0.0
    for v in above:
        sa += v
    for v in below:
        sb += v
    return div(sa, float(len(above))) - div(sb, float(len(below)))


def iv_estimate(z, x, y):
    if min(len(z), len(x), len(y)) < 2:
        raise Refused()
    den = covariance(z, x)
    if den == 0:
        raise Refused()  # an instrument uncorrelated with x identifies nothing
    return div(covariance(z, y), den)


def stratified_ate(y, t, s, k):
    n = len(y)
    if len(t) != n or len(s) != n or k < 1:
        raise Refused()
    if n == 0:
        return 0.0
    out = 0.0
    for label in sorted(set(v for v in s if 0 <= v < k)):
        st = sc = 0.0
        nt = nc = 0
        for yi, ti, si in zip(y, t, s):
            if si != label:
                continue
            if ti == 1:
                st += yi
                nt += 1
            else:
                sc += yi
                nc += 1
        if nt and nc:
            out += div(div(st, float(nt)) - div(sc, float(nc)), 1.0) * float(nt + nc) / n
    return out


def cohens_d(a, b):
    if len(a) < 2 or len(b) < 2:
        raise Refused()  # no sample deviation
    na, nb = float(len(a)), float(len(b))
    num = fma(na - 1.0, variance(a), (nb - 1.0) * variance(b))
    pooled = math.sqrt(div(num, na + nb - 2.0)) if num >= 0 else math.nan
    return div(mean(a) - mean(b), pooled)


def needed(delta, sigma, alpha=None, power=None):
    if delta == 0:
        raise Refused()  # no finite sample detects a zero effect
    if alpha is None:
        q = div(sigma * 15.702408 * sigma, delta * delta)
    else:
        if power is None:
            z = 3.418 if alpha <= 0.01 else 2.802 if alpha <= 0.05 else 2.487
        else:
            za = 2.576 if alpha <= 0.01 else 1.96 if alpha <= 0.05 else 1.645
            zb = 1.645 if power >= 0.95 else 1.282 if power >= 0.9 else 0.842 if power >= 0.8 else 0.524
            z = za + zb
        q = div(sigma * (sigma * (z * (z + z))), delta * delta)
    if not math.isfinite(q) or abs(q) >= 2.0 ** 63:
        raise Refused()
    return max(2, trunc64(q) + 1)


def mean_of_units(v):
    if not v:
        raise Refused()  # a group with no unit has no mean to compare
    return mean(v)


def difference_of_means(a, b):
    return mean_of_units(a) - mean_of_units(b)


def diff_in_diff(a, b, c, d):
    ma, mb, mc, md = (mean_of_units(v) for v in (a, b, c, d))
    return (mb - ma) - (md - mc)


TABLE = {
    "ate": ([2], [FL, FL], F, difference_of_means),
    "att": ([2], [FL, FL], F, difference_of_means),
    "propensity_score": ([2], [FL, IL], FL, propensity_score),
    "ipw_estimate": ([3], [FL, IL, FL], F, ipw_estimate),
    "diff_in_diff": ([4], [FL] * 4, F, diff_in_diff),
    "regression_discontinuity": ([3], [FL, FL, F], F, regression_discontinuity),
    "iv_estimate": ([3], [FL] * 3, F, iv_estimate),
    "stratified_ate": ([4], [FL, IL, IL, I], F, stratified_ate),
    "cohens_d": ([2], [FL, FL], F, cohens_d),
    "needed_sample_size_ate": ([2, 3, 4], [F, F, O, O], I, needed),
}


def decode(kind, token):
    """An argument read strictly as its type; an optional one sent as null
    is absent (None)."""
    if kind == O:
        return None if token.strip() == "null" else decode_typed("F", token)
    return decode_typed({F: "F", I: "I", FL: "L", IL: "N"}[kind], token)


def model(module, function, args_text):
    if function not in TABLE:
        return "unknown"
    counts, kinds, result, f = TABLE[function]
    tokens = split_tokens(args_text)
    if len(tokens) not in counts:
        return "arity %d %s" % (len(tokens), " or ".join(str(c) for c in counts))
    try:
        values = [decode(k, t) for k, t in zip(kinds, tokens)]
        out = f(*values)
    except Refused:
        return "generic"
    if result == I:
        return "ok %d" % out
    if result == FL:
        if not all(math.isfinite(v) for v in out):
            return "generic"
        return "ok [" + ",".join(repr(float(v)) for v in out) + "]"
    out = float(out)
    return "ok " + repr(out) if math.isfinite(out) else "nonfinite"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s002", module + ".cases")


def independent(c):
    """cohens_d's pooled standard deviation and the means against statistics."""
    for a, b in (([1.0, 2.0, 3.0], [4.0, 5.0, 6.0]), ([0.5, 2.25, 9.0, -1.0], [3.0, 3.5, 10.0])):
        na, nb = len(a), len(b)
        pooled = math.sqrt(((na - 1) * statistics.variance(a) + (nb - 1) * statistics.variance(b)) / (na + nb - 2))
        ref = (statistics.mean(a) - statistics.mean(b)) / pooled
        got = cohens_d(a, b)
        c.true("cohens_d %r %r vs statistics" % (a, b), abs(got - ref) <= 1e-12 * max(1.0, abs(ref)), got, ref)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    independent(c)
    replay_cases(c, ["causal"], case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
