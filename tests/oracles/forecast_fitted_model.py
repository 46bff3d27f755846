#!/usr/bin/env python3
"""Module forecasting.fitted of worker_s008, modelled from its rules: the
damped-trend and additive seasonal recursions, the closed-form initial-state
solve, the bounded simplex search, the golden-section searches, the theta
fits and the dynamic optimised theta fit, with every fused step exact through
fractions and the engine's own ln (simcore).

Run with no arguments: it checks the stated examples by value, replays
tests/library/s008/forecasting.fitted.cases (every ok, arity and unknown
expectation) and checks the golden search traces written in
tests/library/s008/forecasting_fitted_test.cpp. `--write` rewrites the ok
lines of the case file with the model's replies; `--golden` prints the
traces the C++ test holds."""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import (Checker, Refused, TESTS_DIR, decode_typed, div, expected_of, read_cases,  # noqa: E402
                    rewrite_ok_lines, split_tokens, typed_arguments)
from simcore import eln, epow, fma  # noqa: E402

MODULE = "forecasting.fitted"
CASES = "library/s008/forecasting.fitted.cases"
CPP_TEST = "library/s008/forecasting_fitted_test.cpp"
NAN = math.nan

from forecast_contract_model import status_name as name  # noqa: E402  (the status vocabulary)


def fin(x):
    return math.isfinite(x)


def mul(a, b):
    try:
        return a * b
    except OverflowError:
        return math.inf


# ------------------------------------------------------------ input checks


def series_check(y):
    if len(y) == 0:
        return 301
    if len(y) > 4194304:
        return 303
    if not all(fin(v) for v in y):
        return 302
    return 300


def horizon_check(n, h):
    if h < 1:
        return 305
    if h > 65536:
        return 303
    if h > n:
        return 305
    return 300


def first_checks(y, h):
    s = series_check(y)
    return s if s != 300 else horizon_check(len(y), h)


# ------------------------------------------------ point routines it relies on


def linear_trend_fit(v):
    """Least-squares [intercept, slope] against t = 0 .. n-1."""
    n = len(v)
    st = sy = sty = stt = 0.0
    for i, x in enumerate(v):
        t = float(i)
        st += t
        sy += x
        sty = fma(t, x, sty)
        stt = fma(t, t, stt)
    den = fma(n, stt, -(st * st))
    if abs(den) < 1e-15:
        return [sy / n, 0.0]
    slope = div(fma(n, sty, -(st * sy)), den)
    return [fma(-slope, st, sy) / n, slope]


def ses_one_step_errors(x, alpha):
    level, sse, sae = x[0], 0.0, 0.0
    for t in range(1, len(x)):
        e = x[t] - level
        sae += abs(e)
        sse = fma(e, e, sse)
        level = fma(1.0 - alpha, level, alpha * x[t])
    if not (fin(sse) and fin(sae)):
        return []
    return [sse, sae / (len(x) - 1)]


def ses_level(v, alpha):
    level = v[0]
    for t in range(1, len(v)):
        level = fma(1.0 - alpha, level, alpha * v[t])
    return [level] if fin(level) else []


def theta_forecast(y, theta, alpha, h):
    """(status, forecasts) of the point theta forecast."""
    s = first_checks(y, h)
    if s != 300:
        return s, []
    if not fin(alpha):
        return 302, []
    if alpha <= 0 or alpha > 1:
        return 307, []
    if not fin(theta):
        return 302, []
    if theta < 1 or theta > 1e6:
        return 307, []
    a, b = linear_trend_fit(y)
    if not (fin(a) and fin(b)):
        return 302, []
    n = len(y)
    z = [fma(fma(b, float(t), a), 1.0 - theta, theta * y[t]) for t in range(n)]
    if not all(fin(v) for v in z):
        return 302, []
    lv = ses_level(z, alpha)
    if not lv:
        return 302, []
    out = []
    for k in range(1, h + 1):
        # the line at time n + k - 1 as every line value here: one fused step
        v = fma(1.0 - 1.0 / theta, fma(b, float(n + k - 1), a), (1.0 / theta) * lv[0])
        if not fin(v):
            return 302, []
        out.append(v)
    return 300, out


# ------------------------------------------------------------- recursions


def damped_trend_run(y, alpha, beta, phi, l, b):
    sse = sae = 0.0
    for t, yt in enumerate(y):
        bp = phi * b
        f = l + bp
        e = yt - f
        sse = fma(e, e, sse)
        if t >= 1:
            sae += abs(e)
        l = fma(alpha, e, f)
        b = fma(beta, e, bp)
    if not (fin(l) and fin(b) and fin(sse)):
        return []
    return [sse, l, b, sae]


def additive_seasonal_run(y, m, states, alpha, beta, gamma, l, b):
    if m < 2 or len(states) != m:
        return []
    s = list(states)
    sse = sae = 0.0
    ratio = beta / alpha
    k = m - 1
    for t, yt in enumerate(y):
        k = (m - 1 - t) % m
        sk = s[k]
        e = yt - ((l + b) + sk)
        sse = fma(e, e, sse)
        if t >= 1:
            sae += abs(e)
        s[k] = fma(gamma, (yt - (l + b)) - sk, sk)
        l2 = fma(alpha, (yt - sk) - (l + b), l + b)
        b = fma(ratio, (l2 - l) - b, b)
        l = l2
    if not (fin(sse) and fin(l) and fin(b) and all(fin(v) for v in s)):
        return []
    last = (m - 1 - (len(y) - 1)) % m if y else 0
    return [sse, l, b, sae] + [s[(last + j) % m] for j in range(m)]


def objective_of(run, length, n):
    if len(run) != length:
        return NAN
    sse = run[0]
    return float(n) * (eln(sse) if sse > 0 else eln(sse + 1e-8))


def fitted_objective(y, x, damped, period, theta_mode):
    if theta_mode:
        r = dotm_run(y, x[0], x[1], x[2])
        return r[0] if len(r) == 7 else NAN
    if period < 2:
        if damped:
            return objective_of(damped_trend_run(y, x[0], x[1], x[2], x[3], x[4]), 4, len(y))
        return objective_of(damped_trend_run(y, x[0], x[1], 1.0, x[2], x[3]), 4, len(y))
    tail = x[5:period + 4]
    total = 0.0
    for v in tail:
        total += v
    states = list(tail) + [-total]
    return objective_of(additive_seasonal_run(y, period, states, *x[:5]), period + 4, len(y))


# ---------------------------------------------------------------- searches


def clamp(x, lo, hi):
    for i in range(len(x)):
        if x[i] < lo[i]:
            x[i] = lo[i]
        if x[i] > hi[i]:
            x[i] = hi[i]
    return x


def simplex(f, x0, lo, hi, trace=None):
    """Nelder-Mead with clamped trial points; trace collects (point, value)."""
    S = len(x0)

    def ev(x):
        v = f(x)
        if trace is not None:
            trace.append((list(x), v))
        return v

    p = clamp(list(x0), lo, hi)
    verts = []
    for i in range(S):
        v = list(p)
        w = 0.0001 if p[i] == 0 else p[i] * 1.05
        if lo[i] > w:
            w = lo[i]
        if hi[i] < w:
            w = hi[i]
        v[i] = w
        verts.append(v)
    verts.append(list(p))
    vals = [ev(v) for v in verts]
    if not any(fin(v) for v in vals):
        return [], 0
    exp_c = 1.0 + 2.0 / S
    con_c = 0.75 - 1.0 / (2.0 * S)
    shr_c = 1.0 - 1.0 / S
    order = list(range(S + 1))
    iterations = 0
    for _ in range(1000):
        iterations += 1
        for i in range(1, S + 1):  # insertion from the previous order
            j = i
            while j > 0 and vals[order[j - 1]] > vals[order[j]]:
                order[j - 1], order[j] = order[j], order[j - 1]
                j -= 1
        best, sw, worst = order[0], order[S - 1], order[S]
        total = 0.0
        for v in vals:
            total += v
        mean = total / (S + 1)
        sq = 0.0
        for v in vals:
            sq = fma(v - mean, v - mean, sq)
        var = sq / (S + 1)
        if fin(var) and math.sqrt(var) < 1e-4:
            break
        c = []
        for j in range(S):
            acc = 0.0
            for v in verts:
                acc += v[j]
            c.append((acc - verts[worst][j]) / S)
        xr = clamp([c[j] + (c[j] - verts[worst][j]) for j in range(S)], lo, hi)
        fr = ev(xr)
        fb, fs, fw = vals[best], vals[sw], vals[worst]
        shrink = False
        if fr < fb:
            xe = clamp([fma(exp_c, xr[j] - c[j], c[j]) for j in range(S)], lo, hi)
            fe = ev(xe)
            verts[worst], vals[worst] = (xe, fe) if fe < fr else (xr, fr)
        elif fb <= fr < fs:
            verts[worst], vals[worst] = xr, fr
        elif fs <= fr < fw:
            xc = clamp([fma(con_c, xr[j] - c[j], c[j]) for j in range(S)], lo, hi)
            fc = ev(xc)
            if fc <= fr:
                verts[worst], vals[worst] = xc, fc
            else:
                shrink = True
        else:
            xi = clamp([fma(-con_c, xr[j] - c[j], c[j]) for j in range(S)], lo, hi)
            fi = ev(xi)
            if fi < fw:
                verts[worst], vals[worst] = xi, fi
            else:
                shrink = True
        if shrink:
            for i in range(S + 1):
                if i == best:
                    continue
                verts[i] = clamp([fma(shr_c, verts[i][j] - verts[best][j], verts[best][j]) for j in range(S)], lo, hi)
                vals[i] = ev(verts[i])
    for i in order:  # the first-ranked vertex with a finite value
        if fin(vals[i]):
            return list(verts[i]), iterations
    return [], iterations


def bounded_simplex(y, x0, lo, hi, damped, period, theta_mode, trace=None):
    return simplex(lambda x: fitted_objective(y, x, damped, period, theta_mode), x0, lo, hi, trace)[0]


def golden(lo, hi, f, probes=None):
    r = 0.6180339887498949
    for _ in range(28):
        d = (hi - lo) * r
        x1, x2 = hi - d, lo + d
        f1, f2 = f(x1), f(x2)
        if probes is not None:
            probes.extend([x1, x2])
        if f2 > f1:
            hi = x2
        else:
            lo = x1
    return (lo + hi) * 0.5


# ----------------------------------------------------------------- records


def fitted_record(status, method, h, n, fc=(), ok=False, nums=(0.0,) * 10, init_status=None, solved=False,
                  params=0):
    init_status = status if init_status is None else init_status
    return ["FittedForecast", status, method, h, n, list(fc), ok] + list(nums) + [
        init_status, solved, params, name(status), name(init_status)]


def init_solve(y, alpha, beta, phi):
    def rec(status, usable=False, solved=False, level=0.0, trend=0.0, sse=0.0, det=0.0):
        return ["InitSolve", status, usable, solved, level, trend, sse, det, name(status)]

    s = series_check(y)
    if s != 300:
        return rec(s)
    for p in (alpha, beta, phi):
        if not fin(p):
            return rec(302)
        if p <= 0 or p > 1:
            return rec(307)
    r = q = 0.0
    pl, pb, ql, qb = 1.0, 0.0, 0.0, 1.0
    saa = scc = say = scy = sac = 0.0
    for yt in y:
        z = r + phi * q
        r = fma(alpha, yt - z, z)
        q_new = fma(beta, yt - z, phi * q)
        a = pl + phi * ql
        c = pb + phi * qb
        pl, pb = fma(-alpha, a, a), fma(-alpha, c, c)
        ql, qb = fma(-beta, a, phi * ql), fma(-beta, c, phi * qb)
        q = q_new
        Y = yt - z
        saa, scc = fma(a, a, saa), fma(c, c, scc)
        say, scy = fma(a, Y, say), fma(c, Y, scy)
        sac += mul(a, c)
    if not all(fin(v) for v in (saa, scc, say, scy, sac)):
        return rec(302)
    det = fma(-sac, sac, mul(saa, scc))
    if det <= mul(saa, scc) * 2.0 ** -46:
        run = damped_trend_run(y, alpha, beta, phi, y[0], 0.0)
        return rec(306, True, False, y[0], 0.0, run[0] if run else 0.0, det)
    l0 = div(fma(scc, say, -mul(sac, scy)), det)
    b0 = div(fma(saa, scy, -mul(sac, say)), det)
    run = damped_trend_run(y, alpha, beta, phi, l0, b0) if fin(l0) and fin(b0) else []
    if not run:
        return rec(302, det=det)
    return rec(300, True, True, l0, b0, run[0], det)


HOLT_ALPHA0 = 0.20006000000000002
HOLT_BETA0 = 0.020096000000000003


def holt_damped_fitted(y, h, damped, method):
    n = len(y)
    s = first_checks(y, h)
    if s != 300:
        return fitted_record(s, method, h, n)
    if n < 2:
        return fitted_record(306, method, h, n)
    if n > 536870:
        return fitted_record(310, method, h, n)
    m = min(n, 10)
    sx = sy = sxx = sxy = 0.0
    for i in range(m):
        x = float(i + 1)
        sx += x
        sy += y[i]
        sxx = fma(x, x, sxx)
        sxy = fma(x, y[i], sxy)
    D = fma(sxx, float(m), -(sx * sx))
    if D == 0:
        return fitted_record(319, method, h, n)
    b = div(fma(sxy, float(m), -(sx * sy)), D)
    a = fma(-sx, b, sy) / m
    if not (fin(a) and fin(b)):
        return fitted_record(319, method, h, n)
    if damped:
        x0, lo, hi = ([HOLT_ALPHA0, HOLT_BETA0, 0.9782, a, b], [0.0001, 0.0001, 0.8, NAN, NAN],
                      [0.9999, HOLT_ALPHA0, 0.98, NAN, NAN])
    else:
        x0, lo, hi = [HOLT_ALPHA0, HOLT_BETA0, a, b], [0.0001, 0.0001, NAN, NAN], [0.9999, HOLT_ALPHA0, NAN, NAN]
    best = bounded_simplex(y, x0, lo, hi, damped, 1, False)
    if len(best) != len(x0):
        return fitted_record(319, method, h, n)
    alpha, beta = best[0], best[1]
    phi = best[2] if damped else 1.0
    l0, b0 = best[-2], best[-1]
    run = damped_trend_run(y, alpha, beta, phi, l0, b0)
    if not run:
        return fitted_record(302, method, h, n)
    init = init_solve(y, alpha, beta, phi)
    fc, w, acc = [], 1.0, 0.0
    for _ in range(h):
        w *= phi
        acc += w
        f = fma(run[2], acc, run[1])
        if not fin(f):
            return fitted_record(302, method, h, n)
        fc.append(f)
    nums = (alpha, beta, 0.0, phi, l0, b0, run[1], run[2], run[0], run[3] / (n - 1))
    return fitted_record(300, method, h, n, fc, True, nums, init[1], init[3], 5 if damped else 4)


def seasonal_start(y, m):
    """(start vector, lower, upper) of the seasonal search, or None."""
    n = len(y)
    half = m // 2
    if n < m + 2 * half:
        return None
    sums, counts = [0.0] * m, [0] * m
    for D in range(n - m if m % 2 == 0 else n - m + 1):
        if m % 2:
            acc = 0.0
            for i in range(m):
                acc += y[D + i]
        else:
            acc = 0.5 * y[D]
            for i in range(1, m):
                acc += y[D + i]
            acc = fma(0.5, y[D + m], acc)
        ma = acc / m
        t = D + half
        sums[t % m] += y[t] - ma
        counts[t % m] += 1
    if 0 in counts:
        return None
    q = [sums[k] / counts[k] for k in range(m)]
    tot = 0.0
    for v in q:
        tot += v
    mean = tot / m
    q = [v - mean for v in q]
    J = min(max(10, 2 * m), n)
    sT = sz = szT = sTT = 0.0
    for t in range(J):
        T = float(t + 1)
        z = y[t] - q[t % m]
        sT += T
        sz += z
        szT = fma(z, T, szT)
        sTT = fma(T, T, sTT)
    H = fma(float(J), sTT, -(sT * sT))
    if H == 0:
        return None
    slope = div(fma(float(J), szT, -(sT * sz)), H)
    intercept = fma(-slope, sT, sz) / J
    if not (fin(slope) and fin(intercept)):
        return None
    alpha0 = 0.0001 + 0.19996000000000003 / m
    beta_hi = min(alpha0, 0.9999)
    beta0 = 0.0001 + 0.1 * (beta_hi - 0.0001)
    gamma_hi = min(1.0 - alpha0, 0.9999)
    gamma0 = 0.0001 + 0.05 * (gamma_hi - 0.0001)
    x0 = [alpha0, beta0, gamma0, intercept, slope] + [q[k] for k in range(m - 1, 0, -1)]
    if not all(fin(v) for v in x0):
        return None
    lo = [0.0001] * 3 + [NAN] * (m + 1)
    hi = [0.9999, beta_hi, gamma_hi] + [NAN] * (m + 1)
    return x0, lo, hi


def additive_seasonal_fit(y, m):
    start = seasonal_start(y, m)
    if start is None:
        return []
    best = bounded_simplex(y, *start, False, m, False)
    if len(best) != m + 4:
        return []
    tot = 0.0
    for v in best[5:]:
        tot += v
    return best + [-tot]


def ets_aaa_fitted(y, p, h):
    n = len(y)
    s = first_checks(y, h)
    if s != 300:
        return fitted_record(s, 6, h, n)
    if p < 1:
        return fitted_record(308, 6, h, n)
    if p > 4194304:
        return fitted_record(303, 6, h, n)
    if p == 1:
        if n < 2:
            return fitted_record(306, 6, h, n)
        return holt_damped_fitted(y, h, False, 6)
    if n < p + 2 * (p // 2):
        return fitted_record(308, 6, h, n)
    if n > 1073741824 // p or n > 4294967296 // (1000 * p + 7000):
        return fitted_record(310, 6, h, n)
    fit = additive_seasonal_fit(y, p)
    if len(fit) != p + 5:
        return fitted_record(319, 6, h, n)
    run = additive_seasonal_run(y, p, fit[5:], *fit[:5])
    if len(run) != p + 4:
        return fitted_record(302, 6, h, n)
    fc = []
    for k in range(1, h + 1):
        f = fma(float(k), run[2], run[1]) + run[4 + (-k) % p]
        if not fin(f):
            return fitted_record(302, 6, h, n)
        fc.append(f)
    nums = (fit[0], fit[1], fit[2], 1.0, fit[3], fit[4], run[1], run[2], run[0], run[3] / (n - 1))
    return fitted_record(300, 6, h, n, fc, True, nums, 300, False, p + 4)


# -------------------------------------------------------------- theta fits


def theta_record(status, h, n, fc=(), theta=0.0, alpha=0.0, sse=0.0, mae=0.0):
    return ["ThetaFit", status, h, n, list(fc), status == 300, theta, alpha, sse, mae, name(status)]


def theta_line_fit(y, a, b, theta, probes=None):
    z = []
    for t, yt in enumerate(y):
        v = fma(fma(b, float(t), a), 1.0 - theta, mul(theta, yt))
        if not fin(v):
            return []
        z.append(v)

    def sse(alpha):
        e = ses_one_step_errors(z, alpha)
        return e[0] if e else NAN

    alpha = golden(0.01, 0.99, sse, probes)
    e = ses_one_step_errors(z, alpha)
    if not e:
        return []
    inv = 1.0 / theta
    return [alpha, inv * inv * e[0], e[1] * inv]


def theta_fitted_at(y, theta, h):
    n = len(y)
    s = first_checks(y, h)
    if s != 300:
        return theta_record(s, h, n)
    if n < 3:
        return theta_record(306, h, n)
    if not fin(theta):
        return theta_record(302, h, n)
    if theta < 1 or theta > 1e6:
        return theta_record(307, h, n)
    a, b = linear_trend_fit(y)
    if not (fin(a) and fin(b)):
        return theta_record(302, h, n)
    fit = theta_line_fit(y, a, b, theta)
    if len(fit) != 3:
        return theta_record(302, h, n)
    status, fc = theta_forecast(y, theta, fit[0], h)
    if status != 300:
        return theta_record(status, h, n)
    return theta_record(300, h, n, fc, theta, fit[0], fit[1], fit[2])


def theta_search(y, probes=None):
    a, b = linear_trend_fit(y)

    def f(theta):
        r = theta_line_fit(y, a, b, theta)
        return r[1] if len(r) == 3 else NAN

    return golden(1.0, 10.0, f, probes)


def theta_fitted(y, h):
    n = len(y)
    s = first_checks(y, h)
    if s != 300:
        return theta_record(s, h, n)
    if n < 3:
        return theta_record(306, h, n)
    if n >= 1298751:
        return theta_record(310, h, n)
    a, b = linear_trend_fit(y)
    if not (fin(a) and fin(b)):
        return theta_record(302, h, n)
    return theta_fitted_at(y, theta_search(y), h)


# -------------------------------------------------- dynamic optimised theta


def dotm_run(y, l0, alpha, theta):
    n = len(y)
    if n == 0:
        return []
    keep = 1.0 - alpha
    l = fma(keep, l0, alpha * y[0])
    m, B, A = y[0], 0.0, y[0]
    sabs = abs(y[0])
    sse = sae = sse3 = 0.0
    c = 1.0 - 1.0 / theta
    for t in range(1, n):
        T = float(t)
        f = fma(c, fma(A, epow(keep, T), div(mul(B, 1.0 - epow(keep, T + 1.0)), alpha)), l)
        e = y[t] - f
        sse += mul(e, e)
        if t >= 3:
            sse3 += mul(e, e)
        sae += abs(e)
        sabs += abs(y[t])
        m2 = fma(m, T, y[t]) / (T + 1.0)
        B2 = fma(B, T - 1.0, 6.0 * (y[t] - m) / (T + 1.0)) / (T + 2.0)
        A2 = m2 + (T + 2.0) * B2 * -0.5
        l = fma(keep, l, alpha * y[t])
        m, B, A = m2, B2, A2
    if not all(fin(v) for v in (sae, sse, l, m, A, B)):
        return []
    scale = sabs / n
    if not scale > 1e-10:
        scale = 1e-10
    return [sse3 / scale, l, m, A, B, sse, sae]


def dotm_forecast_path(k0, h, alpha, theta, l, m, A, B):
    keep = 1.0 - alpha
    c = 1.0 - 1.0 / theta
    out = []
    for k in range(k0, k0 + h):
        K = float(k)
        f = l + c * (A * epow(keep, K) + (B * (1.0 - epow(keep, K + 1.0))) / alpha)
        if not fin(f):
            return []
        out.append(f)
        B2 = (B * (K - 1.0) + ((f - m) * 6.0) / (K + 1.0)) / (K + 2.0)
        m = (K * m + f) / (K + 1.0)
        B = B2
        A = m + (K + 2.0) * B * -0.5
        l = fma(keep, l, alpha * f)
    return out


def dotm_record(status, h, n, fc=(), nums=(0.0,) * 5):
    return ["DotmFit", status, h, n, list(fc), status == 300] + list(nums) + [name(status)]


DOTM_X0_LO_HI = ([-1e10, 0.1, 1.0], [1e10, 0.99, 1e10])


def dotm_fitted(y, h):
    n = len(y)
    s = first_checks(y, h)
    if s != 300:
        return dotm_record(s, h, n)
    if n < 4:
        return dotm_record(306, h, n)
    if n >= 536871:
        return dotm_record(310, h, n)
    lo, hi = DOTM_X0_LO_HI
    best = bounded_simplex(y, [0.5 * y[0], 0.5, 2.0], lo, hi, False, 1, True)
    if len(best) != 3:
        return dotm_record(319, h, n)
    run = dotm_run(y, *best)
    if len(run) != 7:
        return dotm_record(302, h, n)
    path = dotm_forecast_path(n, h, best[1], best[2], run[1], run[2], run[3], run[4])
    if len(path) != h:
        return dotm_record(302, h, n)
    return dotm_record(300, h, n, path, (best[0], best[1], best[2], run[5], run[6] / (n - 1)))


# --------------------------------------------------------------- the wire


def text(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if not fin(v):
            raise ValueError("non-finite field")
        return repr(v)
    if isinstance(v, str):
        return json.dumps(v)
    return "[" + ",".join(text(x) for x in v) + "]"


def record_text(rec):
    return '{"__corvane_struct":"%s","v":[%s]}' % (rec[0], ",".join(text(x) for x in rec[1:]))


TABLE = {
    "fitted_init_solve": (init_solve, "LFFF"),
    "holt_fitted": (lambda y, h: holt_damped_fitted(y, h, False, 5), "LI"),
    "damped_fitted": (lambda y, h: holt_damped_fitted(y, h, True, 5), "LI"),
    "ets_aaa_fitted": (ets_aaa_fitted, "LII"),
    "theta_fitted_at": (theta_fitted_at, "LFI"),
    "theta_fitted": (theta_fitted, "LI"),
    "dotm_fitted": (dotm_fitted, "LI"),
}


class Generic(Exception):
    pass


def reply(function, args_text):
    if function not in TABLE:
        return ("unknown",)
    f, kinds = TABLE[function]
    tokens = split_tokens(args_text)
    if len(tokens) != len(kinds):
        return ("arity", len(tokens))
    try:
        values = [decode_typed(k, tok) for tok, k in zip(tokens, kinds)]
        return ("ok", record_text(f(*values)))
    except (Generic, Refused, ValueError):
        return ("generic",)


# ---------------------------------------------------- stated examples, traces


def stated_examples(check):
    for S, want in ((3, (1.6666666666666665, 0.5833333333333334, 0.6666666666666667)),
                    (4, (1.5, 0.625, 0.75)), (5, (1.4, 0.65, 0.8))):
        got = (1.0 + 2.0 / S, 0.75 - 1.0 / (2.0 * S), 1.0 - 1.0 / S)
        check.true("simplex coefficients S=%d" % S, got == want, got, want)
    a12 = 0.0001 + 0.19996000000000003 / 12
    check.true("m=12 alpha0 0.016763333...", abs(a12 - 0.016763333333333333) < 1e-17, a12, "0.016763333...")
    a2 = 0.0001 + 0.19996000000000003 / 2
    b2 = 0.0001 + 0.1 * (min(a2, 0.9999) - 0.0001)
    g_hi = min(1.0 - a2, 0.9999)
    g2 = 0.0001 + 0.05 * (g_hi - 0.0001)
    got = (a2, b2, g_hi, g2)
    want = (0.10008, 0.010098, 0.89992, 0.045091)
    check.true("m=2 start weights", all(abs(g - w) <= 1e-15 * w for g, w in zip(got, want)), got, want)
    check.true("Holt start doubles", HOLT_ALPHA0 == 0.0001 + 0.2 * (0.9999 - 0.0001)
               and HOLT_BETA0 == 0.0001 + 0.1 * (HOLT_ALPHA0 - 0.0001)
               and HOLT_ALPHA0 == math.nextafter(0.20006, 1) and HOLT_BETA0 == math.nextafter(0.020096, 1),
               (HOLT_ALPHA0, HOLT_BETA0), "ulp above 0.20006, 0.020096")
    # a start of 1.5 under [0.0001, 0.9999] is clamped and its perturbation comes back
    tr = []
    simplex(lambda x: 0.0, [1.5, 0.0], [0.0001, NAN], [0.9999, NAN], tr)
    pts = [p for p, _ in tr]
    want = [[0.9999, 0.0], [0.9999, 0.0001], [0.9999, 0.0]]
    check.true("clamped start simplex", pts == want, pts, want)
    # a zero-sum seasonal pattern on a line: the start vector fits exactly
    y = [5.0 + 0.5 * t + (1.0, -2.0, 3.0, -2.0)[t % 4] for t in range(16)]
    x0 = seasonal_start(y, 4)[0]
    got = [x0[3], x0[4]] + x0[5:]
    want = [4.5, 0.5, -2.0, 3.0, -2.0]
    check.true("seasonal start of a line plus a pattern", all(abs(g - w) < 1e-12 for g, w in zip(got, want)),
               got, want)
    check.true("its start vector has no one-step error",
               additive_seasonal_run(y, 4, x0[5:] + [-(x0[5] + x0[6] + x0[7])], *x0[:5])[0] < 1e-20, x0, "SSE 0")
    fit = additive_seasonal_fit(y, 4)
    check.true("seasonal fit ends with m + 5 values", len(fit) == 9, len(fit), 9)
    # the initial-state solve recovers a noiseless damped trend
    l, b, ys = 10.0, 2.0, []
    for _ in range(12):
        f = l + 0.9 * b
        ys.append(f)
        l, b = f, 0.9 * b
    r = init_solve(ys, 0.5, 0.3, 0.9)
    check.true("init solve of a noiseless damped trend", r[1] == 300 and abs(r[4] - 10) < 1e-9 and abs(r[5] - 2) < 1e-9
               and r[6] < 1e-18, r, "level 10, trend 2, SSE 0")


# Golden traces of the C++ test: its literals are checked here.
TRACE_START = [1.5, -0.5]
TRACE_LO = [-2.0, NAN]
TRACE_HI = [2.0, 3.0]


def rosen(x):
    """A bent valley with an undefined strip, evaluated with plain steps."""
    if x[0] > 1.9:
        return NAN
    u = x[1] - x[0] * x[0]
    v = 1.0 - x[0]
    return v * v + 10.0 * (u * u)


def pinhole(x):
    """Undefined exactly at the first start vertex, a bowl elsewhere."""
    if x[0] == 1.05:
        return NAN
    u, v = x[0] - 2.0, x[1] - 1.0
    return u * u + v * v


TRACE_SERIES = [3.0, 4.5, 4.0, 6.5, 7.0, 6.0, 8.5, 9.0, 11.0, 10.5, 12.0]
GOLDEN_SERIES = [2.0, 3.5, 3.0, 5.5, 4.0, 6.5, 7.5]


def golden_traces():
    """Name -> list of numbers, as the C++ test prints them."""
    out = {}
    tr = []
    best, iters = simplex(rosen, TRACE_START, TRACE_LO, TRACE_HI, tr)
    out["rosen"] = [float(len(tr)), float(iters)] + [v for _, v in tr[:12]] + [tr[-1][1]] + best
    # the undefined first vertex never moves: the answer is the earliest finite one
    tr = []
    best, iters = simplex(pinhole, [1.0, 0.0], [NAN, NAN], [NAN, NAN], tr)
    out["pinhole"] = [float(len(tr)), float(iters)] + [v for _, v in tr[1:9]] + best
    tr = []
    x0 = [HOLT_ALPHA0, HOLT_BETA0, 0.9782, 2.0, 0.75]
    best = bounded_simplex(TRACE_SERIES, x0, [0.0001, 0.0001, 0.8, NAN, NAN], [0.9999, HOLT_ALPHA0, 0.98, NAN, NAN],
                           True, 1, False, tr)
    _, iters = simplex(lambda x: fitted_objective(TRACE_SERIES, x, True, 1, False), x0,
                       [0.0001, 0.0001, 0.8, NAN, NAN], [0.9999, HOLT_ALPHA0, 0.98, NAN, NAN])
    out["damped"] = [float(len(tr)), float(iters)] + [v for _, v in tr[:12]] + [tr[-1][1]] + best
    probes = []
    z = GOLDEN_SERIES
    alpha = golden(0.01, 0.99, lambda a: (ses_one_step_errors(z, a) or [NAN])[0], probes)
    out["golden_alpha"] = probes[:8] + probes[-2:] + [alpha]
    probes = []
    theta = theta_search(GOLDEN_SERIES, probes)
    out["golden_theta"] = probes[:8] + probes[-2:] + [theta]
    return out


def check_golden(check):
    for key, nums in golden_traces().items():
        for i, v in enumerate(nums):
            lit = repr(v)
            check.true("golden %s[%d] written in the C++ test" % (key, i), check.in_tests(lit), lit, "present")


def statsmodels_check(check, function, args, record_text_):
    """Runs the fitted weights and initial states through statsmodels' Holt-Winters
    recursions (error-correction trend weight beta = alpha x its trend weight):
    SSE, final level and trend, and the forecasts of the steps whose seasonal
    state it aligns as this module does (all steps without a season)."""
    try:
        import numpy as np
        from statsmodels.tsa.holtwinters import ExponentialSmoothing
    except ImportError:
        return
    v = json.loads(record_text_)["v"]
    if v[0] != 300:
        return
    tokens = typed_arguments(TABLE[function][1], args)
    y = np.array(tokens[0], dtype=float)
    period = tokens[1] if function == "ets_aaa_fitted" else 1
    alpha, beta, gamma, phi, l0, b0 = v[6:12]
    kw = dict(trend="add", damped_trend=function == "damped_fitted", initialization_method="known",
              initial_level=l0, initial_trend=b0)
    fit_kw = dict(smoothing_level=alpha, smoothing_trend=beta / alpha, optimized=False)
    steps = len(v[4])
    if period > 1:
        tail = [0.0] * period  # the states as the recursion started them
        fit = additive_seasonal_fit([float(x) for x in tokens[0]], period)
        tail = fit[5:]
        kw.update(seasonal="add", seasonal_periods=period, initial_seasonal=np.array(tail[::-1]))
        fit_kw["smoothing_seasonal"] = gamma
        steps = min(steps, period - 1)
    if function == "damped_fitted":
        fit_kw["damping_trend"] = phi
    r = ExponentialSmoothing(y, **kw).fit(**fit_kw)
    ours = [v[14], v[12], v[13]] + v[4][:steps]
    theirs = [float(r.sse), float(r.level[-1]), float(r.trend[-1])] + [float(x) for x in r.forecast(steps)]
    scale = max(abs(x) for x in theirs)
    ok = all(abs(a - b) <= 1e-9 * max(abs(b), 1e-3 * scale) for a, b in zip(ours, theirs))
    check.true("statsmodels %s %s" % (function, args[:40]), ok, ours, theirs)


def main():
    if "--golden" in sys.argv[1:]:
        for key, nums in golden_traces().items():
            print(key, "{" + ", ".join(repr(v) for v in nums) + "}")
        return
    if len(sys.argv) == 4 and sys.argv[1] == "--print":
        print(reply(sys.argv[2], sys.argv[3]))
        return
    write = "--write" in sys.argv[1:]
    path = os.path.join(TESTS_DIR, CASES)
    check = Checker([CASES, CPP_TEST] if os.path.exists(os.path.join(TESTS_DIR, CPP_TEST)) else [CASES])
    stated_examples(check)
    replacements = {}
    for suite, calls in read_cases(path, MODULE):
        for no, module, function, args, expect_line in calls:
            exp = expected_of(expect_line)
            if module != MODULE or exp is None or function == "raw":
                continue
            got = reply(function, args)
            label = "%s line %d: %s" % (suite, no, function)
            if exp[0] == "ok":
                if got[0] == "ok" and write:
                    replacements[no] = "ok " + got[1]
                    continue
                check.equal(label, got, ("ok", exp[1]), exp[1])
                if function in ("holt_fitted", "damped_fitted", "ets_aaa_fitted"):
                    statsmodels_check(check, function, args, exp[1])
            elif exp[0] == "arity":
                check.equal(label, got, ("arity", exp[1]), "arity %d" % exp[1])
            else:
                check.equal(label, got, exp, "")
    if not write:
        check_golden(check)
    if write:
        rewrite_ok_lines(path, replacements)
        print("rewrote %d ok lines" % len(replacements))
    check.finish()


if __name__ == "__main__":
    main()
