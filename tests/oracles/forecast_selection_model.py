#!/usr/bin/env python3
"""Modules forecasting.select, forecasting.pool, forecasting.origin_select
and forecasting.bagging of worker_s008, modelled from their rules with every
fused step exact through fractions.

The smoothing-weight search, the one-step errors, the least-squares and
Theta lines, the ETS(A,N,N), Theta and seasonal naive forecasts, the blend,
the origin schedule, the shrinking trend and the block bootstrap are
written out here. Philox-4x64-10 words come from numpy.random.Philox (the
published generator), cross-checked against the round function written out.
The fitted Holt, damped and additive seasonal models are not: the
procedures take them as given fits (status, forecast, mean absolute error),
which the C++ test reads from forecasting.fitted on the same worker; the
paired test's p-value comes from scipy's Student t.

Run with no arguments: it replays the case files of the four modules and
checks every expectation it can derive without a fitted model. With
--needs MODULE FUNCTION ARGS it prints the fitted-model calls that the call
needs ("module function args", one per line); with --expect MODULE FUNCTION
ARGS REPLIES, REPLIES a file of lines "<call>\t<its reply>", it prints the
reply the call must give.
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, decode_typed, expected_of, read_cases  # noqa: E402
from simcore import fma, split_array, stats_mean, stats_sample_variance  # noqa: E402

NAN = math.nan
FAMILY = 29530
GENERATOR = "philox4x64-10/v1"
from forecast_contract_model import status_name as name  # noqa: E402  (the status vocabulary)


def finite(v):
    return all(math.isfinite(x) for x in v)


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
    raise TypeError(v)


def record(tag, fields):
    return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(enc(f) for f in fields))


def floats(token):
    """A List[Float64] argument as the library reads it."""
    return decode_typed("L", token)


# ---------------------------------------------------------------- routines

def linear_trend_fit(y):
    n = len(y)
    si = sy = siy = sii = 0.0
    for i, v in enumerate(y):
        si += float(i)
        sy += v
        siy = fma(float(i), v, siy)
        sii = fma(float(i), float(i), sii)
    den = fma(n, sii, -(si * si))
    if abs(den) < 1e-15:
        return [sy / n if n else NAN, 0.0]
    b = fma(n, siy, -(si * sy)) / den
    a = fma(-b, si, sy) / n
    return [a, b]


def ses_one_step_errors(x, alpha):
    level, sse, sae = x[0], 0.0, 0.0
    for t in range(1, len(x)):
        e = x[t] - level
        sse = fma(e, e, sse)
        sae = sae + abs(e)
        level = fma(1.0 - alpha, level, alpha * x[t])
    if not (math.isfinite(sse) and math.isfinite(sae)):
        return []
    return [sse, sae / (len(x) - 1)]


def ses_level(x, alpha):
    level = x[0]
    for t in range(1, len(x)):
        level = fma(1.0 - alpha, level, alpha * x[t])
    return level


def golden(f, move_both=False, trace=None):
    lo, hi = 0.01, 0.99
    for _ in range(28):
        d = (hi - lo) * 0.6180339887498949
        x1, x2 = hi - d, lo + d
        f1, f2 = f(x1), f(x2)
        if trace is not None:
            trace.append((x1, x2))
        if move_both and (math.isnan(f1) or math.isnan(f2)):
            lo, hi = x1, x2
        elif f1 < f2:
            hi = x2
        else:
            lo = x1
    return (lo + hi) * 0.5


def ses_alpha(x, move_both=False):
    def sse(a):
        r = ses_one_step_errors(x, a)
        return r[0] if r else NAN
    return golden(sse, move_both)


def theta2_line(x):
    a, b = linear_trend_fit(x)
    if not (math.isfinite(a) and math.isfinite(b)):
        return []
    z = [fma(v, 2.0, -fma(b, float(t), a)) for t, v in enumerate(x)]
    return z if finite(z) else []


def checks(y, h):
    n = len(y)
    if n == 0:
        return 301
    if n > 4194304:
        return 303
    if not finite(y):
        return 302
    if h < 1:
        return 305
    if h > 65536:
        return 303
    if n < h:
        return 305
    return 300


def ets_ann_forecast(y, alpha, h):
    """(status, forecast) of the ETS(A,N,N) point forecast."""
    s = checks(y, h)
    if s != 300:
        return s, []
    if not (0.0 < alpha <= 1.0):
        return 307, []
    level = ses_level(y, alpha)
    if not math.isfinite(level):
        return 302, []
    return 300, [level] * h


def theta_forecast(y, theta, alpha, h):
    s = checks(y, h)
    if s != 300:
        return s, []
    if not (0.0 < alpha <= 1.0) or not (1.0 <= theta <= 1e6):
        return 307, []
    a, b = linear_trend_fit(y)
    if not (math.isfinite(a) and math.isfinite(b)):
        return 302, []
    z = [fma(fma(b, float(t), a), 1.0 - theta, theta * v) for t, v in enumerate(y)]
    if not finite(z):
        return 302, []
    level = ses_level(z, alpha)
    if not math.isfinite(level):
        return 302, []
    n = len(y)
    out = [fma(1.0 - 1.0 / theta, fma(b, float(n + k - 1), a), (1.0 / theta) * level) for k in range(1, h + 1)]
    return (300, out) if finite(out) else (302, [])


def seasonal_naive_forecast(y, h, p):
    s = checks(y, h)
    if s != 300:
        return s, []
    if p < 1:
        return 308, []
    if p > len(y):
        return 306, []
    n = len(y)
    return 300, [y[n - p + (k % p)] for k in range(h)]


def seasonal_ratio(values, adjusted, i):
    if not (0 <= i < len(values) and i < len(adjusted)):
        raise Generic("position outside the series")
    if adjusted[i] != 0.0:
        r = values[i] / adjusted[i]
        return [r] if math.isfinite(r) else []
    return [1.0] if values[i] == 0.0 else []


# ---------------------------------------------------------------- fitted models, as given

class Fits:
    """Replies of forecasting.fitted calls. Without replies every fit is
    missing (LookupError); with collect=True every fit is a stand-in and the
    calls are listed in self.needs; with a dict of replies keyed by call,
    each is read from there."""

    def __init__(self, replies=None, collect=False):
        self.replies = replies
        self.collect = collect
        self.needs = []

    def fitted(self, function, args, h):
        key = "forecasting.fitted %s %s" % (function, args)
        if self.collect:
            if key not in self.needs:
                self.needs.append(key)
            return {"status": 300, "forecast": [0.0] * h, "ok": True, "mae": 1.0}
        if not self.replies or key not in self.replies:
            raise LookupError(key)
        v = json.loads(self.replies[key])["result"]["v"]
        return {"status": v[0], "forecast": v[4], "ok": v[5], "mae": v[15]}

    def damped(self, y, h):
        return self.fitted("damped_fitted", json.dumps([y, h]), h)

    def holt(self, y, h):
        return self.fitted("holt_fitted", json.dumps([y, h]), h)

    def ets_aaa(self, y, p, h):
        return self.fitted("ets_aaa_fitted", json.dumps([y, p, h]), h)


# ---------------------------------------------------------------- selection

def select_candidate_fits(x, h, fits):
    st, err, fc = [0, 0, 0], [-1.0] * 3, [[], [], []]
    alpha = ses_alpha(x)
    score = ses_one_step_errors(x, alpha)
    s, f = ets_ann_forecast(x, alpha, h)
    if len(score) == 2 and s == 300:
        st[0], err[0], fc[0] = 300, score[1], f
    else:
        st[0] = 302 if s == 300 else s
    d = fits.damped(x, h)
    if d["ok"]:
        st[1], err[1], fc[1] = 300, d["mae"], d["forecast"]
    else:
        st[1] = d["status"]
    z = theta2_line(x)
    if len(z) < 2 or len(z) != len(x):
        st[2] = 302
    else:
        alpha = ses_alpha(z)
        score = ses_one_step_errors(z, alpha)
        s, f = theta_forecast(x, 2.0, alpha, h)
        if len(score) == 2 and s == 300:
            st[2], err[2], fc[2] = 300, 0.5 * score[1], f
        else:
            st[2] = 302 if s == 300 else s
    return st, err, fc


def selected_failure(s, h, n):
    return record("SelectedForecast", [s, h, n, [], False, -1, False, [4, 5, 7], [s] * 3, [-1.0] * 3, [0.0] * 3,
                                       name(s)])


def select_common(y, h):
    s = checks(y, h)
    if s == 300 and len(y) < 3:
        s = 306
    return s


def select_best_fitted(y, h, fits):
    s = select_common(y, h)
    if s != 300:
        return selected_failure(s, h, len(y))
    st, err, fc = select_candidate_fits(y, h, fits)
    best = -1
    for k in range(3):
        if st[k] == 300 and (best < 0 or err[best] > err[k]):
            best = k
    if best < 0:
        return selected_failure(319, h, len(y))
    w = [0.0] * 3
    w[best] = 1.0
    return record("SelectedForecast", [300, h, len(y), fc[best], True, [4, 5, 7][best], False, [4, 5, 7], st, err,
                                       w, "ok"])


def inverse_weights(usable, err):
    """Weights over the usable indices, or None when the sum is unusable."""
    zero = [k for k in usable if err[k] <= 1e-300]
    w = [0.0] * len(err)
    if zero:
        for k in zero:
            w[k] = 1.0 / len(zero)
        return w
    total = 0.0
    for k in usable:
        total += 1.0 / err[k]
    if not (math.isfinite(total) and total > 0.0):
        return None
    for k in usable:
        w[k] = (1.0 / err[k]) / total
    return w


def weighted_sum(w, rows, h):
    out = []
    for t in range(h):
        acc = 0.0
        for k in range(len(w)):
            if w[k] > 0.0:
                acc = fma(w[k], rows[k][t], acc)
        out.append(acc)
    return out


def combine_inverse_mae_fitted(y, h, fits):
    s = select_common(y, h)
    if s != 300:
        return selected_failure(s, h, len(y))
    st, err, fc = select_candidate_fits(y, h, fits)
    usable = [k for k in range(3) if st[k] == 300]
    if not usable:
        return selected_failure(319, h, len(y))
    w = inverse_weights(usable, err)
    if w is None:
        return selected_failure(319, h, len(y))
    out = weighted_sum(w, fc, h)
    if not finite(out):
        return selected_failure(302, h, len(y))
    return record("SelectedForecast", [300, h, len(y), out, True, -1, True, [4, 5, 7], st, err, w, "ok"])


# ---------------------------------------------------------------- pool

POOL_NAMES = ["ses", "holt", "damped", "theta", "comb", "ets_aaa", "snaive", "naive2"]
MODE_NAMES = ["select", "inverse_mae", "mean", "median"]


def pool_run(raw, adj, p, h, factors, fits):
    st = [0] * 8
    rows = [[0.0] * h for _ in range(8)]

    def scaled(c, s, f):
        st[c] = s
        if s == 300 and len(f) == h:
            rows[c] = [f[t] * factors[t] for t in range(h)]
    scaled(0, *ets_ann_forecast(adj, ses_alpha(adj), h))
    for c, fit in ((1, fits.holt(adj, h)), (2, fits.damped(adj, h))):
        scaled(c, fit["status"], fit["forecast"] if fit["ok"] else [])
    z = theta2_line(adj)
    if len(z) < 2 or len(z) != len(adj):
        st[3] = 302
    else:
        scaled(3, *theta_forecast(adj, 2.0, ses_alpha(z), h))
    if st[0] == st[1] == st[2] == 300:
        st[4] = 300
        rows[4] = [((rows[0][t] + rows[1][t]) + rows[2][t]) / 3.0 for t in range(h)]
    else:
        st[4] = next(s for s in st[:3] if s != 300)
    if p < 2:
        st[5] = st[6] = 308
    else:
        a = fits.ets_aaa(raw, p, h)
        st[5] = a["status"]
        if a["status"] == 300 and a["ok"] and len(a["forecast"]) == h:
            rows[5] = list(a["forecast"])
        st[6], f = seasonal_naive_forecast(raw, h, p)
        if st[6] == 300:
            rows[6] = f
    st[7] = 300
    rows[7] = [adj[-1] * factors[t] for t in range(h)]
    for c in range(8):
        if st[c] == 300 and not finite(rows[c]):
            st[c], rows[c] = 302, [0.0] * h
    return st, rows


def pool_report_failure(s, h, n, train, p, statuses):
    return [s, h, n, train, p, False, statuses, [-1.0] * 8, [], [], [], [], name(s)]


def pool_holdout_report(raw, adj, p, h, fits):
    n = len(raw)
    early = None
    if len(raw) != len(adj):
        early = 304
    elif n == 0:
        early = 301
    elif n > 4194304:
        early = 303
    elif not finite(raw) or not finite(adj):
        early = 302
    elif h < 1:
        early = 305
    elif h > 65536:
        early = 303
    elif n < h:
        early = 305
    elif p < 1 or p > n:
        early = 308
    if early is not None:
        return pool_report_failure(early, h, n, 0, p, [early] * 8)
    X = n - h
    if X < 3 or X < h:
        return pool_report_failure(306, h, n, X, p, [306] * 8)
    hf, ff = [], []
    for t in range(h):
        a = seasonal_ratio(raw, adj, X + t)
        b = seasonal_ratio(raw, adj, n - p + (t % p))
        if not a or not b:
            return pool_report_failure(307, h, n, X, p, [307] * 8)
        hf.append(a[0])
        ff.append(b[0])
    fst, frows = pool_run(raw[:X], adj[:X], p, h, hf, fits)
    ust, urows = pool_run(raw, adj, p, h, ff, fits)
    st, err = [0] * 8, [-1.0] * 8
    for c in range(8):
        if fst[c] != 300:
            st[c] = fst[c]
        elif ust[c] != 300:
            st[c] = ust[c]
        else:
            total = 0.0
            for t in range(h):
                total += abs(raw[X + t] - frows[c][t])
            e = total / h
            st[c], err[c] = (300, e) if math.isfinite(e) else (302, -1.0)
    if 300 not in st:
        return pool_report_failure(319, h, n, X, p, st)
    hold, fut = [], []
    for c in range(8):
        hold += frows[c] if st[c] == 300 else [0.0] * h
        fut += urows[c] if st[c] == 300 else [0.0] * h
    return [300, h, n, X, p, True, st, err, hold, fut, hf, ff, "ok"]


def pool_forecast_failure(s, h, mode, top, k):
    lists = [[s] * k, [-1.0] * k, [0.0] * k] if 1 <= k <= 64 else [[], [], []]
    return [s, h, mode, top, k, [], False, -1, False] + lists + [name(s)]


def pool_blend(matrix, scores, statuses, k, h, mode, top):
    def fail(s):
        return pool_forecast_failure(s, h, mode, top, k)
    if not 1 <= k <= 64:
        return fail(307)
    if not 1 <= h <= 65536:
        return fail(305)
    if len(statuses) != k or len(scores) != k or len(matrix) != k * h or len(matrix) > 2097152:
        return fail(304)
    if not 0 <= mode <= 3:
        return fail(311)
    if not 0 <= top <= k:
        return fail(307)
    for c in range(k):
        if statuses[c] != 300:
            continue
        if not math.isfinite(scores[c]) or scores[c] < 0.0:
            return fail(307)
        if not finite(matrix[c * h:(c + 1) * h]):
            return fail(302)
    order = [c for c in range(k) if statuses[c] == 300]
    if not order:
        return fail(319)
    for i in range(1, len(order)):  # insertion sort: moves only past strictly larger scores
        j = i
        while j > 0 and scores[order[j - 1]] > scores[order[j]]:
            order[j - 1], order[j] = order[j], order[j - 1]
            j -= 1
    kept = top if 1 <= top < len(order) else len(order)
    used = order[:1 if mode == 0 else kept]
    w = [0.0] * k
    single = -1
    if mode == 0:
        w[used[0]] = 1.0
    elif mode == 1:
        zero = [c for c in used if scores[c] <= 1e-300]
        if len(zero) == 1:
            w[zero[0]] = 1.0
            single = zero[0]
        elif zero:
            for c in zero:
                w[c] = 1.0 / len(zero)
        else:
            total = 0.0
            for c in used:
                total += 1.0 / scores[c]
            if not (math.isfinite(total) and total > 0.0):
                return fail(302)
            for c in used:
                w[c] = (1.0 / scores[c]) / total
    else:
        for c in used:
            w[c] = 1.0 / len(used)
    if single < 0 and len(used) == 1:
        single = used[0]
    row = lambda c: matrix[c * h:(c + 1) * h]  # noqa: E731
    if single >= 0:
        out = row(single)
    elif mode == 3:
        out = []
        for t in range(h):
            v = sorted(row(c)[t] for c in used)
            m = len(v)
            out.append(v[m // 2] if m % 2 else (v[m // 2 - 1] + v[m // 2]) / 2.0)
    else:
        out = []
        for t in range(h):
            acc = 0.0
            for c in used:
                acc = fma(w[c], row(c)[t], acc)
            out.append(acc)
    if not finite(out):
        return fail(302)
    return [300, h, mode, top, k, out, True, single, single < 0, list(statuses), list(scores), w, "ok"]


def pool_holdout_forecast(raw, adj, p, h, mode, top, fits):
    if not 0 <= mode <= 3:
        return pool_forecast_failure(311, h, mode, top, 8)
    if not 0 <= top <= 8:
        return pool_forecast_failure(307, h, mode, top, 8)
    rep = pool_holdout_report(raw, adj, p, h, fits)
    if not rep[5]:
        f = pool_forecast_failure(rep[0], h, mode, top, 8)
        f[9], f[10] = rep[6], rep[7]
        return f
    return pool_blend(rep[9], rep[7], rep[6], 8, rep[1], mode, top)


# ---------------------------------------------------------------- origin selection

def origin_schedule(n, h, m):
    if n < 1 or h < 1 or m < 1:
        return []
    slack = n - h - max(5, h)
    if slack < 0:
        return []
    step = max(1, h // 2)
    if step > slack:
        step, count = 1, slack + 1
    else:
        count = slack // step + 1
    count = min(count, m, 64)
    return [n - h - (count - 1) * step + i * step for i in range(count)]


def origin_failure(s, h, n):
    return [s, h, n, 0, [], False, -1, False, 0, [4, 5, 7], [s] * 3, [-1.0] * 3, [0.0] * 3, [-1.0] * 3, [], [],
            name(s)]


def origin_core(y, h, m, fits):
    n = len(y)
    s = checks(y, h)
    if s == 300 and m < 1:
        s = 307
    if s != 300:
        return s, None
    sched = origin_schedule(n, h, m)
    if not sched:
        return 309, None
    M = len(sched)
    if M > 268435456 // n:
        return 310, None
    valid, status = [True] * 3, [300] * 3
    errors = [-1.0] * (3 * M)
    for p, t in enumerate(sched):
        if not any(valid):
            break
        st, _, fc = select_candidate_fits(y[:t], h, fits)
        for c in range(3):
            if not valid[c]:
                continue
            if st[c] == 300 and len(fc[c]) == h:
                total = 0.0
                for s_ in range(h):
                    total += abs(y[t + s_] - fc[c][s_])
                e = total / h
                if math.isfinite(e):
                    errors[c * M + p] = e
                else:
                    valid[c], status[c] = False, 302
            else:
                valid[c], status[c] = False, st[c]
    mean = [-1.0] * 3
    for c in range(3):
        if valid[c]:
            total = 0.0
            for p in range(M):
                total += errors[c * M + p]
            mean[c] = total / M
        else:
            errors[c * M:(c + 1) * M] = [-1.0] * M
    st, _, fc = select_candidate_fits(y, h, fits)
    usable = [False] * 3
    for c in range(3):
        if valid[c]:
            usable[c] = st[c] == 300
            status[c] = st[c]
    winner = -1
    for c in range(3):
        if usable[c] and (winner < 0 or mean[c] < mean[winner]):
            winner = c
    if winner < 0:
        return 319, None
    return 300, dict(sched=sched, M=M, errors=errors, status=status, mean=mean, usable=usable, final=fc,
                     winner=winner)


def origin_single(core, h, n):
    w = [0.0] * 3
    w[core["winner"]] = 1.0
    return [300, h, n, core["M"], core["final"][core["winner"]], True, [4, 5, 7][core["winner"]], False, 1,
            [4, 5, 7], core["status"], core["mean"], w, [-1.0] * 3, core["sched"], core["errors"], "ok"]


def crn_origin_select(y, h, m, fits):
    s, core = origin_core(y, h, m, fits)
    return origin_failure(s, h, len(y)) if s != 300 else origin_single(core, h, len(y))


def paired_p_value(a, b):
    """Two-sided Student-t p-value of the paired differences (scipy), and
    their mean; None when the differences have no spread."""
    from scipy import stats
    d = [x - y for x, y in zip(a, b)]
    md = stats_mean(d)
    vd = stats_sample_variance(d, md)
    if vd == 0.0:
        return None, md
    t = md / math.sqrt(vd / len(d))
    return float(2.0 * stats.t.sf(abs(t), len(d) - 1)), md


def tournament_gated_select(y, h, m, alpha, fits):
    n = len(y)
    if not (0.0 < alpha < 1.0):
        return origin_failure(317, h, n), []
    s, core = origin_core(y, h, m, fits)
    if s != 300:
        return origin_failure(s, h, n), []
    M, W, mean = core["M"], core["winner"], core["mean"]
    retained = [False] * 3
    retained[W] = True
    pv = [-1.0] * 3
    usable = [c for c in range(3) if core["usable"][c]]
    if len(usable) >= 2 and M < 2:
        for c in usable:
            retained[c] = True
    elif len(usable) >= 2:
        for j in usable:
            if j == W:
                continue
            tol = (mean[W] + 1.0 + mean[j]) * 1e-12
            if mean[j] - mean[W] <= tol:
                retained[j] = True
                continue
            p, md = paired_p_value(core["errors"][W * M:(W + 1) * M], core["errors"][j * M:(j + 1) * M])
            if p is None:
                raise LookupError("differences without spread are not modelled")
            pv[j] = p
            retained[j] = not (p <= alpha and md < 0.0)
    rec = origin_single(core, h, n)
    rec[13] = pv
    if sum(retained) == 1:
        return rec, pv
    w = inverse_weights([c for c in range(3) if retained[c]], mean)
    if w is None:
        return origin_failure(319, h, n), []
    out = weighted_sum(w, core["final"], h)
    if not finite(out):
        return origin_failure(302, h, n), []
    rec[4], rec[6], rec[7], rec[8], rec[12] = out, -1, True, sum(retained), w
    return rec, pv


# ---------------------------------------------------------------- bagging

def philox_block(counter, key):
    import numpy as np
    mask = (1 << 64) - 1
    v = sum(c << (64 * i) for i, c in enumerate(counter)) - 1  # numpy steps the counter before a block
    ctr = np.array([(v >> (64 * i)) & mask for i in range(4)], dtype=np.uint64)
    g = np.random.Philox(counter=ctr, key=np.array(key, dtype=np.uint64))
    return [int(w) for w in g.random_raw(4)]


def philox_rounds(counter, key):
    """The round function written out (for the cross-check only)."""
    mask = (1 << 64) - 1
    c, k0, k1 = list(counter), key[0], key[1]
    for r in range(10):
        if r:
            k0, k1 = (k0 + 0x9E3779B97F4A7C15) & mask, (k1 + 0xBB67AE8584CAA73B) & mask
        p0, p1 = 0xD2E7470EE14C6C93 * c[0], 0xCA5A826395121157 * c[2]
        c = [(p1 >> 64) ^ c[1] ^ k0, p1 & mask, (p0 >> 64) ^ c[3] ^ k1, p0 & mask]
    return c


def shrinking_ma_trend(y, w):
    n = len(y)
    if n == 0 or w < 3:
        return []
    half = w // 2
    out = []
    for t in range(n):
        e = min(t, half, n - 1 - t)
        total = 0.0
        for i in range(t - e, t + e + 1):
            total += y[i]
        out.append(total / (2 * e + 1))
    return out


def mbb_replicate(x, L, seed, stream, draw):
    n = len(x)
    if n == 0 or L < 2 or L > n or seed < 0 or stream < 0 or draw < 0 or not finite(x):
        return []
    out, k, cache = [], 0, {}
    while len(out) < n:
        if k // 4 not in cache:
            cache[k // 4] = philox_block([draw, FAMILY, k // 4, 0], [seed, stream])
        u = (cache[k // 4][k % 4] >> 11) * 2.0 ** -53
        start = min(int(u * (n - L + 1)), n - L)
        out += x[start:start + L][:n - len(out)]
        k += 1
    return out


def fit_candidate(y, h, c, fits):
    def alpha_on(x):
        a = ses_alpha(x, move_both=True)
        return a if ses_one_step_errors(x, a) else None
    if c == 0:
        a = alpha_on(y)
        if a is None:
            return []
        s, f = ets_ann_forecast(y, a, h)
        return f if s == 300 and len(f) == h else []
    if c == 1:
        d = fits.damped(y, h)
        return d["forecast"] if d["ok"] and len(d["forecast"]) == h else []
    if c == 2:
        z = theta2_line(y)
        if len(z) < 2 or len(z) != len(y):
            return []
        a = alpha_on(z)
        if a is None:
            return []
        s, f = theta_forecast(y, 2.0, a, h)
        return f if s == 300 and len(f) == h else []
    return []


def bagged_candidate_forecast(y, h, c, B, L, w, seed, stream, fits):
    n = len(y)

    def fail(s):
        return [s, [4, 5, 7][c] if 0 <= c <= 2 else -1, c, h, n, [], False, B, 0, 0, L, w, seed, stream, FAMILY,
                GENERATOR, name(s)]
    s = checks(y, h)
    if s != 300:
        return fail(s)
    if not 0 <= c <= 2:
        return fail(311)
    if not 1 <= B <= 512 or L < 2 or L > n or w < 3:
        return fail(307)
    if seed < 0 or stream < 0:
        return fail(318)
    if B > 268435456 // n:
        return fail(307)
    base = fit_candidate(y, h, c, fits)
    if len(base) != h:
        return fail(319)
    trend = shrinking_ma_trend(y, w)
    rem = [y[t] - trend[t] for t in range(n)]
    if not finite(rem):
        return fail(302)
    acc, used, skipped = [0.0] * h, 0, 0
    for b in range(B):
        rep = mbb_replicate(rem, L, seed, stream, b)
        boot = [trend[t] + rep[t] for t in range(n)] if len(rep) == n else None
        f = fit_candidate(boot, h, c, fits) if boot is not None and finite(boot) else []
        if len(f) != h:
            skipped += 1
            continue
        for j in range(h):
            acc[j] += f[j] - base[j]
        used += 1
    out = [acc[j] / (used + 1) + base[j] for j in range(h)]
    if not finite(out):
        return fail(302)
    r = fail(300)
    r[5], r[6], r[8], r[9] = out, True, used, skipped
    return r


# ---------------------------------------------------------------- dispatch

def reply(module, function, args, fits):
    """The whole reply of one call; raises Generic for the generic failure."""
    a = split_array(args)

    def I(v):  # noqa: E743  (an Int argument)
        return decode_typed("I", v)

    def F(v):
        return decode_typed("F", v)
    table = {
        ("forecasting.select", "select_best_fitted"): (2, lambda: select_best_fitted(floats(a[0]), I(a[1]), fits)),
        ("forecasting.select", "combine_inverse_mae_fitted"):
            (2, lambda: combine_inverse_mae_fitted(floats(a[0]), I(a[1]), fits)),
        ("forecasting.pool", "pool_candidate_name"):
            (1, lambda: POOL_NAMES[I(a[0])] if 0 <= I(a[0]) < 8 else "unknown_candidate"),
        ("forecasting.pool", "pool_mode_name"):
            (1, lambda: MODE_NAMES[I(a[0])] if 0 <= I(a[0]) < 4 else "unknown_mode"),
        ("forecasting.pool", "pool_holdout_report"):
            (4, lambda: record("PoolReport", pool_holdout_report(floats(a[0]), floats(a[1]), I(a[2]), I(a[3]),
                                                                 fits))),
        ("forecasting.pool", "pool_blend_flat"):
            (7, lambda: record("PoolForecast", pool_blend(floats(a[0]), floats(a[1]), decode_typed("N", a[2]),
                                                          I(a[3]), I(a[4]), I(a[5]), I(a[6])))),
        ("forecasting.pool", "pool_holdout_forecast"):
            (6, lambda: record("PoolForecast", pool_holdout_forecast(floats(a[0]), floats(a[1]), I(a[2]), I(a[3]),
                                                                     I(a[4]), I(a[5]), fits))),
        ("forecasting.origin_select", "origin_schedule"): (3, lambda: origin_schedule(I(a[0]), I(a[1]), I(a[2]))),
        ("forecasting.origin_select", "crn_origin_select"):
            (3, lambda: record("OriginSelected", crn_origin_select(floats(a[0]), I(a[1]), I(a[2]), fits))),
        ("forecasting.origin_select", "tournament_gated_select"):
            (4, lambda: record("OriginSelected",
                               tournament_gated_select(floats(a[0]), I(a[1]), I(a[2]), F(a[3]), fits)[0])),
        ("forecasting.bagging", "shrinking_ma_trend"): (2, lambda: shrinking_ma_trend(floats(a[0]), I(a[1]))),
        ("forecasting.bagging", "mbb_replicate"):
            (5, lambda: mbb_replicate(floats(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]))),
        ("forecasting.bagging", "bagged_candidate_forecast"):
            (8, lambda: record("BaggedForecast", bagged_candidate_forecast(
                floats(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), I(a[6]), I(a[7]), fits))),
    }
    arity, run = table[(module, function)]
    if len(a) != arity:
        raise Generic("arity")
    try:
        out = run()
    except Refused:
        raise Generic("argument refused")
    return '{"result":%s}' % (out if isinstance(out, str) and out.startswith("{") else enc(out))


CASE_FILES = ["library/s008/forecasting.select.cases", "library/s008/forecasting.pool.cases",
              "library/s008/forecasting.origin_select.cases", "library/s008/forecasting.bagging.cases"]


def replay(chk):
    for rel in CASE_FILES:
        path = os.path.join(TESTS_DIR, rel)
        if not os.path.exists(path):
            continue
        for suite, rows in read_cases(path):
            for no, module, function, args, line in rows:
                exp = expected_of(line)
                if exp is None or exp[0] in ("unknown", "arity"):
                    continue
                label = "%s:%d %s" % (os.path.basename(rel), no, function)
                try:
                    got = reply(module, function, args, Fits())
                except LookupError:
                    continue  # needs a fitted model: checked by the C++ test
                except Generic:
                    got = "generic"
                except KeyError:
                    got = "unknown function"
                want = "generic" if exp[0] == "generic" else '{"result":%s}' % exp[1]
                chk.true(label, got == want, got, want)


def self_checks(chk):
    # The keyed words: numpy's Philox against the rounds written out.
    for counter, key in (([0, FAMILY, 0, 0], [0, 0]), ([3, FAMILY, 7, 0], [12345, 6]),
                         ([2 ** 64 - 1, FAMILY, 2 ** 40, 0], [2 ** 63, 2 ** 64 - 1])):
        chk.true("philox %r %r" % (counter, key), philox_block(counter, key) == philox_rounds(counter, key),
                 philox_block(counter, key), philox_rounds(counter, key))
    # The family id of the bagging streams.
    h = 0xCBF29CE484222325
    for byte in bytes(8) + b"forecasting.bagging":
        h = ((h ^ byte) * 0x100000001B3) % 2 ** 64
    chk.true("family", h % 65527 + 8 == FAMILY, h % 65527 + 8, FAMILY)


def main():
    if len(sys.argv) >= 5 and sys.argv[1] in ("--needs", "--expect"):
        module, function, args = sys.argv[2], sys.argv[3], sys.argv[4]
        if sys.argv[1] == "--needs":
            fits = Fits(collect=True)
            try:
                reply(module, function, args, fits)
            except (Generic, LookupError):
                pass
            print("\n".join(fits.needs))
            return
        replies = {}
        with open(sys.argv[5], encoding="utf-8") as f:
            for line in f:
                key, _, text = line.rstrip("\n").partition("\t")
                if key:
                    replies[key] = text
        try:
            print(reply(module, function, args, Fits(replies)))
        except Generic:
            print("generic")
        return
    chk = Checker(CASE_FILES)
    self_checks(chk)
    replay(chk)
    chk.finish()


if __name__ == "__main__":
    main()
