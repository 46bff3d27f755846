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
from checks import TESTS_DIR, Checker, expected_of, read_cases  # noqa: E402
from simcore import eln, fma, parse_int  # noqa: E402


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


STATUS = {300: "ok", 301: "empty_series", 302: "non_finite_input", 303: "dimension_too_large",
          304: "length_mismatch", 305: "horizon_unsupported_by_data", 306: "insufficient_history",
          307: "parameter_out_of_range", 308: "seasonal_period_invalid", 309: "no_complete_backtest_origin",
          310: "work_budget_exceeded", 311: "unknown_method", 312: "negative_value_where_nonnegative_required",
          313: "no_positive_demand_observed", 314: "hierarchy_shape_invalid",
          315: "cannot_reconcile_children_to_parent", 316: "no_estimable_residual_set",
          317: "interval_level_out_of_range", 318: "seed_or_stream_out_of_range", 319: "every_candidate_undefined"}


def status_name(code):
    return STATUS.get(code, "unknown")


def finite_all(v):
    return all(math.isfinite(x) for x in v)


# ---------------------------------------------------------------- forecast_metrics

MAX_LIST = 4194304
MAX_BINS = 2097152


def paired(a, b):
    if len(a) > MAX_LIST or len(b) > MAX_LIST:
        raise Generic("list too long")
    return min(len(a), len(b))


def brier_score(p, y):
    n = paired(p, y)
    if n == 0:
        return 0.0
    s = 0.0
    for i in range(n):
        d = p[i] - y[i]
        s = fma(d, d, s)
    return (1.0 / n) * s


def base_rate(y):
    if len(y) > MAX_LIST:
        raise Generic("list too long")
    if not y:
        return 0.0
    s = 0.0
    for v in y:
        s += v
    return s / len(y)


def brier_skill_score(p, y, ref):
    n = paired(p, y)
    if n == 0:
        return 0.0
    bs = brier_score(p, y)
    s = 0.0
    for i in range(n):
        d = ref - y[i]
        s = fma(d, d, s)
    r = (1.0 / n) * s
    return 0.0 if r <= 0 else 1.0 - bs / r


def rmin(a, b):
    return a if a < b else b


def rmax(a, b):
    return a if a > b else b


def log_loss(p, y, eps):
    n = paired(p, y)
    m = 1e-15 if (eps <= 0 or eps >= 0.5) else eps
    if n == 0:
        return 0.0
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
    n = paired(x, y)
    if n < 2:
        return 0.0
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

MODULES = {
    "forecast_metrics": ("library/s008/forecast_metrics.cases", METRICS),
    "forecasting.hierarchy": ("library/s008/forecasting.hierarchy.cases", HIERARCHY),
    "forecasting.intermittent": ("library/s008/forecasting.intermittent.cases", INTERMITTENT),
}

# ---------------------------------------------------------------- the replay


def split_tokens(args_text):
    """Top-level element texts of the args array."""
    body, out, depth, cur, quote = args_text.strip()[1:-1], [], 0, "", False
    for ch in body:
        if quote:
            cur += ch
            quote = ch != '"' or cur.endswith('\\"')
            continue
        if ch == '"':
            quote = True
        elif ch in "[{":
            depth += 1
        elif ch in "]}":
            depth -= 1
        elif ch == "," and depth == 0:
            out.append(cur)
            cur = ""
            continue
        cur += ch
    if cur.strip():
        out.append(cur)
    return out


def decode(tok, kind):
    """F: Float64 (finite), I: Int, B: Bool, L: List[Float64], N: List[Int]."""
    if kind == "I":
        return parse_int(tok)
    if kind == "B":
        v = json.loads(tok)
        if not isinstance(v, bool):
            raise Generic("not a Bool")
        return v
    if kind in "LN":
        v = json.loads(tok)
        if not isinstance(v, list):
            return []
        return [float(x) for x in v] if kind == "L" else [parse_int(json.dumps(x)) for x in v]
    x = float(json.loads(tok))
    if not math.isfinite(x):
        raise Generic("non-finite Float64 argument")
    return x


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


def references(c, module, function, args, want):
    """Checks of an ok reply against a library that computes the same figure."""
    if want[0] != "ok":
        return
    tokens = [json.loads(t) for t in split_tokens(args)]
    value = json.loads(want[1])
    name = "%s.%s %s" % (module, function, args if len(args) < 50 else args[:47] + "...")
    if module == "forecast_metrics":
        metric_references(c, name, function, tokens, value)
    elif module == "forecasting.hierarchy":
        hierarchy_references(c, name, function, tokens, value)
    elif module == "forecasting.intermittent" and function == "demand_classify":
        demand_references(c, name, tokens, value)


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


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--print":
        print(answer(MODULES[sys.argv[2]][1], sys.argv[3], sys.argv[4]))
        return
    c = Checker()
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
                c.true(name, got == want, got, want)
                references(c, module, function, args, want)
    c.finish()


if __name__ == "__main__":
    main()
