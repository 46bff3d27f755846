"""Reference model of time_series_decompose on worker_s024: the trend, the
decompositions and the iterated refinement written from their rules in Python
floats (sums in ascending order), replayed against the case file; then the
decomposition set beside statsmodels' seasonal_decompose, which for an odd
period takes the same centred window and the same centred phase means over
the positions where the trend is defined."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, read_cases, typed_arguments  # noqa: E402
from simcore import ftext  # noqa: E402

CASES = os.path.join(TESTS_DIR, "library", "s024", "time_series_decompose.cases")


def trend(x, p):
    """Windows of p values, h = p // 2 before the index; 0 where the window does not fit."""
    n = len(x)
    out = [0.0] * n
    if p < 1:
        return out
    h = p // 2
    for i in range(n):
        lo = i - h
        if lo < 0 or lo + p > n:
            continue
        s = 0.0
        for v in x[lo:lo + p]:
            s = s + v
        out[i] = s / p
    return out


def seasonal(d, p):
    """Phase means of d over the positions whose window fits (h .. n - p + h),
    centred on their mean; a phase the range never meets is 0."""
    n = len(d)
    if n == 0 or p < 1:
        return []
    h = p // 2
    fit = range(h, n - p + h + 1)
    sums, counts = {}, {}
    for i in fit:
        sums[i % p] = sums.get(i % p, 0.0) + d[i]
        counts[i % p] = counts.get(i % p, 0) + 1
    order = [fit[j] % p for j in range(min(p, len(fit)))]  # phases as the range first meets them
    means = {k: sums[k] / counts[k] for k in order}
    total = 0.0
    for k in order:
        total = total + means[k]
    centre = total / len(order) if order else 0.0
    return [means[i % p] - centre if i % p in means else 0.0 for i in range(n)]


def residual(x, t, s):
    return [(x[i] - (t[i] if i < len(t) else 0.0)) - (s[i] if i < len(s) else 0.0) for i in range(len(x))]


def decompose(x, p):
    t = trend(x, p)
    s = seasonal([a - b for a, b in zip(x, t)], p)
    return [t, s, residual(x, t, s)]


def stl_like(x, p, iterations=2):
    if p < 1 or len(x) < p:
        return None
    t, s = [0.0] * len(x), [0.0] * len(x)
    for _ in range(max(iterations, 0)):
        t = trend([a - b for a, b in zip(x, s)], p)
        s = seasonal([a - b for a, b in zip(x, t)], p)
    return [t, s, residual(x, t, s)]


def text(v):
    if isinstance(v, list):
        return "[" + ",".join(text(e) for e in v) + "]"
    return ftext(v)


def model(function, args):
    try:
        x, p, *rest = typed_arguments("LII", args)  # read as the library reads them
    except Refused:
        return "generic"
    if function == "moving_average_trend":
        return "ok " + text(trend(x, p))
    if function == "decompose_additive":
        return "ok " + text(decompose(x, p))
    out = stl_like(x, p, *rest)
    return "ok []" if out is None else "ok " + text(out)


def statsmodels_checks(c):
    import numpy as np
    from statsmodels.tsa.seasonal import seasonal_decompose

    t = np.arange(120.0)
    monthly = list(100 + 0.5 * t + 10 * np.sin(2 * np.pi * t / 12))
    rng = np.random.default_rng(119)
    noisy = list(np.cumsum(rng.normal(size=61)) + 3 * np.cos(2 * np.pi * np.arange(61) / 5))
    for name, x, p in (("monthly, period 12", monthly, 12), ("random walk + cycle, period 5", noisy, 5),
                       ("line 1..15, period 3", [float(v) for v in range(1, 16)], 3)):
        ours = decompose(x, p)
        ref = seasonal_decompose(np.array(x), model="additive", period=p)
        gap = max(abs(a - b) for a, b in zip(ours[1], ref.seasonal))
        c.true("%s: seasonal beside statsmodels" % name, gap < 1e-9, gap, "< 1e-9")
        c.true("%s: seasonal sums to 0 over a period" % name, abs(sum(ours[1][:p])) < 1e-9, sum(ours[1][:p]), 0)
        if p % 2:
            ok = [i for i in range(len(x)) if not math.isnan(ref.trend[i])]
            gap = max(abs(ours[0][i] - ref.trend[i]) for i in ok)
            c.true("%s: trend beside statsmodels" % name, gap < 1e-9 and all(ours[0][i] != 0 for i in ok), gap,
                   "< 1e-9 where statsmodels defines it")


def main():
    c = Checker()
    for suite, calls in read_cases(CASES, "time_series_decompose"):
        for no, mod, function, args, expectation in calls:
            if function not in ("moving_average_trend", "decompose_additive", "stl_like"):
                continue
            if not expectation.startswith("ok "):
                continue
            c.equal("time_series_decompose:%d %s %s" % (no, function, args[:60]), model(function, args), expectation)
    statsmodels_checks(c)
    c.finish()


if __name__ == "__main__":
    main()
