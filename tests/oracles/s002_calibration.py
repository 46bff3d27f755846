#!/usr/bin/python3
"""Module calibration of worker_s002: the isotonic fit and transform, the
Platt fit and transform and the reliability curve, modelled from their
documented rules in Python floats (fused multiply-adds exact through
fractions, the runtime's ln and e^x from simcore).

Independent checks beside the model: every isotonic fit of the case file
equals scikit-learn's IsotonicRegression at the distinct x values, every
transform on strictly increasing knots equals numpy.interp, and every Platt
fit that ran its Newton steps lies at the minimum of the same objective as
found by scipy.optimize (libm's exp and log) to 1e-4.

Run with no arguments: it replays tests/library/s002/calibration.cases. With
--fill <file> it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, fill_cases, replay_cases, split_tokens  # noqa: E402
from simcore import eexp, eln, fma  # noqa: E402

MODULE = "calibration"


def floats(token):
    return decode_typed("L", token)


def scalar(token):
    return decode_typed("F", token)


def integer(token):
    return decode_typed("I", token)


def isotonic_fit(x, y):
    n = min(len(x), len(y))
    pairs = sorted(zip(x[:n], y[:n]), key=lambda p: p[0])  # stable
    xs, pools, i = [], [], 0
    while i < n:
        j, total = i, 0.0
        while j < n and pairs[j][0] == pairs[i][0]:
            total += pairs[j][1]
            j += 1
        xs.append(pairs[i][0])
        pools.append([total / (j - i), float(j - i), 1])
        while len(pools) >= 2 and pools[-2][0] > pools[-1][0]:
            vt, wt, ct = pools.pop()
            vl, wl, cl = pools[-1]
            w = wl + wt
            pools[-1] = [fma(wl, vl, wt * vt) / w, w, cl + ct]
        i = j
    ys = [v for v, _, c in pools for _ in range(c)]
    return xs, ys


def isotonic_transform(xs, ys, queries):
    m = min(len(xs), len(ys))
    out = []
    for q in queries:
        if m == 0:
            out.append(0.0)
        elif q <= xs[0]:
            out.append(ys[0])
        elif q >= xs[m - 1]:
            out.append(ys[m - 1])
        else:
            lo, hi = 0, m - 1
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if q < xs[mid]:
                    hi = mid
                else:
                    lo = mid
            d = xs[hi] - xs[lo]
            out.append(ys[lo] if d <= 0 else fma((q - xs[lo]) / d, ys[hi] - ys[lo], ys[lo]))
    return out


def prob(z, exp=eexp):
    if z >= 0:
        e = exp(-z)
        return e / (1 + e)
    return 1 / (1 + exp(z))


def targets(labels):
    pos = sum(1 for v in labels if v > 0.5)
    neg = len(labels) - pos
    return [(pos + 1) / (pos + 2) if v > 0.5 else 1 / (neg + 2) for v in labels], pos, neg


def objective(s, t, a, b, exp=eexp, ln=eln):
    f = 0.0
    for si, ti in zip(s, t):
        z = si * a + b
        f += fma(ti, z, ln(1 + exp(-z))) if z >= 0 else fma(ti - 1, z, ln(1 + exp(z)))
    return f


def platt_fit(s, labels, cap=100):
    n = min(len(s), len(labels))
    if n == 0:
        return 0.0, 0.0, 0
    s = s[:n]
    t, pos, neg = targets(labels[:n])
    a, b = 0.0, eln((neg + 1.0) / (pos + 1.0))
    f = objective(s, t, a, b)
    steps = 0
    for _ in range(max(cap, 0)):
        h11 = h22 = h21 = g1 = g2 = 0.0
        for si, ti in zip(s, t):
            p = prob(si * a + b)
            q = p * (1 - p)
            d = ti - p
            h11 += si * si * q
            h22 += q
            h21 += si * q
            g1 += si * d
            g2 += d
        h11, h22 = 1e-12 + h11, 1e-12 + h22
        if abs(g1) < 1e-5 and abs(g2) < 1e-5:
            break
        det = h11 * h22 - h21 * h21
        da = -(h22 * g1 - h21 * g2) / det
        db = -(h11 * g2 - h21 * g1) / det
        gd = g1 * da + g2 * db
        step, accepted = 1.0, False
        while step >= 1e-10:
            na, nb = a + step * da, b + step * db
            fn = objective(s, t, na, nb)
            if fn < f + 0.0001 * step * gd:
                a, b, f, accepted = na, nb, fn, True
                break
            step /= 2
        if not accepted:
            break
        steps += 1
    return a, b, steps


def calibration_curve(p, o, k):
    if k < 1:
        raise Refused()  # no bins
    if k > 1 << 40:
        raise Refused()
    sums, counts = [0.0] * k, [0] * k
    for pi, oi in zip(p, o):
        c = min(max(pi, 0.0), 1.0)
        b = min(int(c * k), k - 1)
        counts[b] += 1
        sums[b] += oi
    return [(j + 0.5) / k for j in range(k)], [s / c if c else 0.0 for s, c in zip(sums, counts)], counts


def flist(v):
    for x in v:
        if not math.isfinite(x):
            raise Refused()
    return "[" + ",".join(repr(float(x)) for x in v) + "]"


def ftext(x):
    if not math.isfinite(x):
        raise Refused()
    return repr(float(x))


def record(tag, *fields):
    return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(fields))


ARITY = {"isotonic_fit": (2,), "isotonic_transform": (3,), "platt_fit": (2, 3), "platt_transform": (3,),
         "calibration_curve": (3,)}


def model(module, function, args_text):
    if function not in ARITY:
        return "unknown"
    tokens = split_tokens(args_text)
    if len(tokens) not in ARITY[function]:
        return "arity %d %s" % (len(tokens), " or ".join(str(c) for c in ARITY[function]))
    try:
        if function == "isotonic_fit":
            xs, ys = isotonic_fit(floats(tokens[0]), floats(tokens[1]))
            return "ok " + record("IsotonicFit", flist(xs), flist(ys))
        if function == "isotonic_transform":
            return "ok " + flist(isotonic_transform(*[floats(t) for t in tokens]))
        if function == "platt_fit":
            cap = integer(tokens[2]) if len(tokens) == 3 else 100
            a, b, _ = platt_fit(floats(tokens[0]), floats(tokens[1]), cap)
            return "ok " + record("PlattParams", ftext(a), ftext(b))
        if function == "platt_transform":
            a, b = scalar(tokens[0]), scalar(tokens[1])
            return "ok " + flist([prob(s * a + b) for s in floats(tokens[2])])
        centres, means, counts = calibration_curve(floats(tokens[0]), floats(tokens[1]), integer(tokens[2]))
        return "ok " + record("CalibrationCurve", flist(centres), flist(means),
                              "[" + ",".join(str(c) for c in counts) + "]")
    except Refused:
        return "generic"


def independent(c, module, function, args, expectation, where):
    """Checks against scikit-learn, NumPy and SciPy beside the model."""
    if not expectation.startswith("ok "):
        return
    tokens = split_tokens(args)
    if function == "isotonic_fit":
        from sklearn.isotonic import IsotonicRegression
        x, y = floats(tokens[0]), floats(tokens[1])
        n = min(len(x), len(y))
        if n < 2:
            return
        xs, ys = isotonic_fit(x, y)
        fitted = IsotonicRegression().fit(x[:n], y[:n]).predict(xs)
        c.true(where + " vs sklearn", all(abs(u - v) <= 1e-12 for u, v in zip(fitted, ys)), list(fitted), ys)
    elif function == "isotonic_transform":
        import numpy as np
        xs, ys, qs = [floats(t) for t in tokens]
        m = min(len(xs), len(ys))
        if m < 2 or any(xs[i] >= xs[i + 1] for i in range(m - 1)) or not qs:
            return
        ref = np.interp(qs, xs[:m], ys[:m])
        got = isotonic_transform(xs, ys, qs)
        c.true(where + " vs numpy.interp", all(abs(u - v) <= 1e-12 * max(1.0, abs(v)) for u, v in zip(ref, got)),
               list(ref), got)
    elif function == "platt_fit":
        from scipy.optimize import minimize
        s, labels = floats(tokens[0]), floats(tokens[1])
        cap = integer(tokens[2]) if len(tokens) == 3 else 100
        a, b, steps = platt_fit(s, labels, cap)
        n = min(len(s), len(labels))
        if steps == 0 or cap < 100:
            return
        t, _, _ = targets(labels[:n])

        def f(v):
            return objective(s[:n], t, v[0], v[1], math.exp, math.log)
        best = minimize(f, [0.0, 0.0], method="BFGS", options={"gtol": 1e-10}).x
        ok = abs(best[0] - a) <= 1e-4 * max(1.0, abs(a)) and abs(best[1] - b) <= 1e-4 * max(1.0, abs(b))
        c.true(where + " vs scipy minimum", ok, list(best), [a, b])


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s002", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, [MODULE], case_file, model, independent)
    c.finish()


if __name__ == "__main__":
    main()
