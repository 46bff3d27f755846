#!/usr/bin/env python3
"""Module series of worker_s021, written from its rules, every fused step
exact through fractions.

Run with no arguments: it replays tests/library/s021/series.cases and checks
every ok, generic, nonfinite, arity and unknown expectation. Independently of
the model it checks, for each ok row, what a reference computes where the
algorithms coincide: the least-squares line of linear_extrapolation and
trend_strength against scipy.stats.linregress, the moving-average, naive,
seasonal-naive and drift forecasts and the error measures against NumPy, the
seasonality lag against statsmodels' acf (adjusted=False), all to 1e-12
relative. With --fill it writes the expectations of lone `?` lines."""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, fill_cases, replay_cases, split_tokens  # noqa: E402
from simcore import fma  # noqa: E402
from s021_seq_training import MAX_VALUES, WORK, floats, scalar, wrap_int  # noqa: E402

CASES = os.path.join(TESTS_DIR, "library/s021/series.cases")


def flist(v):
    if any(not math.isfinite(x) for x in v):
        raise Refused()
    return "[" + ",".join(repr(float(x)) for x in v) + "]"


def length(steps):
    if steps < 1:
        return 0
    if steps > MAX_VALUES:
        raise Refused()
    return steps


# ---------------------------------------------------------------- routines

def linear_trend_fit(v):
    n = float(len(v))
    sx = sy = sxy = sxx = 0.0
    for k, y in enumerate(v):
        x = float(k)
        sxy = fma(y, x, sxy)
        sx = sx + x
        sy = sy + y
        sxx = fma(x, x, sxx)
    d = fma(n, sxx, -(sx * sx))
    if abs(d) < 1e-15:
        return [sy / n if n else math.nan, 0.0]
    slope = fma(n, sxy, -(sx * sy)) / d
    return [fma(-slope, sx, sy) / n, slope]


def mean(v):
    s = 0.0
    for x in v:
        s = s + x
    return s / len(v)


def lag_autocorrelation(v, k):
    n = len(v)
    if k >= n or n <= 0:
        return 0.0
    m = mean(v)
    den = 0.0
    for x in v:
        den = fma(x - m, x - m, den)
    if den < 1e-15:
        return 0.0
    num = 0.0
    for i in range(n - k):
        num = fma(v[i] - m, v[i + k] - m, num)
    return num / den


def sma_forecast(v, window, steps):
    c = length(steps)
    if not v or window < 1:
        return [0.0] * c
    w = min(window, len(v))
    s = 0.0
    for x in v[len(v) - w:]:
        s = s + x
    return [s / w] * c


def linear_extrapolation(v, steps):
    c = length(steps)
    if not v:
        return [0.0] * c
    a, b = linear_trend_fit(v)
    return [fma(b, float(len(v) + k), a) for k in range(c)]


def weighted_moving_avg(v, weights):
    m, n = len(weights), len(v)
    if m == 0 or n == 0:
        raise Refused()  # a mean of nothing
    ws = acc = 0.0
    for j in range(m):
        i = n - m + j
        if i < 0:
            continue
        ws = ws + weights[j]
        acc = fma(weights[j], v[i], acc)
    if ws < 1e-15:
        return 0.0
    return acc / ws


def exponential_forecast(v, alpha, steps):
    c = length(steps)
    if not v:
        return [0.0] * c
    level = v[0]
    for x in v[1:]:
        level = fma(level, 1.0 - alpha, alpha * x)
    return [level] * c


def naive_forecast(v, steps):
    c = length(steps)
    return [v[-1] if v else 0.0] * c


def seasonal_naive(v, period, steps):
    c = length(steps)
    if not v or period < 1:
        return [0.0] * c
    e = min(period, len(v))
    return [v[len(v) - e + k % e] for k in range(c)]


def drift_forecast(v, steps):
    c = length(steps)
    n = len(v)
    if n == 0:
        return [0.0] * c
    if n == 1:
        return [v[0]] * c
    slope = (v[-1] - v[0]) / (n - 1)
    return [fma(float(k + 1), slope, v[-1]) for k in range(c)]


def forecast_accuracy(actual, forecast):
    n = len(actual)
    if n == 0 or len(forecast) < n:
        return []
    a = p = s = 0.0
    for i in range(n):
        d = actual[i] - forecast[i]
        a = a + abs(d)
        s = fma(d, d, s)
        if abs(actual[i]) > 1e-15:
            p = p + abs(d / actual[i])
    return [a / n, (p / n) * 100.0, math.sqrt(s / n)]


def trend_strength(v):
    n = len(v)
    if n < 2:
        raise Refused()  # no line through fewer than 2 points
    a, b = linear_trend_fit(v)
    m = mean(v)
    tot = res = 0.0
    for i, x in enumerate(v):
        tot = fma(x - m, x - m, tot)
        r = x - fma(b, float(i), a)
        res = fma(r, r, res)
    if tot < 1e-15:
        return 0.0
    r = 1.0 - res / tot
    return 0.0 if r < 0.0 else r


def detect_seasonality(v, max_lag):
    n = len(v)
    hi = n if max_lag >= n else max_lag + 1
    if hi < 3:
        raise Refused()  # no lag to search
    if (hi - 2) * n > WORK:
        raise Refused()
    best, answer = -2.0, 2
    for k in range(2, hi):
        r = lag_autocorrelation(v, k)
        if r > best:
            best, answer = r, k
    return answer


# ---------------------------------------------------------------- the wire

ARITY = {"sma_forecast": 3, "linear_extrapolation": 2, "weighted_moving_avg": 2, "exponential_forecast": 3,
         "naive_forecast": 2, "seasonal_naive": 3, "drift_forecast": 2, "forecast_accuracy": 2,
         "trend_strength": 1, "detect_seasonality": 2}


def scalar_reply(x):
    return "nonfinite" if not math.isfinite(x) else "ok " + repr(float(x))


def call(f, a):
    if f == "sma_forecast":
        return "ok " + flist(sma_forecast(floats(a[0]), wrap_int(a[1]), wrap_int(a[2])))
    if f == "linear_extrapolation":
        return "ok " + flist(linear_extrapolation(floats(a[0]), wrap_int(a[1])))
    if f == "weighted_moving_avg":
        return scalar_reply(weighted_moving_avg(floats(a[0]), floats(a[1])))
    if f == "exponential_forecast":
        return "ok " + flist(exponential_forecast(floats(a[0]), scalar(a[1]), wrap_int(a[2])))
    if f == "naive_forecast":
        return "ok " + flist(naive_forecast(floats(a[0]), wrap_int(a[1])))
    if f == "seasonal_naive":
        return "ok " + flist(seasonal_naive(floats(a[0]), wrap_int(a[1]), wrap_int(a[2])))
    if f == "drift_forecast":
        return "ok " + flist(drift_forecast(floats(a[0]), wrap_int(a[1])))
    if f == "forecast_accuracy":
        return "ok " + flist(forecast_accuracy(floats(a[0]), floats(a[1])))
    if f == "trend_strength":
        return scalar_reply(trend_strength(floats(a[0])))
    if f == "detect_seasonality":
        return "ok %d" % detect_seasonality(floats(a[0]), wrap_int(a[1]))
    raise AssertionError(f)


def model(module, function, args):
    a = split_tokens(args)
    if function not in ARITY:
        return "unknown"
    if len(a) != ARITY[function]:
        return "arity %d %d" % (len(a), ARITY[function])
    try:
        return call(function, a)
    except Refused:
        return "generic"


# ---------------------------------------------------------------- references

def close(x, y, rel=1e-12):
    return abs(x - y) <= rel * max(abs(x), abs(y), 1e-300) or (x == y)


def all_close(xs, ys, rel=1e-12):
    return len(xs) == len(ys) and all(close(x, y, rel) for x, y in zip(xs, ys))


def reference_check(c, module, function, args, expectation, where):
    import numpy as np
    from scipy import stats
    if not expectation.startswith("ok "):
        return
    got = json.loads(expectation[3:])
    a = split_tokens(args)
    v = floats(a[0])
    if not v or not all(math.isfinite(x) for x in v):
        return
    n = len(v)
    x = np.arange(n, dtype=float)
    if function == "linear_extrapolation" and n >= 2:
        fit = stats.linregress(x, v)
        want = [fit.slope * (n + k) + fit.intercept for k in range(wrap_int(a[1]))]
        c.true(where + " against scipy linregress", all_close(got, want, 1e-12), got, want)
    elif function == "trend_strength" and n >= 2 and np.var(v) > 0:
        r2 = stats.linregress(x, v).rvalue ** 2
        c.true(where + " against scipy linregress r^2", close(got, r2, 1e-12) or abs(got - r2) < 1e-14, got, r2)
    elif function == "sma_forecast" and wrap_int(a[1]) >= 1:
        w = min(wrap_int(a[1]), n)
        want = [float(np.mean(v[n - w:]))] * max(wrap_int(a[2]), 0)
        c.true(where + " against numpy mean", all_close(got, want), got, want)
    elif function == "naive_forecast":
        want = list(np.repeat(v[-1], max(wrap_int(a[1]), 0)))
        c.true(where + " against numpy repeat", got == want, got, want)
    elif function == "seasonal_naive" and wrap_int(a[1]) >= 1:
        e, steps = min(wrap_int(a[1]), n), max(wrap_int(a[2]), 0)
        want = list(np.resize(np.array(v[n - e:]), steps))
        c.true(where + " against numpy resize", got == want, got, want)
    elif function == "drift_forecast" and n >= 2:
        steps = max(wrap_int(a[1]), 0)
        want = list(v[-1] + np.arange(1, steps + 1) * (v[-1] - v[0]) / (n - 1))
        c.true(where + " against numpy drift line", all_close(got, want), got, want)
    elif function == "forecast_accuracy" and got:
        act, fc = np.array(v), np.array(floats(a[1])[:n])
        d = act - fc
        mask = np.abs(act) > 1e-15
        want = [float(np.mean(np.abs(d))), float(np.sum(np.abs(d[mask] / act[mask])) / n * 100),
                float(np.sqrt(np.mean(d * d)))]
        c.true(where + " against numpy", all_close(got, want), got, want)
    elif function == "detect_seasonality" and n >= 3 and np.var(v) > 0:
        from statsmodels.tsa.stattools import acf
        k_max = wrap_int(a[1])
        hi = n if k_max >= n else k_max + 1
        if hi >= 3:
            r = acf(np.array(v), nlags=hi - 1, adjusted=False, fft=False)
            best = 2 + int(np.argmax(r[2:hi]))
            # only where the best lag is not a near tie
            ranked = sorted(r[2:hi], reverse=True)
            if len(ranked) < 2 or ranked[0] - ranked[1] > 1e-9:
                c.true(where + " against statsmodels acf", got == best, got, best)


def main():
    if "--fill" in sys.argv:
        fill_cases(CASES, model)
        return
    c = Checker(["library/s021/series.cases"])
    try:
        import numpy  # noqa: F401
        import scipy  # noqa: F401
        import statsmodels  # noqa: F401
        extra = reference_check
    except ImportError:
        c.true("numpy, scipy and statsmodels are installed", False, "missing", "installed")
        extra = None
    replay_cases(c, ["series"], lambda m: CASES, model, extra)
    c.finish()


if __name__ == "__main__":
    main()
