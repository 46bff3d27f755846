#!/usr/bin/python3
"""data_quality.leakage of worker_s005: the scans written out in Python floats,
the correlation anchored on scipy.stats.pearsonr.

Replays the plain calls of tests/library/s005/data_quality.leakage.cases.
The correlation is Pearson's r with the means of the lists and plain sums
of squares and products, clamped to [-1, 1]; wherever the scan computes it,
|r| must agree with scipy.stats.pearsonr to 1e-12 relative (where the
sums of squares cannot overflow). The affine fit
takes its intercept from one rounding of X[imin] - slope * Y[imin]
(fractions); a residual that overflows fails its row and is not the largest.
Run with --fill to write the `?` rows.
"""
import json
import math
import os
import sys

from scipy import stats

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, decode_rows, fill_cases, read_cases, split_tokens, typed_reader  # noqa: E402
from simcore import fma  # noqa: E402

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "library", "s005",
                     "data_quality.leakage.cases")
MAX_ROWS = 1 << 22
ARITY = {"leakage_status_name": 1, "leakage_scan_flat": 7, "leakage_timing_flat": 4}
NAMES = {0: "ok", 400: "negative_shape", 405: "null_mask_length_is_not_row_count", 430: "no_leakage_signal",
         431: "suspicious_not_proven", 432: "proven_feature_is_the_target",
         433: "proven_feature_is_an_affine_image_of_the_target", 434: "too_few_comparable_rows_to_decide",
         435: "proven_feature_observed_after_the_target_event", 436: "correlation_threshold_out_of_range"}
ANCHORS = []



def fmt(x):
    if isinstance(x, bool):
        return "true" if x else "false"
    if isinstance(x, float):
        if not math.isfinite(x):
            raise Refused()
        return repr(x)
    return str(x)


def record(tag, fields):
    return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(fmt(f) for f in fields))


# The arguments as the binder reads them: a Float64 a finite JSON number, an
# Int the whole number its token is, a list a JSON array (null empty).
scalar = typed_reader("F")
int_arg = typed_reader("I")
floats = typed_reader("L")


def bools(tok):
    """A List[Bool]: a list whose every element is exactly true or false."""
    return decode_rows("B", tok)


def pearson(x, y):
    n = len(x)
    mx, my = sum_plain(x) / n, sum_plain(y) / n
    sxx = syy = sxy = 0.0
    for a, b in zip(x, y):
        dx, dy = a - mx, b - my
        sxx, syy, sxy = sxx + dx * dx, syy + dy * dy, sxy + dx * dy
    if sxx * syy == 0:
        return 0.0
    r = sxy / math.sqrt(sxx * syy)
    return min(max(r, -1.0), 1.0)


def sum_plain(v):
    s = 0.0
    for a in v:
        s = s + a
    return s


def rejected(code, n_rows=0):
    return [code, code, n_rows, 0, 0, False, False, False, False, False, 0.0, 0.0, False, 0.0, -1,
            False, 0.0, False, False, 0.0, False, False]


def scan(fv, fm, tv, tm, n, ct, mt):
    if n < 0:
        return rejected(400)
    if n > MAX_ROWS:
        return rejected(402)
    if len(fm) != n:
        return rejected(405)
    if len(tm) != n or len(tv) != n or len(fv) != n:
        return rejected(407)
    if not (0 <= ct <= 1) or not (0 <= mt <= 1):
        return rejected(436, n)
    both = sum(1 for i in range(n) if fm[i] and tm[i])
    comp = [i for i in range(n) if fm[i] and tm[i] and math.isfinite(fv[i]) and math.isfinite(tv[i])]
    X, Y = [fv[i] for i in comp], [tv[i] for i in comp]
    tconst = bool(Y) and all(v == Y[0] for v in Y)
    fconst = bool(X) and all(v == X[0] for v in X)
    same = lambda a, b: a == b or (math.isnan(a) and math.isnan(b))
    ident = n > 0 and both > 0 and all(fm[i] == tm[i] and (not fm[i] or same(fv[i], tv[i])) for i in range(n))
    fit = proven = present = False
    slope = icpt = maxres = 0.0
    worst = -1
    if len(X) >= 2 and not fconst and not tconst:
        imax = Y.index(max(Y))
        imin = Y.index(min(Y))
        rng = Y[imax] - Y[imin]
        if rng != 0 and math.isfinite(rng):
            s = (X[imax] - X[imin]) / rng
            c = fma(-s, Y[imin], X[imin])
            if math.isfinite(s) and math.isfinite(c):
                fit, slope, icpt = True, s, c
                ok, measured = True, False
                for i in range(len(X)):
                    p = s * Y[i]
                    if not math.isfinite(p) or math.isinf(c + p):
                        ok = False
                        continue
                    e = abs(X[i] - (c + p))
                    measured = True
                    if not e <= abs(X[i]) * 2.0 ** -48:
                        ok = False
                    if math.isfinite(e) and (not present or e > maxres):
                        present, maxres, worst = True, e, comp[i]
                proven = ok and measured
    corr = exceeds = False
    absr = 0.0
    if not fconst and not tconst and len(X) >= 3:
        r = pearson(X, Y)
        if math.isfinite(r):
            corr, absr, exceeds = True, abs(r), abs(r) >= ct
            if max(map(abs, X + Y)) < 1e150:  # the plain sums of squares do not overflow
                ANCHORS.append((absr, abs(stats.pearsonr(X, Y)[0])))
    miss = mexc = False
    acc = 0.0
    rows = [i for i in range(n) if tm[i] and math.isfinite(tv[i])]
    seen = []
    for i in rows:
        if not any(tv[i] == v for v in seen):
            seen.append(tv[i])
    if len(seen) == 2:
        cells = {(p, t): 0 for p in (True, False) for t in (False, True)}
        for i in rows:
            cells[(fm[i], tv[i] == seen[1])] += 1
        N = len(rows)
        missing = cells[(False, False)] + cells[(False, True)]
        if N > 0 and missing > 0 and missing < N:
            miss = True
            acc = max(cells[(True, False)] + cells[(False, True)], cells[(False, False)] + cells[(True, True)]) / N
            mexc = acc >= mt
    if ident:
        verdict = 432
    elif proven:
        verdict = 433
    elif exceeds or mexc:
        verdict = 431
    elif len(X) < 2 or tconst:
        verdict = 434
    else:
        verdict = 430
    return [0, verdict, n, len(X), both, tconst, fconst, ident, proven, fit, slope, icpt, present, maxres, worst,
            corr, absr, exceeds, miss, acc, mexc, False]


def timing(ft, tt, mask, n):
    rej = lambda code: [code, code, 0, 0, 0, 0, 0, -1, False, False, 0.0]
    if n < 0:
        return rej(400)
    if n > MAX_ROWS:
        return rej(402)
    if len(mask) != n:
        return rej(405)
    if len(ft) != n or len(tt) != n:
        return rej(407)
    comp = [i for i in range(n) if mask[i] and math.isfinite(ft[i]) and math.isfinite(tt[i])]
    late = [i for i in comp if ft[i] > tt[i]]
    tied = sum(1 for i in comp if ft[i] == tt[i])
    leads = [ft[i] - tt[i] for i in late]
    bad = sum(1 for v in leads if not math.isfinite(v))
    good = [v for v in leads if math.isfinite(v)]
    if not comp:
        return [0, 434, n, 0, 0, 0, 0, -1, False, False, 0.0]
    defined = bool(late) and bool(good) and bad == 0
    return [0, 435 if late else 430, n, len(comp), len(late), tied, bad, late[0] if late else -1, bool(late),
            defined, max(good) if defined else 0.0]


def model(module, function, args):
    if function not in ARITY:
        return "unknown"
    t = split_tokens(args)
    if len(t) != ARITY[function]:
        return "arity %d %d" % (len(t), ARITY[function])
    try:
        if function == "leakage_status_name":
            return "ok " + json.dumps(NAMES[int_arg(t[0])])
        if function == "leakage_scan_flat":
            fv, fm, tv, tm = floats(t[0]), bools(t[1]), floats(t[2]), bools(t[3])
            n, ct, mt = int_arg(t[4]), scalar(t[5]), scalar(t[6])
            return "ok " + record("LeakageReport", scan(fv, fm, tv, tm, n, ct, mt))
        ft, tt, mask, n = floats(t[0]), floats(t[1]), bools(t[2]), int_arg(t[3])
        return "ok " + record("LeakageTimingReport", timing(ft, tt, mask, n))
    except Refused:
        return "generic"


if __name__ == "__main__":
    if "--fill" in sys.argv:
        fill_cases(CASES, model)
        sys.exit(0)
    c = Checker()
    # r of (1, 2, 3) against (2, 4, 7) is 15 / sqrt(228) exactly.
    r = stats.pearsonr([1, 2, 3], [2, 4, 7])[0]
    c.true("scipy's r against its closed form", abs(r - 15 / math.sqrt(228)) < 1e-15, r, 15 / math.sqrt(228))
    for suite, calls in read_cases(CASES, "data_quality.leakage"):
        for no, mod, function, args, expectation in calls:
            if expectation.split(" ")[0] not in ("ok", "generic", "arity", "unknown"):
                continue
            where = "leakage:%d %s %s" % (no, function, args[:70])
            ANCHORS.clear()
            got = model(mod, function, args)
            c.true(where, got == expectation, got, expectation)
            for mine, ref in ANCHORS:
                if abs(mine - ref) > 1e-12 * max(abs(ref), 1e-300):
                    c.true(where + " |r| against scipy.stats.pearsonr", False, mine, ref)
    c.finish()
