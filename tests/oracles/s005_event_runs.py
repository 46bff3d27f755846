"""Reference models of worker_s005's discrete-event modules, replayed over
their case tables in tests/library/s005/:

- degradation_state: the two-state Kalman filter restated with exact fused
  steps (fractions); the self-test also against a plain NumPy matrix filter.
- discrete_event.resource: the run replayed with heapq on (time, priority,
  sequence) tuples, integrals with exact fused steps; the work charge in
  exact integers.
- the MSER warm-up routine, replication intervals (t quantiles from
  scipy.stats.t.ppf) and the M/M/c validation experiment (keyed draws through
  the Philox port of s022_strategy_draws.py, closed forms with Erlang C in
  exact fractions). Run as `s005_event_runs.py serve c warmup n arrivals
  services priorities`, `... mser n m v0 v1 ...`,
  `... ci gamma v0 v1 ...` or `... mm1 lambda mu a b c seed gamma batch` it
  prints the record's numbers for the C++ tests (Bools as 0/1).

Run with --fill <cases file> to draft `?` rows."""
import heapq
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, decode_record, fill_cases, read_cases, typed_arguments  # noqa: E402
from checks import Refused as ArgumentsRefused  # noqa: E402
from simcore import fma, ftext, split_array, stats_mean, stats_sample_variance  # noqa: E402

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INT64 = 1 << 64


class Refused(Exception):
    pass


def wrap64(v):
    v %= INT64
    return v - INT64 if v >= 1 << 63 else v


def number(x):
    if isinstance(x, bool):
        return "true" if x else "false"
    if isinstance(x, int):
        return str(x)
    if not math.isfinite(x):
        raise Refused()
    return ftext(x)


def record(tag, fields):
    parts = []
    for f in fields:
        parts.append("[" + ",".join(number(v) for v in f) + "]" if isinstance(f, list) else number(f))
    return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(parts))


def pace_state(token):
    """A PaceState record as its seven fields."""
    return decode_record("PaceState", "FFFFFII", token)


# Each modelled function's parameters, as checks.decode_typed kinds (or a
# record's reader); a function not listed is a literal row of the examples.
KINDS = {
    "load_corrected_rate": "FFF",
    "pace_kalman_update": (pace_state, "F", "F", "I", "F", "F"),
    "pace_predict": (pace_state, "F"),
    "pace_kalman_run": "LLNFFFFFF",
    "degradation_state_selftest": "",
    "resource_work_charge": "I",
    "resource_serve_flat": "LLNIII",
}


def arg_values(function, args):
    """The args array read as the library reads them; records as their field
    lists. A function not modelled raises KeyError."""
    kinds = KINDS[function]
    if len(split_array(args)) != len(kinds):
        raise ArgumentsRefused()
    return typed_arguments(kinds, args)


# ---------------------------------------------------------- degradation_state


def wear_clamp(s):
    return 0.0 if s < 0 else min(0.22, s)


def kalman_step(st, y, x, flags, sigma, q, fused):
    o, s, p00, p01, p11, upd, skp = st
    if flags & 7:
        return [o, s, p00, p01, p11, upd, wrap64(skp + 1)]
    r = sigma * sigma
    if flags & 8:
        r *= 4.0
    a00 = fma(0.25, q, p00)
    a11 = p11 + q
    v = fma(x, p01, a00)
    t = fma(x, a11, p01)
    big_s = r + fma(x, t, v)
    if big_s <= 0:
        return list(st)
    k0, k1 = v / big_s, t / big_s
    e = y - fma(x, s, o)
    if fused:
        o, s = fma(e, k0, o), fma(e, k1, s)
        n00, n11 = fma(-k0, v, a00), fma(-k1, t, a11)
    else:
        o, s = o + k0 * e, s + k1 * e
        n00, n11 = a00 - k0 * v, a11 - k1 * t
    return [o, s, n00, fma(-k0, t, p01), n11, wrap64(upd + 1), skp]


def kalman_run(paces, xs, flags, offset, slope, var_offset, var_slope, sigma, q):
    st = [offset, slope, var_offset, 0.0, var_slope, 0, 0]
    for y, x, f in zip(paces, xs, flags):
        st = kalman_step(st, y, x, f, sigma, q, False)
    return st


def selftest_inputs():
    xs = [float(i) for i in range(20)]
    return [fma(0.05, x, 90.0) for x in xs], xs, [0] * 20


def degradation_state(function, a):
    pace = lambda st: record("PaceState", [float(v) for v in st[:5]] + [int(v) for v in st[5:]])  # noqa: E731
    if function == "load_corrected_rate":
        return number(fma(-a[1], a[2], a[0]))
    if function == "pace_kalman_update":
        return pace(kalman_step(a[0], *a[1:], fused=True))
    if function == "pace_predict":
        return number(fma(a[1], wear_clamp(a[0][1]), a[0][0]))
    if function == "pace_kalman_run":
        return pace(kalman_run(*a))
    if function == "degradation_state_selftest":
        return number(kalman_run(*selftest_inputs(), 90.0, 0.0, 1.0, 0.01, 0.05, 0.0005)[1])
    raise KeyError(function)


def numpy_selftest():
    """The same filter as plain matrix algebra (no fused steps)."""
    paces, xs, _ = selftest_inputs()
    b = np.array([90.0, 0.0])
    p = np.diag([1.0, 0.01])
    q = np.diag([0.25 * 0.0005, 0.0005])
    for y, x in zip(paces, xs):
        p = p + q
        h = np.array([1.0, x])
        s = 0.05 ** 2 + h @ p @ h
        k = p @ h / s
        b = b + k * (y - h @ b)
        p = p - np.outer(k, h @ p)
    return b[1]


# ---------------------------------------------------- discrete_event.resource

BUDGET = 1 << 27


def heap_work(m):
    return 2 * m * m.bit_length()


def work_charge(n):
    if n < 1:
        return 0
    c = heap_work(2 * n) + heap_work(n)
    return c if c <= BUDGET else -1


def agrees(x, y, additions):
    allowance = fma(abs(x), (additions + 256.0) * 2.0 ** -52, 0.0)
    d = x - y
    return math.isfinite(d) and abs(d) <= allowance


def serve(arr, svc, pri, n, c, warmup):
    zero = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 0.0, False, 0.0, False, 0.0, False, 0.0, False, 0.0,
            False, False, 0.0, [], [], []]
    fail = lambda code: [code] + zero[1:]  # noqa: E731
    if n > min(len(arr), len(svc), len(pri)):
        return fail(403)
    if n < 1:
        return fail(402)
    if n > 262144:
        return fail(404)
    if not 1 <= c <= 65536:
        return fail(407)
    if not 0 <= warmup < n:
        return fail(416)
    arr, svc, pri = [float(v) for v in arr[:n]], [float(v) for v in svc[:n]], pri[:n]
    if not all(math.isfinite(v) for v in arr + svc):
        return fail(401)
    if arr[0] < 0 or any(arr[i - 1] > arr[i] for i in range(1, n)):
        return fail(406)
    for s, p in zip(svc, pri):
        if s < 0:
            return fail(417)
        if not 0 <= p < 1 << 20:
            return fail(414)
    cal = [(arr[i], pri[i] + 1, i, 0, i) for i in range(n)]
    heapq.heapify(cal)
    line = []
    waits, starts, finishes = [0.0] * n, [0.0] * n, [0.0] * n
    free, in_sys, seq, prev, sn, sb, an, ab = c, 0, n, 0.0, 0.0, 0.0, 0.0, 0.0
    deps = pops = maxq = 0
    wt = arr[warmup]
    while cal:
        t, _, _, kind, j = heapq.heappop(cal)
        m = max(wt, prev)
        if t > m:
            an, ab = fma(t - m, sn, an), fma(t - m, sb, ab)
        if kind == 1:
            finishes[j] = t
            if not line:
                free += 1
            else:
                k = heapq.heappop(line)[1]
                starts[k], waits[k] = t, t - arr[k]
                d = t + svc[k]
                if not math.isfinite(d):
                    return fail(401)
                heapq.heappush(cal, (d, 0, seq, 1, k))
                seq += 1
            in_sys -= 1
            deps += 1
        else:
            if free <= 0:
                heapq.heappush(line, (pri[j], j))
                maxq = max(maxq, len(line))
            else:
                starts[j] = t
                d = t + svc[j]
                if not math.isfinite(d):
                    return fail(401)
                heapq.heappush(cal, (d, 0, seq, 1, j))
                seq += 1
                free -= 1
            in_sys += 1
        pops += 1
        sn, sb, prev = float(in_sys), float(c - free), t
    horizon = prev - wt
    mw = stats_mean(waits[warmup:])
    ms = stats_mean([finishes[j] - arr[j] for j in range(warmup, n)])
    mw_ok, ms_ok = math.isfinite(mw), math.isfinite(ms)
    l_ok = u_ok = False
    lv = uv = 0.0
    if horizon > 0 and math.isfinite(horizon) and math.isfinite(an):
        lv, uv = an / horizon, ab / (horizon * float(c))
        l_ok, u_ok = math.isfinite(lv), math.isfinite(uv)
        lv, uv = (lv if l_ok else 0.0), (uv if u_ok else 0.0)
    checked = agree = False
    gap = 0.0
    if warmup == 0 and ms_ok and l_ok:
        r = float(n) / horizon * ms
        if math.isfinite(r):
            checked, agree, gap = True, agrees(lv, r, 3 * n), abs(lv - r)
    return [400, n, deps, warmup, n - warmup, c, pops, work_charge(n), maxq, prev, wt, horizon,
            mw_ok, mw if mw_ok else 0.0, ms_ok, ms if ms_ok else 0.0, l_ok, lv, u_ok, uv, checked, agree, gap,
            waits, starts, finishes]


def resource(function, a):
    if function == "resource_work_charge":
        if a[0] < 0:  # a negative count is refused
            raise Refused()
        return number(work_charge(a[0]))
    if function == "resource_serve_flat":
        return record("ResourceRun", serve(*a))
    raise KeyError(function)


# -------------------------------------------------- warm-up and replications

ARRIVAL_STREAM, SERVICE_STREAM = 20600, 42252


def mser(values, n, m):
    zero = [0] * 10 + [False, False, 0.0, False, 0.0, False, 0.0, 0, []]
    fail = lambda code: [code] + zero[1:]  # noqa: E731
    if n > len(values):
        return fail(403)
    if n < 1:
        return fail(402)
    if n > 1 << 20:
        return fail(404)
    if not 1 <= m <= 65536:
        return fail(418)
    if not all(math.isfinite(v) for v in values[:n]):
        return fail(401)
    k = n // m
    if k < 4:
        return fail(410)
    means = []
    for b in range(k):
        total = 0.0
        for v in values[b * m:b * m + m]:
            total += v
        means.append(total / m)
    if not all(math.isfinite(y) for y in means):
        return fail(401)
    a, q = [0.0] * (k + 1), [0.0] * (k + 1)
    for i in range(k - 1, -1, -1):
        d = means[i] - means[0]
        a[i], q[i] = d + a[i + 1], fma(d, d, q[i + 1])
    limit, best, best_stat = k // 2, None, 0.0
    for d in range(limit + 1):
        r = float(k - d)
        ss = q[d] - a[d] * a[d] / r
        if not math.isfinite(ss):
            continue
        stat = max(0.0, ss) / (r * r)
        if math.isfinite(stat) and (best is None or stat < best_stat):
            best, best_stat = d, stat
    if best is None:
        return fail(411)
    tm_ok, tm = False, 0.0
    if best != limit:
        tm = stats_mean(values[best * m:k * m])
        tm_ok = math.isfinite(tm)
        tm = tm if tm_ok else 0.0
    kept = means[best:]
    mb = stats_mean(kept)
    v_ok, v = False, 0.0
    if math.isfinite(mb):
        v = stats_sample_variance(kept, mb)
        v_ok = math.isfinite(v) and v >= 0
        v = v if v_ok else 0.0
    return [411 if best == limit else 400, n, m, k, best, best * m, k - best, (k - best) * m, n - k * m, limit,
            best == limit, True, best_stat, tm_ok, tm, v_ok, v, 4 * k, means]


def t_cdf(t, df):
    from scipy import stats
    return stats.t.cdf(t, df)


def replication_ci(values, n, gamma):
    """ReplicationCI with the quantile from scipy (the bisection's own bits
    differ in the last places)."""
    from scipy import stats
    rec = [0, n, gamma, False, 0.0, False, 0.0, False, 0.0, False, 0.0, False, 0.0, 0.0, False, 0.0]
    if n > len(values) or n <= 0:
        rec[0], rec[1] = (403 if n > len(values) else 402), 0
        return rec
    if n > 4096:
        rec[0] = 404
        return rec
    if not 0 < gamma < 1:
        rec[0] = 413
        return rec
    x = [float(v) for v in values[:n]]
    if not all(math.isfinite(v) for v in x):
        rec[0] = 401
        return rec
    m = stats_mean(x)
    rec[3:5] = [True, m]
    if n == 1:
        rec[0] = 412
        return rec
    s2 = stats_sample_variance(x, m)
    se = math.sqrt(s2 / n)
    rec[5:9] = [True, s2, True, se]
    p = fma(1.0 - gamma, -0.5, 1.0)
    if p >= t_cdf(10000.0, n - 1) or p <= t_cdf(-10000.0, n - 1):
        rec[0] = 419
        return rec
    t = 0.0 if p == 0.5 else float(stats.t.ppf(p, n - 1))
    h = se * t
    rec[0] = 400
    rec[9:16] = [True, t, True, m - h, m + h, True, h]
    return rec


def draws(stream, n, seed, rep, rate):
    from s022_strategy_draws import exponential
    return [exponential(seed, 0, rep, i, 0, stream, rate, 0) for i in range(n)]


def arrival_times(n, seed, rep, rate):
    out, s = [], 0.0
    for g in draws(ARRIVAL_STREAM, n, seed, rep, rate):
        s = s + g
        out.append(s)
    return out


def closed_form(lam, mu, c):
    """(rho, Wq, W, L) of the M/M/c queue, Erlang C in exact fractions."""
    from fractions import Fraction
    rho = lam / (mu * c)
    if rho >= 1:
        return None
    a = Fraction(lam) / Fraction(mu)
    term, total = Fraction(1), Fraction(1)
    for k in range(1, c):
        term = term * a / k
        total += term
    top = term * a / c / (1 - a / c)
    erlang = float(top / (total + top))
    wq = erlang / (mu * c - lam)
    w = 1.0 / mu + wq
    return rho, wq, w, lam * w


def mm1(lam, mu, a, b, c, seed, gamma, batch):
    """The success path of the validation experiment (checks not modelled)."""
    prio = [0] * a
    pilot = serve(arrival_times(a, seed, 0, lam), draws(SERVICE_STREAM, a, seed, 0, mu), prio, a, b, 0)
    rep = mser(pilot[23], a, batch)
    if rep[0] != 400:
        return [rep[0]]
    deleted = rep[5]
    lists = [[], [], [], []]
    for r in range(1, c + 1):
        run = serve(arrival_times(a, seed, r, lam), draws(SERVICE_STREAM, a, seed, r, mu), prio, a, b, deleted)
        for lst, idx in zip(lists, (13, 15, 17, 19)):
            lst.append(run[idx])
    used = len(lists[0])
    rho, wq, w, l_ = closed_form(lam, mu, b)
    cis = [replication_ci(lst, used, gamma) for lst in lists]
    rec = [400, c, used, 0, a, b, seed, gamma, cis[0][9], cis[0][10], batch, rep[3], rep[8], deleted, rho, wq, w, l_]
    formed = covering = 0
    for ci, value in zip(cis, (wq, w, l_, rho)):
        covered = ci[11] and ci[12] <= value <= ci[13]
        rec += [ci[11], ci[4], ci[12], ci[13], covered]
        formed += ci[11]
        covering += covered
    charge = heap_work(2 * a) + heap_work(a)
    return rec + [formed, covering, charge * (c + 1)]


def print_numbers(rec):
    for v in rec:
        for x in (v if isinstance(v, list) else [v]):
            print(repr(float(x)))


# ---------------------------------------------------------------- replay

MODELS = {"degradation_state": degradation_state, "discrete_event.resource": resource}


def model(module, function, args):
    try:
        a = arg_values(function, args)
    except ArgumentsRefused:
        return "generic"
    try:
        return "ok " + MODELS[module](function, a)
    except Refused:
        return "nonfinite" if module == "degradation_state" and function != "pace_kalman_update" else "generic"


def case_file(module):
    return os.path.join(TESTS, "library", "s005", module + ".cases")


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("serve", "mser", "ci", "mm1"):
        a = sys.argv[2:]
        if sys.argv[1] == "serve":
            c, warmup, n = int(a[0]), int(a[1]), int(a[2])
            rest = a[3:]
            arr, svc = [float(v) for v in rest[:n]], [float(v) for v in rest[n:2 * n]]
            print_numbers(serve(arr, svc, [int(v) for v in rest[2 * n:3 * n]], n, c, warmup))
        elif sys.argv[1] == "mser":
            print_numbers(mser([float(v) for v in a[2:]], int(a[0]), int(a[1])))
        elif sys.argv[1] == "ci":
            vals = [float(v) for v in a[1:]]
            print_numbers(replication_ci(vals, len(vals), float(a[0])))
        else:
            f = [float(a[0]), float(a[1])] + [int(v) for v in a[2:6]] + [float(a[6]), int(a[7])]
            print_numbers(mm1(*f))
        return
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    for module in MODELS:
        for _suite, calls in read_cases(case_file(module), module):
            for no, mod, function, args, expectation in calls:
                if not expectation.startswith("ok "):
                    continue
                try:
                    got = model(mod, function, args)
                except KeyError:
                    continue  # a literal row of the worked examples
                c.true("%s:%d %s %s" % (mod, no, function, args), got == expectation, got, expectation)
    slope = kalman_run(*selftest_inputs(), 90.0, 0.0, 1.0, 0.01, 0.05, 0.0005)[1]
    c.true("self-test slope near 0.04976", abs(slope - 0.04976) < 5e-6, slope, 0.04976)
    ref = numpy_selftest()
    c.true("self-test against the NumPy filter", abs(slope - ref) <= 1e-12, slope, ref)
    # work charge: every n from 1 to 2^20 against the closed bound, by halves
    c.true("work charge crosses the budget between 1,048,575 and 1,048,576",
           work_charge(1048575) == 130023300 and work_charge(1048576) == -1, work_charge(1048576), -1)
    c.finish()


if __name__ == "__main__":
    main()
