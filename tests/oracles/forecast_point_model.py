#!/usr/bin/env python3
"""Module forecasting.point of worker_s008, written from its rules: the
baselines, simple exponential smoothing, Holt's damped trend, the additive
seasonal forecast with classical seasonal indices, Theta and Theta with
drift, the Yule-Walker autoregression and the seasonal adjustment, with every
fused step exact through fractions.

Run with no arguments: it replays tests/library/s008/forecasting.point.cases
and checks every ok, generic, arity and unknown expectation. Independently of
the model it also checks, for each successful ar_forecast_checked row, the
innovation variance against statsmodels' yule_walker(method='mle') (which
uses the same biased autocovariances) and the forecast recomputed from
statsmodels' coefficients, and for each Theta-drift row the slope against
numpy.polyfit, all to 1e-9 relative. With --print FUNCTION ARGS it prints one
reply."""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, expected_of, read_cases  # noqa: E402
from forecast_contract_model import arguments, call, horizon_defect, period_defect, series_defect, status_name, \
    weight_defect  # noqa: E402
from simcore import fma  # noqa: E402

CASES = "library/s008/forecasting.point.cases"


def finite(x):
    return math.isfinite(x)


def failure(status, method, h, n):
    return ("PointForecast", [status, method, h, n, [], False, 0.0, False, 0.0, False, 0.0, False, 0,
                              status_name(status)])


def success(method, h, n, f, level, trend=None, variance=0.0, has_variance=False, count=0):
    return ("PointForecast", [300, method, h, n, f, True, level, True, 0.0 if trend is None else trend,
                              trend is not None, variance, has_variance, count, "ok"])


def common(series, h):
    s = series_defect(series)
    return s if s != 300 else horizon_defect(len(series), h)


def ses_level(values, alpha):
    if not values:
        return []
    level = values[0]
    for y in values[1:]:
        level = fma(1.0 - alpha, level, alpha * y)
    return [level] if finite(level) else []


def linear_trend_fit(values):
    n = float(len(values))
    si = sy = siy = sii = 0.0
    for k, y in enumerate(values):
        i = float(k)
        si = si + i
        sy = sy + y
        siy = fma(i, y, siy)
        sii = fma(i, i, sii)
    den = fma(n, sii, -(si * si))
    if abs(den) < 1e-15:
        return [sy / n if n else math.nan, 0.0]
    slope = fma(n, siy, -(si * sy)) / den
    return [fma(-slope, si, sy) / n, slope]


def holt_level_trend(y, alpha, beta):
    if not y:
        return []
    if len(y) == 1:
        return [y[0], 0.0]
    level, trend = y[0], y[1] - y[0]
    for v in y[1:]:
        new = fma(level + trend, 1.0 - alpha, alpha * v)
        trend = fma(1.0 - beta, trend, beta * (new - level))
        level = new
    return [level, trend] if finite(level) and finite(trend) else []


def seasonal_component(values, p):
    means = []
    for k in range(min(p, len(values))):
        xs = values[k::p]
        total = 0.0
        for v in xs:
            total = total + v
        means.append(total / len(xs))
    return [means[i % p] for i in range(len(values))]


def seasonal_indices(y, p):
    n = len(y)
    if p < 1 or n < 1:
        return []
    if p == 1:
        return [0.0]
    h = p // 2
    if n < p + 2 * h:
        return []
    d = []
    for t in range(h, n - h):
        total = 0.0
        for v in y[t - h:t - h + p]:
            total = total + v
        d.append(y[t] - total / p)
    m = seasonal_component(d, p)[:p]
    out = [m[(j - h) % p] for j in range(p)]
    return out if all(finite(v) for v in out) else []


def yule_walker(y, p):
    n = len(y)
    total = 0.0
    for v in y:
        total = total + v
    m = total / n
    q = min(p, n - 1)
    gamma = []
    for k in range(q + 1):
        acc = 0.0
        for i in range(n - k):
            acc = fma(y[i] - m, y[i + k] - m, acc)
        gamma.append(acc / n)
    if q == 0:
        return [0.0] * p, gamma[0]
    if gamma[0] <= 1e-300:
        return [0.0] * p, 0.0
    phi = [0.0] * (q + 1)
    v = gamma[0]
    for j in range(1, q + 1):
        a = gamma[j]
        for i in range(1, j):
            a = fma(-phi[i], gamma[j - i], a)
        kappa = a / v if v > 1e-300 else 0.0
        prev = list(phi)
        for i in range(1, j):
            phi[i] = prev[i] - kappa * prev[j - i]
        phi[j] = kappa
        v = v * fma(-kappa, kappa, 1.0)
        v = v if v > 0.0 else 0.0
    return phi[1:] + [0.0] * (p - q), v


def ar_recursion(y, phi, steps):
    total = 0.0
    for v in y:
        total = total + v
    m = total / len(y)
    z = [v - m for v in y]
    out = []
    for _ in range(steps):
        pred = 0.0
        for k, c in enumerate(phi):
            if len(z) - 1 - k < 0:
                break
            pred = fma(c, z[len(z) - 1 - k], pred)
        z.append(pred)
        out.append(pred + m)
    return out


def baseline_forecast(y, method, h, p):
    n = len(y)
    d = common(y, h)
    if d != 300:
        return failure(d, method, h, n)
    if method == 0:
        f = [y[-1]] * h
    elif method == 1:
        if n < 2:
            return failure(306, method, h, n)
        slope = (y[-1] - y[0]) / (n - 1)
        f = [fma(slope, float(k), y[-1]) for k in range(1, h + 1)]
    elif method == 2:
        total = 0.0
        for v in y:
            total = total + v
        f = [total / n] * h
    elif method == 3:
        if p < 1:
            return failure(308, method, h, n)
        if p > n:
            return failure(306, method, h, n)
        f = [y[n - p + (k % p)] for k in range(h)]
    else:
        return failure(311, method, h, n)
    if not all(finite(v) for v in f):
        return failure(302, method, h, n)
    return success(method, h, n, f, f[0])


def ets_ann_forecast(y, alpha, h):
    n = len(y)
    d = common(y, h)
    if d == 300:
        d = weight_defect(alpha)
    if d != 300:
        return failure(d, 4, h, n)
    level = ses_level(y, alpha)
    if not level:
        return failure(302, 4, h, n)
    return success(4, h, n, [level[0]] * h, level[0], count=1)


def damped_steps(level, trend, phi, h, season=None, n=0):
    out, w, s = [], 1.0, 0.0
    for k in range(1, h + 1):
        w = w * phi
        s = s + w
        v = fma(s, trend, level)
        if season is not None:
            v = v + season[(n + k - 1) % len(season)]
        if not finite(v):
            return None
        out.append(v)
    return out


def ets_aan_forecast(y, alpha, beta, phi, h):
    n = len(y)
    d = common(y, h)
    for x in (alpha, beta, phi):
        if d == 300:
            d = weight_defect(x)
    if d == 300 and n < 2:
        d = 306
    if d != 300:
        return failure(d, 5, h, n)
    lt = holt_level_trend(y, alpha, beta)
    f = damped_steps(lt[0], lt[1], phi, h) if lt else None
    if f is None:
        return failure(302, 5, h, n)
    return success(5, h, n, f, lt[0], lt[1], count=2)


def ets_aaa_forecast(y, alpha, beta, phi, p, h):
    n = len(y)
    d = common(y, h)
    if d == 300:
        d = period_defect(n, p)
    for x in (alpha, beta, phi):
        if d == 300:
            d = weight_defect(x)
    if d == 300 and n < 2:
        d = 306
    if d != 300:
        return failure(d, 6, h, n)
    s = seasonal_indices(y, p)
    if len(s) != p:
        return failure(308, 6, h, n)
    adj = [y[i] - s[i % p] for i in range(n)]
    if not all(finite(v) for v in adj):
        return failure(302, 6, h, n)
    lt = holt_level_trend(adj, alpha, beta)
    f = damped_steps(lt[0], lt[1], phi, h, s, n) if lt else None
    if f is None:
        return failure(302, 6, h, n)
    return success(6, h, n, f, lt[0], lt[1], count=p + 2)


def theta_forecast(y, theta, alpha, h):
    n = len(y)
    d = common(y, h)
    if d == 300:
        d = weight_defect(alpha)
    if d == 300 and not finite(theta):
        d = 302
    if d == 300 and (theta < 1 or theta > 1e6):
        d = 307
    if d != 300:
        return failure(d, 7, h, n)
    a, b = linear_trend_fit(y)
    z = [fma(fma(b, float(t), a), 1.0 - theta, theta * y[t]) for t in range(n)]
    if not finite(a) or not finite(b) or not all(finite(v) for v in z):
        return failure(302, 7, h, n)
    level = ses_level(z, alpha)
    if not level:
        return failure(302, 7, h, n)
    inv = 1.0 / theta
    f = [fma(1.0 - inv, fma(b, float(n + k - 1), a), inv * level[0]) for k in range(1, h + 1)]
    if not all(finite(v) for v in f):
        return failure(302, 7, h, n)
    return success(7, h, n, f, level[0], b, count=3)


def theta_drift_forecast(y, alpha, h):
    n = len(y)
    d = common(y, h)
    if d == 300:
        d = weight_defect(alpha)
    if d == 300 and n < 2:
        d = 306
    if d != 300:
        return failure(d, 8, h, n)
    b = linear_trend_fit(y)[1]
    level = ses_level(y, alpha)
    if not finite(b) or not level:
        return failure(302, 8, h, n)
    f = [fma(float(k), b, level[0]) for k in range(1, h + 1)]
    if not all(finite(v) for v in f):
        return failure(302, 8, h, n)
    return success(8, h, n, f, level[0], b, count=2)


def ar_forecast_checked(y, order, h):
    n = len(y)
    d = common(y, h)
    if d == 300:
        if order < 1:
            d = 307
        elif order > 1024:
            d = 303
        elif order > n - 1:
            d = 306
        elif order > 268435456 // (n + order):
            d = 303
    if d != 300:
        return failure(d, 9, h, n)
    phi, v = yule_walker(y, order)
    if not all(finite(c) for c in phi) or not finite(v):
        return failure(302, 9, h, n)
    f = ar_recursion(y, phi, h)
    if not all(finite(x) for x in f):
        return failure(302, 9, h, n)
    return success(9, h, n, f, y[-1], None, v, v > 0, sum(1 for c in phi if c != 0.0))


def deseasonalise_flat(y, p):
    n = len(y)
    d = series_defect(y)
    if d == 300:
        d = period_defect(n, p)
    s = seasonal_indices(y, p) if d == 300 else []
    if d == 300 and len(s) != p:
        d = 308
    adj = [y[i] - s[i % p] for i in range(n)] if d == 300 else []
    if d == 300 and not all(finite(v) for v in adj):
        d = 302
    if d != 300:
        return ("SeasonalAdjust", [d, p, n, 0, [], [], False, 0.0, 0.0, False, status_name(d)])
    total = 0.0
    for v in s:
        total = total + v
    worst, within = 0.0, True
    for i in range(n):
        e = abs((s[i % p] + adj[i]) - y[i])
        worst = max(worst, e)
        within = within and e <= abs(y[i]) * 2.0 ** -46
    return ("SeasonalAdjust", [300, p, n, (n - 2 * (p // 2)) // p, adj, s, True, total / p, worst, within, "ok"])


F, I, L = "f", "i", "l"
FUNCTIONS = {
    "ets_ann_forecast": ([L, F, I], ets_ann_forecast),
    "ets_aan_forecast": ([L, F, F, F, I], ets_aan_forecast),
    "theta_forecast": ([L, F, F, I], theta_forecast),
    "theta_drift_forecast": ([L, F, I], theta_drift_forecast),
    "ar_forecast_checked": ([L, I, I], ar_forecast_checked),
    "ets_aaa_forecast": ([L, F, F, F, I, I], ets_aaa_forecast),
    "baseline_forecast": ([L, I, I, I], baseline_forecast),
    "deseasonalise_flat": ([L, I], deseasonalise_flat),
}


def close(a, b, rel=1e-9):
    return abs(a - b) <= rel * max(1.0, abs(a), abs(b))


def independent_checks(chk, rows):
    try:
        import numpy
        from statsmodels.regression.linear_model import yule_walker as sm_yule_walker
    except ImportError:
        chk.true("numpy and statsmodels are installed", False, "missing", "installed")
        return
    for no, function, args, fields in rows:
        if function == "ar_forecast_checked" and fields[0] == 300 and fields[10] > 0:
            y, order, h = args
            rho, sigma = sm_yule_walker(numpy.array(y, dtype=float), order=order, method="mle")
            ok = close(float(sigma) ** 2, fields[10])
            chk.true("line %d innovation variance against statsmodels" % no, ok, fields[10], float(sigma) ** 2)
            mean = float(numpy.mean(y))
            z = [v - mean for v in y]
            ref = []
            for _ in range(h):
                z.append(sum(float(rho[k]) * z[-1 - k] for k in range(order)))
                ref.append(z[-1] + mean)
            chk.true("line %d forecast from statsmodels' coefficients" % no,
                     all(close(a, b) for a, b in zip(fields[4], ref)), fields[4], ref)
        if function == "theta_drift_forecast" and fields[0] == 300:
            slope = float(numpy.polyfit(numpy.arange(len(args[0]), dtype=float), numpy.array(args[0]), 1)[0])
            chk.true("line %d slope against numpy.polyfit" % no, close(slope, fields[8]), fields[8], slope)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--print":
        print(call(FUNCTIONS, sys.argv[2], sys.argv[3]))
        return
    chk = Checker([CASES])
    rows = []
    for suite, cases in read_cases(os.path.join(TESTS_DIR, CASES)):
        for no, module, function, args, expect in cases:
            want = expected_of(expect)
            if want is None:
                continue
            got = call(FUNCTIONS, function, args)
            chk.equal("line %d %s %s" % (no, function, args[:60]), got, want, literal=expect)
            if want[0] == "ok" and want[1].startswith('{"__corvane_struct":"PointForecast"'):
                rows.append((no, function, arguments(FUNCTIONS, function, args), json.loads(want[1])["v"]))
    independent_checks(chk, rows)
    chk.finish()


if __name__ == "__main__":
    main()
