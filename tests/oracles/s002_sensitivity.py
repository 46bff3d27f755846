"""Model of causal_inference.sensitivity of worker_s002 (E-values, robustness
value, omitted-variable bias, sensitivity curve, Rosenbaum sign-test bounds
and the gamma search), written from the rules in Python floats with the C
library's sqrt and pow as Python's math calls them. The Rosenbaum tail is
anchored on scipy.stats.binom.sf and the E-value, robustness value and bias
on their published closed forms evaluated with numpy; then every row of the
case file is replayed through the model, its arguments read as the library
reads them."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, replay_cases, split_tokens  # noqa: E402
from simcore import fma  # noqa: E402
from checks import wire_text as text  # noqa: E402

CASES = os.path.join(TESTS_DIR, "library", "s002", "causal_inference.sensitivity.cases")


def rec(tag, fields):
    return 'ok {"__corvane_struct":"%s","v":%s}' % (tag, text(fields))


fin = math.isfinite


def e_of(h):
    return 1.0 if h <= 1 else h + math.sqrt(h * (h - 1.0))


EFAIL = lambda s: [s, False, -1.0, -1.0, False, False, -1.0, False]  # noqa: E731


def e_value_ratio(rr):
    if rr <= 0:
        return EFAIL(359)
    h = 1.0 / rr if rr < 1 else rr
    e = e_of(h)
    if not fin(h) or not fin(e):
        return EFAIL(343)
    return [340, True, e, h, rr < 1, False, -1.0, False]


def e_value_bound(rr, bound):
    if not rr > 0 or not fin(rr):
        return EFAIL(359)
    h = 1.0 / rr if rr < 1 else rr
    if not fin(h):
        return EFAIL(343)
    e = e_of(h)
    if not fin(e):
        return EFAIL(343)
    if not bound > 0 or not fin(bound):
        return EFAIL(359)
    crosses = bound <= 1 if rr >= 1 else bound >= 1
    if rr >= 1:
        if bound > rr:
            return EFAIL(359)
        f = e_of(bound)
    else:
        if bound < rr:
            return EFAIL(359)
        f = 1.0 if bound >= 1 else e_of(1.0 / bound)
    return [340, True, e, h, rr < 1, True, f, crosses]


def robustness_value(t, dof, q):
    fail = lambda s: [s, False, -1.0, -1.0, -1.0, False, 0.0, 0.0]  # noqa: E731
    if dof <= 0:
        return fail(354)
    if not q > 0 or q > 1:
        return fail(359)
    f = abs(t) * q / math.sqrt(dof)
    f2 = f * f
    rv = max((math.sqrt(fma(f2, f2, 4.0 * f2)) - f2) / 2.0, 0.0)
    t2 = t * t
    den = dof + t2
    pr, ok = -1.0, False
    if den > 0 and fin(den) and fin(t2 / den):
        pr, ok = t2 / den, True
    return [340, True, rv, f, pr, ok, abs(t), q]


def adjusted(est, bias):
    s = abs(est) - bias
    return s if est >= 0 else -s


def ovb(est, se, dof, dz, yz):
    fail = lambda s: [s, False, -1.0, 0.0, -1.0, 0.0, False, False, 0.0]  # noqa: E731
    if se < 0:
        return fail(359)
    if dof < 2:
        return fail(354)
    if dz < 0 or dz >= 1 or yz < 0 or yz > 1:
        return fail(359)
    bias = se * math.sqrt(dof) * math.sqrt(dz * yz / (1.0 - dz))
    adj = adjusted(est, bias)
    se_adj = se * math.sqrt(dof / (dof - 1.0)) * math.sqrt((1.0 - yz) / (1.0 - dz))
    at, ok = 0.0, False
    if se_adj > 0:
        at, ok = adj / se_adj, True
    return [340, True, bias, adj, se_adj, at, ok, abs(est) - bias < 0, est]


def curve(est, se, dof, grid):
    fail = lambda s: [s, False, [], [], [], [], 0, 0, False, -1.0]  # noqa: E731
    if se < 0:
        return fail(359)
    if not grid or dof < 2:
        return fail(354)
    if not all(fin(r) for r in grid):
        return fail(343)
    s = math.sqrt(dof) * se
    adj, bias, valid, bad, flip = [], [], [], 0, None
    for r in grid:
        if 0 <= r < 1:
            m = math.sqrt(r * r / (1.0 - r)) * s
            a = adjusted(est, m)
            bias.append(m)
            adj.append(a)
            valid.append(True)
            if abs(est) - m < 0 and (flip is None or r < flip):
                flip = r
        else:
            bias.append(0.0)
            adj.append(0.0)
            valid.append(False)
            bad += 1
    ok = bad < len(grid)
    return [340 if ok else 359, ok, [float(r) for r in grid], adj, bias, valid, len(grid), bad, flip is not None,
            -1.0 if flip is None else flip]


RFAIL = lambda s: [s, False, -1.0, -1.0, -1.0, 0, 0, False, -1.0, 0]  # noqa: E731


def sign_bound(n, k, g):
    if n <= 0:
        return RFAIL(354)
    if n > 1000:
        return RFAIL(357)
    if k < 0 or k > n:
        return RFAIL(341)
    if not g >= 1:
        return RFAIL(359)
    p = g / (g + 1.0)
    if p >= 1 or p <= 0:
        return RFAIL(359)
    if k == 0:
        total = 1.0
    else:
        total = 0.0
        for j in range(k, n + 1):
            c = 1.0
            for i in range(1, min(j, n - j) + 1):
                c *= (n - i + 1.0) / i
            total += c * math.pow(p, j) * math.pow(1.0 - p, n - j)
    if not (total >= 0 and fin(total) and total <= 1.0000000001):
        return RFAIL(343)
    return [340, True, min(1.0, total), p, g, n, k, False, -1.0, 0]


def gamma_needed(n, k, alpha, gmax, tol):
    if not 0 < alpha < 1 or not gmax > 1 or not tol > 0:
        return RFAIL(359)
    b1 = sign_bound(n, k, 1.0)
    if not b1[1]:
        return b1
    if b1[2] >= alpha:
        return b1[:7] + [True, 1.0, 0]
    b2 = sign_bound(n, k, gmax)
    if not b2[1]:
        return b2
    if b2[2] < alpha:
        return b1
    lo, hi, it = 1.0, gmax, 0
    for it in range(1, 201):
        if hi - lo <= fma(abs(lo) + abs(hi), 2.0 ** -42, max(tol, 0.0)):
            break
        mid = (lo + hi) * 0.5
        if mid <= lo or mid >= hi:
            break
        b = sign_bound(n, k, mid)
        if not b[1]:
            return b
        if b[2] >= alpha:
            hi = mid
        else:
            lo = mid
    return b1[:7] + [True, hi, it]


FUNCS = {
    "e_value_ratio": ("EValue", e_value_ratio),
    "e_value_bound": ("EValue", e_value_bound),
    "robustness_value": ("RobustnessValue", robustness_value),
    "omitted_variable_bias": ("OvbResult", ovb),
    "sensitivity_curve": ("SensitivityCurve", curve),
    "rosenbaum_sign_bound": ("RosenbaumBound", sign_bound),
    "rosenbaum_gamma_needed": ("RosenbaumBound", gamma_needed),
}
# argument kinds as checks.decode_typed reads them
KINDS = {"e_value_ratio": "F", "e_value_bound": "FF", "robustness_value": "FIF", "omitted_variable_bias": "FFIFF",
         "sensitivity_curve": "FFIL", "rosenbaum_sign_bound": "IIF", "rosenbaum_gamma_needed": "IIFFF"}


def model(module, function, args):
    if function not in FUNCS:
        return "unknown"
    toks = split_tokens(args)
    kinds = KINDS[function]
    if len(toks) != len(kinds):
        return "arity %d %d" % (len(toks), len(kinds))
    try:
        vals = [decode_typed(k, t) for k, t in zip(kinds, toks)]
    except Refused:
        return "generic"
    tag, f = FUNCS[function]
    return rec(tag, f(*vals))


def anchors(c):
    from scipy.stats import binom
    import numpy as np
    for n, k, g in [(10, 8, 1.0), (10, 8, 2.0), (50, 31, 1.7), (1000, 540, 1.2), (999, 1, 3.0)]:
        p = g / (1 + g)
        want = float(binom.sf(k - 1, n, p))
        got = sign_bound(n, k, g)[2]
        c.true("binom.sf(%d-1, %d, %r)" % (k, n, p), abs(got - want) <= 1e-9 * max(abs(want), 1e-300), got, want)
    # The gamma found makes the bound reach alpha: the tail at gamma_needed is
    # at least alpha and just below it is under alpha.
    r = gamma_needed(10, 9, 0.05, 10.0, 1e-6)
    g = r[8]
    at = float(binom.sf(8, 10, g / (1 + g)))
    below = float(binom.sf(8, 10, (g - 2e-6) / (1 + g - 2e-6)))
    c.true("gamma_needed(10, 9) brackets alpha", at >= 0.05 > below, (below, at), 0.05)
    # E-value: RR + sqrt(RR (RR - 1)); robustness value and bias in numpy.
    for rr in [2.0, 0.5, 3.7, 1.0]:
        h = max(rr, 1 / rr)
        want = h + np.sqrt(h * (h - 1))
        c.true("E-value %r" % rr, abs(e_value_ratio(rr)[2] - want) <= 1e-12 * want, e_value_ratio(rr)[2], want)
    f = 2.0 * 1.0 / np.sqrt(100)
    want = 0.5 * (np.sqrt(f ** 4 + 4 * f ** 2) - f ** 2)
    got = robustness_value(2.0, 100, 1.0)[2]
    c.true("robustness value (2, 100, 1)", abs(got - want) <= 1e-12, got, want)
    want = 0.2 * np.sqrt(100) * np.sqrt(0.1 * 0.1 / 0.9)
    got = ovb(1.0, 0.2, 100, 0.1, 0.1)[2]
    c.true("bias (1, 0.2, 100, 0.1, 0.1)", abs(got - want) <= 1e-12, got, want)


def main():
    c = Checker()
    anchors(c)
    replay_cases(c, ["causal_inference.sensitivity"], lambda m: CASES, model)
    c.finish()


if __name__ == "__main__":
    main()
