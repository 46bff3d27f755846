#!/usr/bin/env python3
"""Modules forecast_metrics, forecasting.hierarchy, forecasting.intermittent,
forecasting.backtest and forecasting.interval of worker_s008, modelled from
their rules: fused steps exact through fractions, the engine's ln from
simcore, the keyed Philox-4x64-10 words written out here and checked against
known-answer vectors (and numpy.random.Philox when it is installed).

Run with no arguments: it replays the case files of those modules in
tests/library/s008/ and checks every ok, generic, nonfinite, arity and
unknown expectation. Rows whose reply the model also gets from a reference
library are checked against it: scikit-learn brier_score_loss and log_loss,
scipy.stats.spearmanr, exact rational sums for the hierarchy, and NumPy's
linear quantile for the empirical bands. With --print MODULE FUNCTION ARGS it
prints one modelled reply."""
import json
import math
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, decode_typed, div, expected_of, read_cases, split_tokens  # noqa: E402
from simcore import eln, fma  # noqa: E402


class Generic(Exception):
    pass


# ---------------------------------------------------------------- wire text


def enc(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if not math.isfinite(v):
            raise Generic("non-finite field")
        return repr(v)
    if isinstance(v, str):
        return json.dumps(v)
    if isinstance(v, list):
        return "[" + ",".join(enc(x) for x in v) + "]"
    if isinstance(v, Rec):
        return '{"__corvane_struct":"%s","v":[%s]}' % (v.tag, ",".join(enc(x) for x in v.fields))
    raise TypeError(type(v))


class Rec:
    def __init__(self, tag, *fields):
        self.tag = tag
        self.fields = list(fields)


from forecast_contract_model import status_name  # noqa: E402  (the status vocabulary)


def finite_all(v):
    return all(math.isfinite(x) for x in v)


# ---------------------------------------------------------------- forecast_metrics

MAX_LIST = 4194304
MAX_BINS = 2097152


def paired(a, b):
    if len(a) > MAX_LIST or len(b) > MAX_LIST:
        raise Generic("list too long")
    return min(len(a), len(b))


def scored_pairs(a, b, least=1):
    """The pairs of a mean (or a correlation): fewer than least are refused."""
    n = paired(a, b)
    if n < least:
        raise Generic("no pair to score" if least == 1 else "fewer than 2 pairs to correlate")
    return n


def brier_score(p, y):
    n = scored_pairs(p, y)
    s = 0.0
    for i in range(n):
        d = p[i] - y[i]
        s = fma(d, d, s)
    return (1.0 / n) * s


def base_rate(y):
    if len(y) > MAX_LIST:
        raise Generic("list too long")
    if not y:
        raise Generic("the mean of no outcomes")
    s = 0.0
    for v in y:
        s += v
    return s / len(y)


def brier_skill_score(p, y, ref):
    n = scored_pairs(p, y)
    bs = brier_score(p, y)
    s = 0.0
    for i in range(n):
        d = ref - y[i]
        s = fma(d, d, s)
    r = (1.0 / n) * s
    if r == 0.0 and bs == 0.0:
        raise Generic("no skill to measure")  # 0 / 0: both perfect
    return 1.0 - div(bs, r)  # an imperfect forecast against a perfect reference: -inf


def rmin(a, b):
    return a if a < b else b


def rmax(a, b):
    return a if a > b else b


def log_loss(p, y, eps):
    n = scored_pairs(p, y)
    m = 1e-15 if (eps <= 0 or eps >= 0.5) else eps
    s = 0.0
    for i in range(n):
        q = rmin(rmax(p[i], m), 1.0 - m)
        s += eln(q) if y[i] > 0.5 else eln(1.0 - q)
    return -((1.0 / n) * s)


def bins_of(p, y, bins):
    n = paired(p, y)
    if bins > MAX_BINS:
        raise Generic("too many bins")
    b = 1 if bins < 1 else bins
    centre = [(k + 0.5) / b for k in range(b)]
    cnt, fs, os_ = [0.0] * b, [0.0] * b, [0.0] * b
    for i in range(n):
        c = rmin(rmax(p[i], 0.0), 1.0)
        k = min(int(c * b), b - 1)
        cnt[k] += 1.0
        fs[k] += c
        os_[k] += y[i]
    for k in range(b):
        if cnt[k] > 0:
            fs[k] /= cnt[k]
            os_[k] /= cnt[k]
    return centre, fs, os_, cnt


def reliability_bins(p, y, bins):
    return Rec("ReliabilityBins", *bins_of(p, y, bins))


def ece(p, y, bins):
    scored_pairs(p, y)
    _, mf, of, cnt = bins_of(p, y, bins)
    total = 0.0
    for c in cnt:
        total += c
    if total <= 0:
        return 0.0
    s = 0.0
    for k in range(len(cnt)):
        if cnt[k] > 0:
            s += cnt[k] * abs(mf[k] - of[k])
    return s / total


def murphy_terms(p, y, bins):
    n = paired(p, y)
    if bins > MAX_BINS:
        raise Generic("too many bins")
    if n == 0:
        return [0.0, 0.0, 0.0, 0.0, 0, 0.0]
    b = base_rate(y)
    _, mf, of, cnt = bins_of(p, y, bins)
    rel = res = 0.0
    for k in range(len(cnt)):
        if cnt[k] > 0:
            d = mf[k] - of[k]
            e = of[k] - b
            rel = fma(cnt[k] * d, d, rel)
            res = fma(cnt[k] * e, e, res)
    return [brier_score(p, y), (1.0 / n) * rel, (1.0 / n) * res, b * (1.0 - b), n, b]


def murphy(p, y, bins):
    return Rec("MurphyTerms", *murphy_terms(p, y, bins))


def average_ranks(v):
    order = sorted(range(len(v)), key=lambda i: v[i])  # stable
    ranks = [0.0] * len(v)
    f = 0
    while f < len(v):
        last = f
        while last + 1 < len(v) and v[order[last + 1]] == v[order[f]]:
            last += 1
        for k in range(f, last + 1):
            ranks[order[k]] = 1.0 + (f + last) / 2.0
        f = last + 1
    return ranks


def spearman(x, y):
    n = scored_pairs(x, y, 2)
    rx, ry = average_ranks(x), average_ranks(y)
    sx = sy = 0.0
    for i in range(n):
        sx += rx[i]
        sy += ry[i]
    mx, my = sx / n, sy / n
    sxx = syy = sxy = 0.0
    for i in range(n):
        dx, dy = rx[i] - mx, ry[i] - my
        sxx = fma(dx, dx, sxx)
        syy = fma(dy, dy, syy)
        sxy = fma(dx, dy, sxy)
    if sxx > 0 and syy > 0:
        return sxy / math.sqrt(sxx * syy)
    return 0.0


def selftest():
    p = [0.2] * 50 + [0.8] * 50
    y = [1.0] * 10 + [0.0] * 40 + [1.0] * 40 + [0.0] * 10
    return murphy_terms(p, y, 10)[1]


METRICS = {
    "brier_score": (brier_score, "LL"),
    "base_rate": (base_rate, "L"),
    "brier_skill_score": (brier_skill_score, "LLF"),
    "log_loss": (log_loss, "LLF"),
    "reliability_bins": (reliability_bins, "LLI"),
    "expected_calibration_error": (ece, "LLI"),
    "murphy_decomposition": (murphy, "LLI"),
    "spearman_rho": (spearman, "LL"),
    "metrics_version": (lambda: "forecast-metrics/v1", ""),
    "metrics_selftest": (selftest, ""),
}

# ---------------------------------------------------------------- forecasting.hierarchy


def shape_defect(values, parent, h):
    if not values or not parent:
        return 301
    n = len(parent)
    if n >= 1048577:
        return 303
    if h <= 0:
        return 307
    if h > 67108864 or len(values) > 2097152 or len(values) != n * h:
        return 304
    for i, p in enumerate(parent):
        if p != -1 and (p < 0 or p >= i):
            return 314
    if not finite_all(values):
        return 302
    return 300


def coherence_fail(status, n, h):
    return [status, n, h, 0, [], False, False, 0.0, -1, -1, 0, status_name(status)]


def sum_tolerance(total, terms, floor):
    if terms < 0 or not math.isfinite(total) or not math.isfinite(floor) or total < 0 or floor < 0:
        return -1.0
    return fma((terms + 1) * 2.0 ** -52, total, floor)


def coherence(values, parent, h, tol):
    n = len(parent)
    cells = n * h
    s, a, gaps = [0.0] * cells, [0.0] * cells, [0.0] * cells
    kids = [0] * n
    for i, p in enumerate(parent):
        if p >= 0:
            kids[p] += 1
            for c in range(h):
                s[p * h + c] += values[i * h + c]
                a[p * h + c] += abs(values[i * h + c])
    checked, big, loc, bad = 0, 0.0, (-1, -1), 0
    for p in range(n):
        if kids[p] == 0:
            continue
        checked += 1
        for c in range(h):
            x = values[p * h + c]
            r = x - s[p * h + c]
            gaps[p * h + c] = r
            if abs(r) > big:
                big, loc = abs(r), (p, c)
            if abs(r) > sum_tolerance(abs(x) + a[p * h + c], kids[p] + 1, tol):
                bad += 1
    if not finite_all(gaps):
        return coherence_fail(302, n, h)
    return [300, n, h, checked, gaps, True, bad == 0, big, loc[0], loc[1], bad, "ok"]


def coherence_flat(values, parent, h, tol):
    if tol < 0:
        return Rec("CoherenceReport", *coherence_fail(307, len(parent), h))
    st = shape_defect(values, parent, h)
    if st != 300:
        return Rec("CoherenceReport", *coherence_fail(st, len(parent), h))
    return Rec("CoherenceReport", *coherence(values, parent, h, tol))


def recon_fail(status, method, n, h, gap=0.0, node=-1, step=-1):
    return Rec("Reconciliation", status, method, n, h, 0, 0, [], False, False, gap, node, step, 0, 0.0,
               status_name(status))


def recon_finish(method, rec, values, parent, h, tol):
    n = len(parent)
    if not finite_all(rec):
        return recon_fail(302, method, n, h)
    kids = [0] * n
    for p in parent:
        if p >= 0:
            kids[p] += 1
    leaves = sum(1 for k in kids if k == 0)
    roots = sum(1 for p in parent if p == -1)
    adj = 0.0
    for i in range(len(values)):
        adj += abs(rec[i] - values[i])
    c = coherence(rec, parent, h, tol)
    return Rec("Reconciliation", 300, method, n, h, leaves, roots, rec, True, c[6], c[7], c[8], c[9], c[10], adj, "ok")


def bottom_up(values, parent, h, tol):
    n = len(parent)
    if tol < 0:
        return recon_fail(307, 200, n, h)
    st = shape_defect(values, parent, h)
    if st != 300:
        return recon_fail(st, 200, n, h)
    kids = [0] * n
    for p in parent:
        if p >= 0:
            kids[p] += 1
    rec = [values[i] if kids[i // h] == 0 else 0.0 for i in range(len(values))]
    for i in range(n - 1, -1, -1):
        p = parent[i]
        if p >= 0:
            for c in range(h):
                rec[p * h + c] += rec[i * h + c]
    return recon_finish(200, rec, values, parent, h, tol)


def top_down(values, parent, h, tol):
    n = len(parent)
    if tol < 0:
        return recon_fail(307, 201, n, h)
    st = shape_defect(values, parent, h)
    if st != 300:
        return recon_fail(st, 201, n, h)
    for i, v in enumerate(values):
        if v < 0:
            return recon_fail(312, 201, n, h, v, i // h, i % h)
    s = [0.0] * len(values)
    for i, p in enumerate(parent):
        if p >= 0:
            for c in range(h):
                s[p * h + c] += values[i * h + c]
    rec = [0.0] * len(values)
    for i, p in enumerate(parent):
        for c in range(h):
            if p < 0:
                rec[i * h + c] = values[i * h + c]
                continue
            sp, q = s[p * h + c], rec[p * h + c]
            if sp > 0:
                rec[i * h + c] = (q * values[i * h + c]) / sp
            elif q == 0:
                rec[i * h + c] = 0.0
            else:
                return recon_fail(315, 201, n, h, q, p, c)
    return recon_finish(201, rec, values, parent, h, tol)


def reconcile(values, parent, h, method, tol):
    if method == 201:
        return top_down(values, parent, h, tol)
    if method == 200:
        return bottom_up(values, parent, h, tol)
    return recon_fail(311, method, len(parent), h)


HIERARCHY = {
    "hierarchy_shape_defect": (shape_defect, "LNI"),
    "hierarchy_coherence_flat": (coherence_flat, "LNIF"),
    "reconcile_bottom_up_flat": (bottom_up, "LNIF"),
    "reconcile_top_down_flat": (top_down, "LNIF"),
    "reconcile_flat": (reconcile, "LNIIF"),
}

# ---------------------------------------------------------------- forecasting.intermittent


def series_defect(y):
    if not y:
        return 301
    if len(y) > 4194304:
        return 303
    if not finite_all(y):
        return 302
    return 300


def horizon_defect(n, h):
    if h < 1:
        return 305
    if h > 65536:
        return 303
    if n < 1:
        return 301
    if h > n:
        return 305
    return 300


def smoothing_defect(x):
    if not math.isfinite(x):
        return 302
    if x <= 0 or x > 1:
        return 307
    return 300


def ses_level(values, alpha):
    if not values:
        return None
    level = values[0]
    for v in values[1:]:
        level = fma(1.0 - alpha, level, alpha * v)
    return level if math.isfinite(level) else None


def decompose(y):
    sizes, gaps, prev = [], [], -1
    for i, v in enumerate(y):
        if v > 0:
            sizes.append(v)
            gaps.append(float(i - prev))
            prev = i
    return sizes, gaps


CLASS_NAMES = {-1: "unclassified", 0: "smooth", 1: "erratic", 2: "intermittent", 3: "lumpy"}
VARIANT_NAMES = {0: "croston", 1: "syntetos_boylan_approximation", 2: "shale_boylan_johnston"}


def mean_of(v):
    s = 0.0
    for x in v:
        s += x
    return s / len(v)


def sample_variance(v, mean):
    acc = 0.0
    for x in v:
        d = x - mean
        acc = fma(d, d, acc)
    return acc / (len(v) - 1)


def demand_classify(y):
    n = len(y)

    def fail(st, zeros=0, frac=0.0):
        return Rec("DemandProfile", st, n, 0, zeros, frac, 0.0, False, 0.0, False, 0.0, False, -1, "unclassified",
                   status_name(st))
    st = series_defect(y)
    if st != 300:
        return fail(st)
    if any(v < 0 for v in y):
        return fail(312)
    sizes, gaps = decompose(y)
    d = len(sizes)
    if d == 0:
        return fail(313, n, 1.0)
    adi, mean = mean_of(gaps), mean_of(sizes)
    adi_ok = math.isfinite(adi) and adi > 0
    mean_ok = math.isfinite(mean) and mean > 0
    cv2, cv2_ok = 0.0, False
    if d >= 2 and mean_ok:
        v = sample_variance(sizes, mean)
        if math.isfinite(v) and v >= 0:
            q = v / (mean * mean)
            if math.isfinite(q):
                cv2, cv2_ok = q, True
    code = ((1 if cv2 >= 0.49 else 0) + (2 if adi >= 1.32 else 0)) if adi_ok and cv2_ok else -1
    return Rec("DemandProfile", 300, n, d, n - d, (n - d) / n, adi if adi_ok else 0.0, adi_ok, cv2, cv2_ok,
               mean if mean_ok else 0.0, mean_ok, code, CLASS_NAMES[code], "ok")


def croston(y, variant, h, alpha, beta):
    """The record fields as a list; the routine the backtest also runs."""
    n = len(y)

    def fail(st, d=0, zeros=None):
        zeros = n if zeros is None else zeros
        return [st, 10, variant, h, [], False, 0.0, 0.0, False, 0.0, n, d, zeros, zeros / n if n else 0.0,
                status_name(st)]
    for st in (series_defect(y), horizon_defect(n, h), smoothing_defect(alpha), smoothing_defect(beta)):
        if st != 300:
            return fail(st)
    if any(v < 0 for v in y):
        return fail(312)
    sizes, gaps = decompose(y)
    d = len(sizes)
    if d == 0:
        return fail(313, 0, n)
    if variant < 0 or variant > 2:
        return fail(311, d, n - d)
    f = 1.0
    if variant == 1:
        f = fma(beta, -0.5, 1.0)
    elif variant == 2:
        f = -1.0 if 2.0 - beta <= 0 else 1.0 - beta / (2.0 - beta)
    if not (math.isfinite(f) and f > 0):
        return fail(307, d, n - d)
    z, p = ses_level(sizes, alpha), ses_level(gaps, beta)
    if z is None or p is None:
        return fail(302, d, n - d)
    if p <= 0:
        return fail(307, d, n - d)
    r = (z * f) / p
    if not math.isfinite(r):
        return fail(302, d, n - d)
    return [300, 10, variant, h, [r] * h, True, z, p, True, f, n, d, n - d, (n - d) / n, "ok"]


INTERMITTENT = {
    "croston_variant_name": (lambda c: VARIANT_NAMES.get(c, "unknown"), "I"),
    "demand_class_name": (lambda c: CLASS_NAMES.get(c, "unknown"), "I"),
    "croston_forecast": (lambda y, a, b, v, h: Rec("IntermittentForecast", *croston(y, v, h, a, b)), "LFFII"),
    "demand_classify": (demand_classify, "L"),
}

# ---------------------------------------------------------------- forecasting.backtest


class NotModelled(Exception):
    pass


def point_fit(w, method, h, alpha, beta, phi, theta, period, ar_order):
    """The forecast of the point routine of the method on window w, or None
    when its status is not 300. Methods 5 to 8 are not modelled here, 6 and 9
    only where their period or order check fails."""
    n = len(w)
    if method == 10:
        r = croston(w, 0, h, alpha, beta)
        return r[4] if r[0] == 300 else None
    if series_defect(w) != 300 or horizon_defect(n, h) != 300:
        return None
    if method == 0:
        return [w[-1]] * h
    if method == 1:
        if n < 2:
            return None
        d = (w[-1] - w[0]) / (n - 1)
        out = [fma(d, float(k), w[-1]) for k in range(1, h + 1)]
        return out if finite_all(out) else None
    if method == 2:
        return [mean_of(w)] * h
    if method == 3:
        if period < 1 or period > n:
            return None
        return [w[n - period + (k % period)] for k in range(h)]
    if method == 4:
        if smoothing_defect(alpha) != 300:
            return None
        level = ses_level(w, alpha)
        return None if level is None else [level] * h
    if method == 9 and (ar_order < 1 or ar_order > n - 1):
        return None  # order out of range: 307 or 306
    if method == 6 and (period < 1 or period > 4194304):
        return None  # the period check: 308 or 303
    raise NotModelled("method %d" % method)


def origin_count(n, h, m, d):
    span = n - h - m
    return 0 if span < 0 else span // d + 1


def backtest_origin_count(n, h, m, d):
    if any(v < 1 or v > 4194304 for v in (n, h, m, d)):
        return -1
    return origin_count(n, h, m, d)


BUDGET = 268435456


def origin_work(method, n, h, period, p):
    if method == 9:
        if p < 0:
            return -1
        if p == 0:
            return 0
        cap = BUDGET // p
        if n > cap or p > cap or h > cap:
            return -1
        return p * (n + h + p)
    if method == 6:
        if period < 0 or (period >= 1 and n > BUDGET // period):
            return -1
        return h + n * period
    return n + h


def backtest(y, method, h, m, d, expanding, period, ar_order, alpha, beta, phi, theta):
    n = len(y)

    def fail(st, planned=0, failed=0):
        return Rec("BacktestReport", st, method, h, n, m, d, expanding, planned, 0, failed, 0, [], [], [], [], [], [],
                   0.0, 0.0, False, -1, 0.0, status_name(st))
    st = series_defect(y)
    if st != 300:
        return fail(st)
    if h < 1:
        return fail(305)
    if h > 65536:
        return fail(303)
    if n < h:
        return fail(305)
    if method < 0 or method > 10:
        return fail(311)
    if m < 1 or d < 1:
        return fail(307)
    if m > n or d > n or m < h:
        return fail(306)
    L = origin_count(n, h, m, d)
    if L == 0:
        return fail(309)
    if L > 2097152 // h:
        return fail(303, L)
    w = origin_work(method, n, h, period, ar_order)
    if w < 0 or (w > 0 and L > BUDGET // w):
        return fail(310, L)
    origins, fc, act, err, omae, ormse = [], [], [], [], [], []
    tabs = tsq = 0.0
    failed = 0
    for k in range(L):
        t = m + k * d
        window = y[:t] if expanding else y[t - m:t]
        f = point_fit(window, method, h, alpha, beta, phi, theta, period, ar_order)
        if f is None or len(f) != h:
            failed += 1
            continue
        oabs = osq = 0.0
        for s_ in range(h):
            e = y[t + s_] - f[s_]
            fc.append(f[s_])
            act.append(y[t + s_])
            err.append(e)
            oabs += abs(e)
            osq += e * e
            tabs += abs(e)
            tsq += e * e
        origins.append(t)
        omae.append(oabs / h)
        ormse.append(math.sqrt(osq / h))
    if not origins:
        return fail(319, L, failed)
    pts = float(len(origins) * h)
    mae, msq = tabs / pts, tsq / pts
    rmse = math.sqrt(msq) if msq >= 0 else math.nan
    if not math.isfinite(mae) or not msq >= 0 or math.isinf(rmse):
        return fail(302, L, failed)
    worst = 0
    for k in range(1, len(omae)):
        if omae[k] > omae[worst]:
            worst = k
    return Rec("BacktestReport", 300, method, h, n, m, d, expanding, L, len(origins), failed, len(origins) * h,
               origins, fc, act, err, omae, ormse, mae, rmse, True, worst, omae[worst], "ok")


def residuals_at_step(errors, origins, h, step):
    if not (0 <= step < h) or origins < 0 or h < 0 or origins > 67108864 or h > 67108864:
        return []
    if len(errors) != origins * h or len(errors) > 2097152:
        return []
    return [errors[step + h * k] for k in range(origins)]


def forecast_errors(a, f, ins, lag):
    n = len(a)

    def rec(st, fields=None):
        fields = fields or [0.0, False, 0.0, False, 0.0, False, 0, 0, 0.0, False, 0, 0, 0.0, False, 0.0, False]
        return Rec("ErrorReport", st, n, lag, *fields, status_name(st))
    if len(a) != len(f):
        return rec(304)
    if n == 0:
        return rec(301)
    if n > 4194304 or len(ins) > 4194304:
        return rec(303)
    if not finite_all(a) or not finite_all(f) or not finite_all(ins):
        return rec(302)
    sabs = ssq = pct = sym = 0.0
    mu = su = 0
    for ai, fi in zip(a, f):
        e = ai - fi
        sabs += abs(e)
        ssq += e * e
        if ai != 0:
            pct += abs(e / ai)
            mu += 1
        den = abs(ai) + abs(fi)
        if den != 0:
            sym += abs(e) * 2 / den
            su += 1
    mae = sabs / n
    mae_ok = math.isfinite(mae)
    msq = ssq / n
    rmse = math.sqrt(msq) if msq >= 0 else math.nan
    rmse_ok = msq >= 0 and not math.isinf(rmse)
    mape = (pct / mu) * 100 if mu else 0.0
    mape_ok = mu >= 1 and math.isfinite(mape)
    smape = (sym / su) * 100 if su else 0.0
    smape_ok = su >= 1 and math.isfinite(smape)
    scale, scale_ok = 0.0, False
    if 1 <= lag < len(ins):
        tot = 0.0
        for i in range(lag, len(ins)):
            tot += abs(ins[i] - ins[i - lag])
        scale = tot / (len(ins) - lag)
        scale_ok = math.isfinite(scale)
    mase, mase_ok = 0.0, False
    if mae_ok and scale_ok and scale > 0:
        q = mae / scale
        if not math.isinf(q):
            mase, mase_ok = q, True

    def val(x, ok):
        return x if ok else 0.0
    return rec(300, [val(mae, mae_ok), mae_ok, val(rmse, rmse_ok), rmse_ok, val(mape, mape_ok), mape_ok, mu, n - mu,
                     val(smape, smape_ok), smape_ok, su, n - su, mase, mase_ok, val(scale, scale_ok), scale_ok])


BACKTEST = {
    "backtest_origin_count": (backtest_origin_count, "IIII"),
    "backtest_flat": (backtest, "LIIIIBIIFFFF"),
    "backtest_residuals_at_step": (residuals_at_step, "LIII"),
    "forecast_errors_flat": (forecast_errors, "LLLI"),
}

# ---------------------------------------------------------------- forecasting.interval

MASK = (1 << 64) - 1
PHILOX_M0, PHILOX_M1 = 0xD2E7470EE14C6C93, 0xCA5A826395121157
PHILOX_W0, PHILOX_W1 = 0x9E3779B97F4A7C15, 0xBB67AE8584CAA73B


def philox4x64_10(ctr, key):
    c0, c1, c2, c3 = ctr
    k0, k1 = key
    for r in range(10):
        if r:
            k0, k1 = (k0 + PHILOX_W0) & MASK, (k1 + PHILOX_W1) & MASK
        p0, p1 = PHILOX_M0 * c0, PHILOX_M1 * c2
        c0, c1, c2, c3 = (p1 >> 64) ^ c1 ^ k0, p1 & MASK, (p0 >> 64) ^ c3 ^ k1, p0 & MASK
    return [c0, c1, c2, c3]


def band_word(seed, stream, p):
    """Word p of the bootstrap stream: key (seed, 0), counter (0, stream, p div 4, 0), lane p mod 4."""
    return philox4x64_10([0, stream, p >> 2, 0], [seed, 0])[p & 3]


def min_samples(level):
    if not (level > 0 and level < 1):
        return -1
    a = 1.0 / ((1.0 - level) * 0.5)
    if math.isinf(a):
        return -1
    m = max(1, math.ceil(fma(a, -(2.0 ** -46), a)))
    return -1 if m > 1e9 else m


def quantile(values, q):
    """(status, quantile) of the empirical quantile."""
    n = len(values)
    if n == 0:
        return 301, 0.0
    if n > 4096:
        return 310, 0.0
    if not (0 <= q <= 1):
        return 307, 0.0
    if not finite_all(values):
        return 302, 0.0
    x = sorted(values)
    h = ((q - 1.0) + 1.0) * (n - 1)
    i = int(h)
    if i + 1 >= n:
        v = x[-1]
    else:
        f = h - i
        v = fma(x[i + 1], f, (1.0 - f) * x[i])
    return (300, v) if math.isfinite(v) else (302, 0.0)


def interval_input_status(res, origins, h, point, level):
    if not (0 < level < 1):
        return 317
    if origins <= 0 or h <= 0:
        return 307
    if not res:
        return 301
    if origins > 67108864 or h > 67108864 or len(point) != h or len(res) > 2097152 or len(res) != origins * h:
        return 304
    if not finite_all(res) or not finite_all(point):
        return 302
    if origins > 4096 or h > BUDGET // (origins * origins):
        return 310
    return 300


def band(res, origins, h, point, level, method, reps, seed, stream, status):
    m = min_samples(level)

    def fail(st):
        return Rec("IntervalBand", st, method, h, origins, level, m, [], [], [], [], [], 0, reps, seed, stream,
                   "philox4x64-10/v1", status_name(st))
    if status == 300 and m < 1:
        status = 317
    if status == 300 and method == 101:
        if seed < 0 or stream < 0:
            status = 318
        elif reps < 1 or reps < m:
            status = 307
        elif reps > 4096 or h > BUDGET // (reps * reps):
            status = 310
    if status != 300:
        return fail(status)
    tail = (1.0 - level) * 0.5
    lo, hi, defined, samples = [0.0] * h, [0.0] * h, [False] * h, [0] * h
    count = 0
    for s_ in range(h):
        e = residuals_at_step(res, origins, h, s_)
        samples[s_] = len(e)
        if len(e) < m:
            continue
        if method == 101:
            draws = []
            for r in range(reps):
                u = (band_word(seed, stream, s_ * reps + r) >> 11) * 2.0 ** -53
                draws.append(e[min(int(u * len(e)), len(e) - 1)])
            e = draws
        sl, ql = quantile(e, tail)
        sh, qh = quantile(e, 1.0 - tail)
        if sl != 300 or sh != 300 or ql > qh:
            continue
        a, b = point[s_] + ql, qh + point[s_]
        if math.isfinite(a) and math.isfinite(b) and a <= b:
            lo[s_], hi[s_], defined[s_] = a, b, True
            count += 1
    if count == 0:
        return fail(316)
    return Rec("IntervalBand", 300, method, h, origins, level, m, list(point), lo, hi, defined, samples, count, reps,
               seed, stream, "philox4x64-10/v1", "ok")


def empirical(res, origins, h, point, level):
    return band(res, origins, h, point, level, 100, 0, 0, 0, interval_input_status(res, origins, h, point, level))


def bootstrap(res, origins, h, point, level, reps, seed, stream):
    st = interval_input_status(res, origins, h, point, level)
    return band(res, origins, h, point, level, 101, reps, seed, stream, st)


def coverage(a, lo, hi):
    n = len(a)

    def rec(st, inside=0, below=0, above=0, inv=0, cov=0.0, ok=False):
        return Rec("CoverageReport", st, n, inside, below, above, inv, cov, ok, status_name(st))
    if len(lo) != n or len(hi) != n:
        return rec(304)
    if n == 0:
        return rec(301)
    if not (finite_all(a) and finite_all(lo) and finite_all(hi)):
        return rec(302)
    inside = below = above = inv = 0
    for x, l, u in zip(a, lo, hi):
        if l > u:
            inv += 1
        elif x < l:
            below += 1
        elif x > u:
            above += 1
        else:
            inside += 1
    k = n - inv
    if k >= 1:
        return rec(300, inside, below, above, inv, inside / k, True)
    return rec(300, inside, below, above, inv)


INTERVAL = {
    "interval_empirical_flat": (empirical, "LIILF"),
    "interval_coverage_flat": (coverage, "LLL"),
    "interval_bootstrap_flat": (bootstrap, "LIILFIII"),
}

MODULES = {
    "forecast_metrics": ("library/s008/forecast_metrics.cases", METRICS),
    "forecasting.hierarchy": ("library/s008/forecasting.hierarchy.cases", HIERARCHY),
    "forecasting.intermittent": ("library/s008/forecasting.intermittent.cases", INTERMITTENT),
    "forecasting.backtest": ("library/s008/forecasting.backtest.cases", BACKTEST),
    "forecasting.interval": ("library/s008/forecasting.interval.cases", INTERVAL),
}

# ---------------------------------------------------------------- the replay


def decode(tok, kind):
    """F: Float64 (finite), I: Int, B: Bool, L: List[Float64], N: List[Int],
    each read as the library reads it."""
    try:
        return decode_typed(kind, tok)
    except Refused:
        raise Generic("argument refused")


def answer(table, function, args_text):
    if function not in table:
        return ("unknown",)
    f, kinds = table[function]
    tokens = split_tokens(args_text)
    if len(tokens) != len(kinds):
        return ("arity", len(tokens), str(len(kinds)))
    try:
        out = f(*[decode(t, k) for t, k in zip(tokens, kinds)])
        if isinstance(out, float) and not math.isfinite(out):
            return ("nonfinite",)
        return ("ok", enc(out))
    except Generic:
        return ("generic",)
    except NotModelled:
        return None


def references(c, module, function, args, want):
    """Checks of an ok reply against a library that computes the same figure."""
    if want[0] != "ok":
        return
    tokens = [decode(t, k) for t, k in zip(split_tokens(args), MODULES[module][1][function][1])]
    value = json.loads(want[1])
    name = "%s.%s %s" % (module, function, args if len(args) < 50 else args[:47] + "...")
    if module == "forecast_metrics":
        metric_references(c, name, function, tokens, value)
    elif module == "forecasting.hierarchy":
        hierarchy_references(c, name, function, tokens, value)
    elif module == "forecasting.intermittent" and function == "demand_classify":
        demand_references(c, name, tokens, value)
    elif module == "forecasting.interval" and function == "interval_empirical_flat":
        quantile_references(c, name, tokens, value)


def metric_references(c, name, function, tokens, value):
    try:
        import numpy as np
        from scipy.stats import spearmanr
        from sklearn.metrics import brier_score_loss
        from sklearn.metrics import log_loss as sk_log_loss
    except ImportError:
        return
    if function in ("brier_score", "log_loss", "spearman_rho"):
        p, y = tokens[0], tokens[1]
        n = min(len(p), len(y))
        p, y = p[:n], y[:n]
        binary = all(v in (0, 1) for v in y)
    if function == "brier_score" and n > 0 and binary and all(0 <= v <= 1 for v in p) and len(set(y)) == 2:
        ref = float(brier_score_loss(y, p))
        c.true(name + " (sklearn)", abs(value - ref) <= 1e-12 * max(1, abs(ref)), value, ref)
    if function == "log_loss" and n > 0 and binary:
        eps = tokens[2]
        m = 1e-15 if (eps <= 0 or eps >= 0.5) else eps
        clipped = [min(max(v, m), 1 - m) for v in p]
        ref = float(sk_log_loss(y, clipped, labels=[0, 1]))
        c.true(name + " (sklearn)", abs(value - ref) <= 1e-9 * max(1, abs(ref)), value, ref)
    if function == "spearman_rho" and n >= 2 and len(tokens[0]) == len(tokens[1]):
        if len(set(p)) > 1 and len(set(y)) > 1:
            ref = float(spearmanr(np.array(p), np.array(y)).correlation)
            c.true(name + " (scipy)", abs(value - ref) <= 1e-12, value, ref)


def hierarchy_references(c, name, function, tokens, value):
    """Reconciled values and gaps against exact rational arithmetic."""
    if not isinstance(value, dict) or value["v"][0] != 300:
        return
    v = value["v"]
    vals, parent, h = tokens[0], tokens[1], tokens[2]
    n = len(parent)
    exact = [Fraction(x) for x in vals]
    if function == "hierarchy_coherence_flat":
        gaps = v[4]
        for p in range(n):
            for col in range(h):
                kids = [i for i in range(n) if parent[i] == p]
                if kids:
                    g = exact[p * h + col] - sum(exact[i * h + col] for i in kids)
                    scale = abs(exact[p * h + col]) + sum(abs(exact[i * h + col]) for i in kids)
                    ok = abs(Fraction(gaps[p * h + col]) - g) <= scale * Fraction(len(kids) + 1, 2 ** 53)
                    c.true(name + " gap %d,%d" % (p, col), ok, gaps[p * h + col], float(g))
    elif function in ("reconcile_bottom_up_flat", "reconcile_top_down_flat", "reconcile_flat"):
        rec = v[6]
        # coherent after reconciliation: every parent within rounding of its children's sum
        for p in range(n):
            kids = [i for i in range(n) if parent[i] == p]
            for col in range(h):
                if kids:
                    s = sum(Fraction(rec[i * h + col]) for i in kids)
                    ok = abs(Fraction(rec[p * h + col]) - s) <= (abs(s) + 1) * Fraction(len(kids) + 2, 2 ** 52)
                    c.true(name + " sum %d,%d" % (p, col), ok, rec[p * h + col], float(s))


def close(a, b, rel):
    return abs(Fraction(a) - Fraction(b)) <= abs(Fraction(b)) * Fraction(rel) + Fraction(1, 2 ** 1070)


def demand_references(c, name, tokens, value):
    """ADI, mean size and CV^2 against Python's statistics on exact fractions."""
    import statistics
    v = value["v"]
    if v[0] != 300:
        return
    sizes, gaps = decompose(tokens[0])
    sizes = [Fraction(x) for x in sizes]
    adi = statistics.mean([Fraction(g) for g in gaps])
    mean = statistics.mean(sizes)
    c.true(name + " ADI", close(v[5], adi, 1e-15), v[5], float(adi))
    c.true(name + " mean size", close(v[9], mean, 1e-15), v[9], float(mean))
    if len(sizes) >= 2:
        cv2 = statistics.variance(sizes) / (mean * mean)
        c.true(name + " CV^2", close(v[7], cv2, 1e-14), v[7], float(cv2))


def quantile_references(c, name, tokens, value):
    """Each defined step's bounds against numpy's linear quantile of its column."""
    try:
        import numpy as np
    except ImportError:
        return
    v = value["v"]
    if v[0] != 300:
        return
    res, origins, h, point, level = tokens
    tail = (1.0 - level) * 0.5
    for s_ in range(h):
        if not v[9][s_]:
            continue
        col = np.array(res[s_::h], dtype=float)
        for bound, q in ((v[7][s_], tail), (v[8][s_], 1.0 - tail)):
            ref = point[s_] + float(np.quantile(col, q, method="linear"))
            c.true(name + " step %d q %g (numpy)" % (s_, q), abs(bound - ref) <= 1e-12 * max(1.0, abs(ref)), bound, ref)


def philox_checks(c):
    """The keyed words: the published all-zero block, and numpy's Philox."""
    kat = [0x16554d9eca36314c, 0xdb20fe9d672d0fdc, 0xd7e772cee186176b, 0x7e68b68aec7ba23b]
    c.true("philox4x64-10 known-answer block", philox4x64_10([0, 0, 0, 0], [0, 0]) == kat,
           philox4x64_10([0, 0, 0, 0], [0, 0]), kat)
    try:
        import numpy as np
    except ImportError:
        return
    for seed, stream, p in ((7, 0, 0), (7, 1, 39), (123456789, 5, 21), (2 ** 63 - 1, 2 ** 32, 23)):
        ctr = [0, stream, p >> 2, 0]
        before = (sum(x << (64 * i) for i, x in enumerate(ctr)) - 1) % (1 << 256)
        block = [int(x) for x in np.random.Philox(counter=before, key=seed).random_raw(4)]
        c.true("philox word seed %d stream %d position %d (numpy)" % (seed, stream, p),
               block[p & 3] == band_word(seed, stream, p), band_word(seed, stream, p), block[p & 3])


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--print":
        print(answer(MODULES[sys.argv[2]][1], sys.argv[3], sys.argv[4]))
        return
    c = Checker()
    philox_checks(c)
    for module_name, (cases, table) in MODULES.items():
        path = os.path.join(TESTS_DIR, cases)
        if not os.path.exists(path):
            c.true(cases, False, "missing", "case file")
            continue
        for suite, calls in read_cases(path, module_name):
            for no, module, function, args, expectation in calls:
                want = expected_of(expectation)
                if function == "raw" or module != module_name or want is None:
                    continue
                name = "%s:%d %s %s" % (suite, no, function, args if len(args) < 60 else args[:57] + "...")
                got = answer(table, function, args)
                if got is None:
                    continue  # a fit this model does not carry; see the C++ tests
                c.true(name, got == want, got, want)
                references(c, module, function, args, want)
    c.finish()


if __name__ == "__main__":
    main()
