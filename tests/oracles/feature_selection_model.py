#!/usr/bin/env python3
"""Module feature_selection of worker_s008, modelled from its rules with
every fused step exact through fractions and logarithms through simcore's
engine ln.

Run with no arguments: it replays tests/library/s008/feature_selection.cases
and checks every ok, generic, arity and unknown expectation. Where the
machine has scikit-learn it also checks, on the same inputs, the variances
and kept features against VarianceThreshold, the F scores against
f_regression (1e-9 relative), the information gain against
mutual_info_score of the binned values (1e-8 relative: the engine's ln is
good to about 1e-9) and the selections against a plain sort. With --print
FUNCTION ARGS it prints one reply."""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, expected_of, read_cases, typed_arguments  # noqa: E402
from simcore import ArgumentRefused, eln, fma, split_array  # noqa: E402

MODULE = "feature_selection"
CASES = "library/s008/feature_selection.cases"
BUDGET = 1 << 32
ROW_STEP = 16  # steps of a row step of a scan (one or two values read)


class Generic(Exception):
    pass


def features(x):
    if not x:
        return 0
    n = len(x[0])
    if any(len(row) < n for row in x):
        raise Generic("row shorter than the first")
    return n


def col_sum(x, j):
    s = 0.0
    for row in x:
        s = s + row[j]
    return s


def mean_of(y, m):
    s = 0.0
    for v in y[:m]:
        s = s + v
    return s / m


def column_mean(x):
    n = features(x)
    if not x or n == 0:
        return []
    return [col_sum(x, j) / len(x) for j in range(n)]


def column_variance(x):
    n = features(x)
    if not x or n == 0:
        return []
    mean = column_mean(x)
    out = []
    for j in range(n):
        c = 0.0
        for row in x:
            d = row[j] - mean[j]
            c = fma(d, d, c)
        out.append(c / len(x))
    return out


def variance_threshold(x, t=0.0):
    return [j for j, v in enumerate(column_variance(x)) if t < v]


def correlation_filter(x, t=0.95):
    n = features(x)
    m = len(x)
    if m == 0 or n == 0:
        return []
    mean = column_mean(x)
    kept = [True] * n
    spent = 0
    for u in range(n):
        if not kept[u]:
            continue
        # The pass pays a row step (16) per row and later feature still kept.
        spent += sum(kept[u + 1:]) * m * ROW_STEP
        if spent > BUDGET:
            raise Generic("work budget")
        for f in range(u + 1, n):
            if not kept[f]:
                continue
            sbb = sab = saa = 0.0
            for row in x:
                a, b = row[u] - mean[u], row[f] - mean[f]
                sbb = fma(b, b, sbb)
                sab = fma(a, b, sab)
                saa = fma(a, a, saa)
            lv = math.sqrt(saa * sbb)
            if lv > 1e-15 and abs(sab / lv) > t:
                kept[f] = False
    return [j for j in range(n) if kept[j]]


def f_test_scores(x, y):
    n = features(x)
    m = len(x)
    if m < 3 or len(y) < m or n == 0:
        return []
    ybar = mean_of(y, m)
    out = []
    for f in range(n):
        xbar = col_sum(x, f) / m
        syy = sxy = sxx = 0.0
        for i in range(m):
            o, t = y[i] - ybar, x[i][f] - xbar
            syy = fma(o, o, syy)
            sxy = fma(t, o, sxy)
            sxx = fma(t, t, sxx)
        if sxx * syy < 1e-30:
            out.append(0.0)
            continue
        r2 = (sxy * sxy) / (sxx * syy)
        out.append((r2 * float(m - 2)) / ((1.0 - r2) + 1e-30))
    return out


def select_k_best(scores, k):
    """k passes of the first strictly larger score, as written."""
    if k < 0:
        raise Generic("a negative k")
    if k < 1 or not scores:
        return []
    taken, out = set(), []
    for _ in range(min(k, len(scores))):
        best, pick = -1e300, None
        for p, s in enumerate(scores):
            if p not in taken and best < s:
                best, pick = s, p
        if pick is not None:
            out.append(pick)
            taken.add(pick)
    return out


def forward_selection_greedy(x, y, k):
    if k < 0:
        raise Generic("a negative k")
    n = features(x)
    m = len(x)
    if m == 0 or len(y) < m:
        return []
    big_n = min(k, n)
    if big_n <= 0:
        return []
    ybar = mean_of(y, m)
    selected, taken = [], set()
    spent = 0
    for _ in range(big_n):
        # Each candidate not taken: three row passes per feature it refits
        # and two to fill and score its prediction, paid as the pass begins.
        spent += (n - len(selected)) * (3 * (len(selected) + 1) + 2) * m * ROW_STEP
        if spent > BUDGET:
            raise Generic("work budget")
        best, pick = 1e30, None
        for c in range(n):
            if c in taken:
                continue
            s = float(len(selected) + 1)
            pred = [ybar] * m
            for f in selected + [c]:
                xbar = col_sum(x, f) / m
                g = p = 0.0
                for i in range(m):
                    h = x[i][f] - xbar
                    g = fma(h, h, g)
                    p = fma(h, y[i] - ybar, p)
                if g > 1e-30:
                    beta = p / g
                    pred = [(beta * (x[i][f] - xbar)) / s + pred[i] for i in range(m)]
            e2 = 0.0
            for i in range(m):
                e = y[i] - pred[i]
                e2 = fma(e, e, e2)
            score = e2 / m
            if score < best:
                best, pick = score, c
        if pick is not None:
            selected.append(pick)
            taken.add(pick)
    return selected


def bins_of(v, n, b):
    lo, hi = min(v[:n]), max(v[:n])
    r = hi - lo
    if r < 1e-15:
        r = 1.0
    out = []
    for val in v[:n]:
        pos = fma((val - lo) / r, float(b - 1), 0.5)
        t = math.trunc(pos) if math.isfinite(pos) else -1
        out.append(0 if t < 0 else b - 1 if t >= b else t)
    return out


def entropy(counts, n):
    h = 0.0
    for c in counts:
        if c:
            p = c / n
            h = fma(-p, eln(p), h)
    return h


def information_gain(x, y, bins=10):
    if bins > 1000:
        raise Generic("more than 1,000 bins")
    if not x or len(y) < len(x):
        raise Generic("no pairs, or y shorter than x")
    if bins < 1:
        return 0.0
    b = bins
    n = len(x)
    bx, by = bins_of(x, n, b), bins_of(y, n, b)
    hx, hy, hxy = [0] * b, [0] * b, [0] * (b * b)
    for i in range(n):
        hx[bx[i]] += 1
        hy[by[i]] += 1
        hxy[bx[i] * b + by[i]] += 1
    mi = (entropy(hx, n) + entropy(hy, n)) - entropy(hxy, n)
    return mi if mi >= 0 else 0.0


def feature_importance_permutation(x, y, repeats=5):
    n = features(x)
    m = len(x)
    if repeats > 100000:
        raise Generic("more than 100,000 repeats")
    if repeats < 1 or m == 0 or len(y) < m or n == 0:
        return []
    r_count = repeats
    if n * r_count * m * ROW_STEP > BUDGET:
        raise Generic("work budget")
    ybar = mean_of(y, m)
    q = 0.0
    for i in range(m):
        g = y[i] - ybar
        q = fma(g, g, q)
    base = q / m
    out = []
    for j in range(n):
        total = 0.0
        for r in range(1, r_count + 1):
            shift = r % m or 1
            s = 0.0
            for i in range(m):
                d = x[i][j] - x[(i + shift) % m][j]
                c = y[i] - ybar
                s = s + fma(d * d, 0.01, c * c)
            total = total + (s / m - base)
        out.append(total / r_count)
    return out


# M: matrix, L: list, F: Float64, I: Int; optional tails after "|" with defaults.
TABLE = {
    "column_mean": (column_mean, "M", "list"),
    "column_variance": (column_variance, "M", "list"),
    "variance_threshold": (variance_threshold, "M|F", "ints"),
    "correlation_filter": (correlation_filter, "M|F", "ints"),
    "f_test_scores": (f_test_scores, "ML", "list"),
    "select_k_best": (select_k_best, "LI", "ints"),
    "forward_selection_greedy": (forward_selection_greedy, "MLI", "ints"),
    "information_gain": (information_gain, "LL|I", "float"),
    "feature_importance_permutation": (feature_importance_permutation, "ML|I", "list"),
}


def arguments(function, args_text):
    """The call's arguments, each read as the library reads its kind
    (checks.decode_typed)."""
    return typed_arguments(TABLE[function][1].replace("|", ""), args_text)


def answer(function, args_text):
    if function not in TABLE:
        return ("unknown",)
    f, kinds, result = TABLE[function]
    required, _, optional = kinds.partition("|")
    args = split_array(args_text)
    if not len(required) <= len(args) <= len(required) + len(optional):
        counts = range(len(required), len(required) + len(optional) + 1)
        return ("arity", len(args), " or ".join(str(k) for k in counts))
    try:
        out = f(*arguments(function, args_text))
    except (Generic, Refused, ArgumentRefused):
        return ("generic",)
    if result == "float":
        return ("ok", repr(out)) if math.isfinite(out) else ("nonfinite",)
    if result == "ints":
        return ("ok", "[" + ",".join(str(v) for v in out) + "]")
    if not all(math.isfinite(v) for v in out):
        return ("generic",)
    return ("ok", "[" + ",".join(repr(v) for v in out) + "]")


def sklearn_checks(c, function, args_text, want):
    """Independent figures for the same call, where scikit-learn has them."""
    try:
        import numpy as np
        from sklearn.feature_selection import VarianceThreshold, f_regression
        from sklearn.metrics import mutual_info_score
    except ImportError:
        return
    args = arguments(function, args_text)
    got = json.loads(want[1])
    name = "%s %s (sklearn)" % (function, args_text if len(args_text) < 50 else args_text[:47] + "...")
    if function in ("column_variance", "variance_threshold") and args[0] and args[0][0]:
        x = np.array(args[0], dtype=float)
        t = args[1] if len(args) > 1 else 0.0
        vt = VarianceThreshold(threshold=t)
        try:
            vt.fit(x)
            support = [int(j) for j in np.flatnonzero(vt.get_support())]
        except ValueError:  # no feature above the threshold
            support = []
        if function == "column_variance":
            # a zero threshold would report min(variance, range)
            ref = VarianceThreshold(threshold=1e-300).fit(x).variances_
            ok = all(math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-15) for a, b in zip(got, ref))
            c.true(name, ok and len(got) == x.shape[1], got, list(ref))
        else:
            c.true(name, got == support, got, support)
    elif function == "f_test_scores" and got:
        x, y = np.array(args[0], dtype=float), np.array(args[1][:len(args[0])], dtype=float)
        with np.errstate(divide="ignore", invalid="ignore"):
            ref, _ = f_regression(x, y)
        ok = all(((not math.isfinite(r) or r > 1e29) and g > 1e29) or math.isclose(g, r, rel_tol=1e-9, abs_tol=1e-12)
                 for g, r in zip(got, ref))
        c.true(name, ok, got, list(ref))
    elif function == "information_gain" and args[0]:
        x, y = args[0], args[1]
        b = args[2] if len(args) > 2 else 10
        if 1 <= b <= 1000 and len(y) >= len(x):
            ref = mutual_info_score(bins_of(x, len(x), b), bins_of(y, len(x), b))
            c.true(name, math.isclose(got, ref, rel_tol=1e-8, abs_tol=1e-12), got, ref)
    elif function == "select_k_best":
        scores, k = args
        ranked = sorted((p for p, s in enumerate(scores) if s > -1e300), key=lambda p: -scores[p])
        ref = ranked[:max(k, 0)]
        c.true(name, got == ref, got, ref)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--print":
        print(answer(sys.argv[2], sys.argv[3]))
        return
    c = Checker()
    for suite, calls in read_cases(os.path.join(TESTS_DIR, CASES), MODULE):
        for no, module, function, args, expectation in calls:
            want = expected_of(expectation)
            if function == "raw" or module != MODULE or want is None:
                continue
            name = "%s:%d %s %s" % (suite, no, function, args if len(args) < 60 else args[:57] + "...")
            got = answer(function, args)
            c.true(name, got == want, got, want)
            if want[0] == "ok":
                sklearn_checks(c, function, args, want)
    c.finish()


if __name__ == "__main__":
    main()
