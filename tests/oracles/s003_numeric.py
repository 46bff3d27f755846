"""Models of worker_s003's numeric utility modules (control, convex,
conformal, clustering_metrics, combinatorial, constraint, copula), written
from the documented rules with exact fused steps (simcore.fma), the runtime's
exp and ln (simcore.eexp, simcore.eln) and the process random state
(simcore.RandomState). Replays tests/library/s003/<module>.cases through the
models, and checks the models against independent references: SciPy
(rosen, rosen_der, signal.step and lsim, norm, spearmanr, kendalltau),
scikit-learn (clustering
scores), GLPK's glpsol (knapsack optima) and brute force (tours, queens,
colourings, assignments).

    python3 s003_numeric.py          check
    python3 s003_numeric.py --fill   write the model's value for each `?` line
"""
import itertools
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_record, decode_rows, fill_cases, read_cases, typed_reader  # noqa: E402
from simcore import RandomState, eexp, eln, fma, split_array  # noqa: E402

MODULES = ["control", "convex", "conformal", "clustering_metrics", "combinatorial", "constraint", "copula"]


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s003", module + ".cases")


class Generic(Exception):
    """The call answers the generic failure."""


class NotModelled(Exception):
    """A case the model does not evaluate (checked by the worker tests only)."""


def fin(x):
    return isinstance(x, float) and math.isfinite(x)


# The arguments read strictly from their token texts, as the binder reads
# each kind (checks.decode_typed): an Int the whole number its token is (a
# fraction cut toward zero) within Int64, a Float64 a JSON number within the
# Float64 range, a list a JSON list (null empty; a Float64 list also the
# "@u8:" byte form), a matrix a list of such rows.
ival, fval, flist, ilist, fmatrix = (typed_reader(k, Generic) for k in "IFLNM")


def imatrix(token):
    try:
        return decode_rows("N", token)
    except Refused:
        raise Generic()


def wrap64(x):
    x &= (1 << 64) - 1
    return x - (1 << 64) if x >> 63 else x


def enc(v):
    """The reply encoding; a non-finite Float64 inside a list or record fails."""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if not math.isfinite(v):
            raise Generic()
        return repr(v)
    if isinstance(v, list):
        return "[" + ",".join(enc(x) for x in v) + "]"
    if isinstance(v, Record):
        return '{"__corvane_struct":"%s","v":[%s]}' % (v.tag, ",".join(enc(x) for x in v.fields))
    raise TypeError(v)


class Record:
    def __init__(self, tag, *fields):
        self.tag, self.fields = tag, list(fields)


class F(float):
    """Marks a scalar Float64 result (non-finite answers non_finite_result)."""


RT_MAX = lambda a, b: a if a > b else b  # noqa: E731  the runtime's max
RT_MIN = lambda a, b: a if a < b else b  # noqa: E731

# ---------------------------------------------------------------- control


def pid_law(kp, ki, kd, e, integ, d):
    return fma(kd, d, fma(kp, e, ki * integ))


def limit(u, lo, hi):
    if u < lo:
        u = lo
    if u > hi:
        u = hi
    return u


def sample_guard(n):
    if n * 8 > (1 << 30):
        raise Generic()


def pid_simulate(kp, ki, kd, sp, y0, gain, dt, steps):
    steps = max(steps, 0)
    sample_guard(steps + 1)
    y, integ, ep = y0, 0.0, 0.0
    out = [y]
    for _ in range(steps):
        e = sp - y
        integ = fma(dt, e, integ)
        if dt > 0:
            u = pid_law(kp, ki, kd, e, integ, (e - ep) / dt)
        else:
            u = fma(kp, e, ki * integ)
        y = fma(dt, limit(u, -1e18, 1e18) * gain, y)
        out.append(y)
        ep = e
    return out


def rexp(x):
    return eexp(RT_MIN(x, 709.437))


def div(a, b):
    if b == 0:
        if a == 0 or a != a:
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def step_response(gain, tau, dt, n):
    if n < 0:
        raise Generic()  # a negative count
    sample_guard(max(n, 0))
    if n > 100000:
        raise NotModelled()  # too long to evaluate with exact fused steps
    return [gain * (1.0 - rexp(div(-float(k) * dt, tau))) for k in range(max(n, 0))]


def ramp_response(gain, tau, dt, n):
    if n < 0:
        raise Generic()
    sample_guard(max(n, 0))
    out = []
    for k in range(max(n, 0)):
        t = float(k) * dt
        out.append(gain * fma(-tau, 1.0 - rexp(div(-t, tau)), t))
    return out


def settling_time(resp, sp, tol=0.02):
    if not resp:
        raise Generic()  # no sample
    band = abs(sp) * tol
    if band < 1e-15:
        band = tol
    last = None
    for i, v in enumerate(resp):
        if abs(v - sp) > band:
            last = i
    if last is None:
        return 0.0
    if last == len(resp) - 1:
        return -1.0
    return float(last + 1)


def overshoot(resp, sp):
    if not resp:
        raise Generic()  # no peak
    if sp == 0:
        raise Generic()  # no scale to measure against
    if sp > 0:
        return RT_MAX(0.0, (max(resp) - sp) / sp)
    return RT_MAX(0.0, (sp - min(resp)) / abs(sp))


def steady_error(resp, sp):
    if not resp:
        raise Generic()  # no last sample
    return abs(resp[-1] - sp)


CONTROL = {
    "create_pid": ((3, 4, 5), lambda a: Record("PIDState", fval(a[0]), fval(a[1]), fval(a[2]), 0.0, 0.0,
                                               fval(a[3]) if len(a) > 3 else -1e18,
                                               fval(a[4]) if len(a) > 4 else 1e18)),
    "pid_simulate": ((8,), lambda a: pid_simulate(*[fval(x) for x in a[:7]], ival(a[7]))),
    "bang_bang": ((2, 3), lambda a: F(bang_bang(fval(a[0]), fval(a[1]), fval(a[2]) if len(a) > 2 else 0.0))),
    "step_response": ((4,), lambda a: step_response(fval(a[0]), fval(a[1]), fval(a[2]), ival(a[3]))),
    "ramp_response": ((4,), lambda a: ramp_response(fval(a[0]), fval(a[1]), fval(a[2]), ival(a[3]))),
    "settling_time": ((2, 3), lambda a: F(settling_time(flist(a[0]), fval(a[1]),
                                                         fval(a[2]) if len(a) > 2 else 0.02))),
    "overshoot": ((2,), lambda a: F(overshoot(flist(a[0]), fval(a[1])))),
    "steady_state_error": ((2,), lambda a: F(steady_error(flist(a[0]), fval(a[1])))),
    "pid_update": ((4,), lambda a: pid_update(a)),
}


class Reply(str):
    """A whole reply (a result with changed arguments)."""


def pid_update(a):
    try:
        kp, ki, kd, integ, prev, lo, hi = decode_record("PIDState", "F" * 7, a[0])
    except Refused:
        raise Generic()
    sp, meas, dt = fval(a[1]), fval(a[2]), fval(a[3])
    e = sp - meas
    i2 = fma(e, dt, integ)
    d = (e - prev) / dt if dt > 0 else 0.0
    u = limit(pid_law(kp, ki, kd, e, i2, d), lo, hi)
    if not math.isfinite(u):
        return F(u)
    state = enc(Record("PIDState", kp, ki, kd, i2, e, lo, hi))
    return Reply('{"result":%r,"mutated_args":{"0":%s}}' % (u, state))


def bang_bang(sp, m, h):
    if m < sp - h:
        return 1.0
    if m > sp + h:
        return 0.0
    return 0.5

# ---------------------------------------------------------------- convex


def objective(func):
    if func not in (0, 1):
        raise Generic()  # an unknown objective: refused as invalid_arguments (error rows, not replayed)


def eval_function(x, func):
    objective(func)
    s = 0.0
    if func == 0:
        for v in x:
            s = fma(v, v, s)
    elif func == 1 and len(x) > 1:
        for i in range(len(x) - 1):
            d = fma(-x[i], x[i], x[i + 1])
            a = 1.0 - x[i]
            s = s + fma(a, a, d * (d * 100.0))
    return s


def compute_gradient(x, func):
    objective(func)
    n = len(x)
    g = [0.0] * n
    if func == 0:
        g = [2.0 * v for v in x]
    elif func == 1:
        for i in range(n):
            if i < n - 1:
                g[i] = g[i] + fma(x[i] * -400.0, x[i + 1] - x[i] * x[i], -(2.0 * (1.0 - x[i])))
            if i > 0:
                g[i] = fma(200.0, x[i] - x[i - 1] * x[i - 1], g[i])
    return g


def l2_norm(x):
    s = 0.0
    for v in x:
        s = fma(v, v, s)
    return math.sqrt(s) if s == s else s


def line_search(x, grad, func, alpha=1.0, beta=0.5, c=0.1):
    objective(func)
    if not x or len(grad) != len(x):
        raise Generic()  # no point, or a gradient of another length
    f0 = eval_function(x, func)
    g2 = 0.0
    for g in grad:
        g2 = fma(g, g, g2)
    a = alpha
    for _ in range(50):
        trial = [fma(-a, grad[i], x[i]) for i in range(len(x))]
        if eval_function(trial, func) <= fma(-g2, a * c, f0):
            return a
        a = a * beta
    return a


BUDGET = 1 << 32  # steps of one call


def pass_steps(n):
    """A minimiser pass: a gradient term and an update a coordinate, plus the
    pass, 16 steps each, and the gradient's list (16)."""
    return (n + 1) * 16 + 16


def descent_pass_steps(n, func, projected):
    """A descent pass. On Rosenbrock 5 steps a coordinate (10 past 2^21
    coordinates) and 4 for the pass. On the sum of squares and the zero
    objective 3 a coordinate (4 past 2^20) and 8 for the pass (28 on the zero
    objective); projected, 2 a coordinate (3 past 2^20) and 4 for the pass."""
    if func == 1:
        return n * (10 if n > 1 << 21 else 5) + 4
    streamed = n > 1 << 20
    if projected:
        return n * (3 if streamed else 2) + 4
    return n * (4 if streamed else 3) + (8 if func == 0 else 28)


def charge_all_passes(max_iter, cost):
    if max_iter > 0 and max_iter * cost > BUDGET:
        raise Generic()


def bits(x):
    return [struct.pack("<d", v) for v in x]


def gradient_descent(x0, lr, it, tol, func):
    objective(func)
    x = list(x0)
    cost = descent_pass_steps(len(x), func, False)
    done = 0
    while done < it:
        done += 1  # each pass paid as it begins
        if done * cost > BUDGET:
            raise Generic()
        g = compute_gradient(x, func)
        if l2_norm(g) < tol:
            break
        nxt = [fma(-lr, g[i], x[i]) for i in range(len(x))]
        if bits(nxt) == bits(x):
            # A fixed point that does not meet the tolerance: every later
            # pass is this one, so the loop runs to its cap or the budget.
            charge_all_passes(it, cost)
            break
        x = nxt
    return x


def projected(x0, lr, it, lo, hi, func):
    objective(func)
    x = list(x0)
    cost = descent_pass_steps(len(x), func, True)
    seen = {}
    points = []
    done = 0
    while done < it:
        done += 1  # each pass paid as it begins
        if done * cost > BUDGET:
            raise Generic()
        before = bits(x)
        g = compute_gradient(x, func)
        for i in range(len(x)):
            x[i] = fma(-lr, g[i], x[i])
            if x[i] < lo:
                x[i] = lo
            elif x[i] > hi:
                x[i] = hi
        if bits(x) == before:
            break  # every later pass is this one
        key = tuple(bits(x))
        if key in seen:
            # A cycle: the point never settles, so the loop runs to its cap,
            # and ends where the cycle stands after the passes left.
            charge_all_passes(it, cost)
            first = seen[key]
            return list(points[first - 1 + (it - done) % (done - first)])
        seen[key] = done
        points.append(list(x))
    return x


def adam(x0, lr, it, func):
    objective(func)
    charge_all_passes(it, pass_steps(len(x0)))
    x = list(x0)
    m = [0.0] * len(x)
    v = [0.0] * len(x)
    p1 = p2 = 1.0
    for _ in range(max(it, 0)):
        g = compute_gradient(x, func)
        p1 *= 0.9
        p2 *= 0.999
        for i in range(len(x)):
            m[i] = fma(m[i], 0.9, g[i] * 0.09999999999999998)
            v[i] = fma(v[i], 0.999, g[i] * (g[i] * 0.0010000000000000009))
            x[i] = x[i] - (lr * (m[i] / (1.0 - p1))) / (math.sqrt(v[i] / (1.0 - p2)) + 1e-8)
    return x


def proximal(x, t):
    out = []
    for v in x:
        sign = -1.0 if v < 0 else (0.0 if v == 0 else 1.0)
        out.append(sign * (abs(v) - t if abs(v) - t > 0 else 0.0))
    return out


CONVEX = {
    "eval_function": ((2,), lambda a: F(eval_function(flist(a[0]), ival(a[1])))),
    "compute_gradient": ((2,), lambda a: compute_gradient(flist(a[0]), ival(a[1]))),
    "l2_norm": ((1,), lambda a: F(l2_norm(flist(a[0])))),
    "vector_sub": ((2,), lambda a: [p - q for p, q in zip(flist(a[0]), flist(a[1]))]
                   if len(flist(a[0])) == len(flist(a[1])) else []),
    "proximal_l1": ((2,), lambda a: proximal(flist(a[0]), fval(a[1]))),
    "line_search_backtrack": ((3, 4, 5, 6), lambda a: F(line_search(flist(a[0]), flist(a[1]), ival(a[2]),
                                                                     *[fval(v) for v in a[3:]]))),
    "gradient_descent": ((5,), lambda a: gradient_descent(flist(a[0]), fval(a[1]), ival(a[2]), fval(a[3]),
                                                          ival(a[4]))),
    "projected_gradient_descent": ((6,), lambda a: projected(flist(a[0]), fval(a[1]), ival(a[2]), fval(a[3]),
                                                             fval(a[4]), ival(a[5]))),
    "adam_optimizer": ((4,), lambda a: adam(flist(a[0]), fval(a[1]), ival(a[2]), ival(a[3]))),
}

# ---------------------------------------------------------------- conformal


def rank_quantile(r, alpha):
    m = len(r)
    b = fma(1.0 - alpha, float(m + 1), -1e-9)
    if b <= 0:
        k = 1
    elif b > m:
        return 1e308
    else:
        k = math.ceil(b)
    return sorted(r)[k - 1]


def cq(scores, alpha):
    if not scores:
        return 1e308
    return rank_quantile([abs(s) if math.isfinite(s) else 1e308 for s in scores], alpha)


def cqn(scores, sigmas, alpha):
    if not scores or len(sigmas) != len(scores):
        return 1e308
    r = []
    for s, g in zip(scores, sigmas):
        q = div(abs(s), g)
        r.append(q if g > 0 and math.isfinite(g) and math.isfinite(q) else 1e308)
    return rank_quantile(r, alpha)


def coverage(y, lo, hi):
    n = len(y)
    if n == 0 or len(lo) != n or len(hi) != n:
        raise Generic()  # no observations, or bounds not one per observation
    return sum(1 for i in range(n) if lo[i] <= y[i] <= hi[i]) / n


def hw(w):
    return w if w > 0 else 0.0


CONFORMAL = {
    "conformal_quantile": ((2,), lambda a: F(cq(flist(a[0]), fval(a[1])))),
    "conformal_quantile_normalized": ((3,), lambda a: F(cqn(flist(a[0]), flist(a[1]), fval(a[2])))),
    "conformal_interval": ((2,), lambda a: Record("ConformalInterval", fval(a[0]) - hw(fval(a[1])),
                                                  hw(fval(a[1])) + fval(a[0]))),
    "conformal_interval_normalized": ((3,), lambda a: Record(
        "ConformalInterval", fval(a[0]) - hw(fval(a[2]) * fval(a[1])), hw(fval(a[2]) * fval(a[1])) + fval(a[0]))),
    "conformal_band": ((2,), lambda a: Record("ConformalBand", [p - hw(fval(a[1])) for p in flist(a[0])],
                                              [hw(fval(a[1])) + p for p in flist(a[0])])),
    "conformal_coverage": ((3,), lambda a: F(coverage(flist(a[0]), flist(a[1]), flist(a[2])))),
}

# ---------------------------------------------------------------- clustering


def sizes(labels, k):
    if k <= 0:
        return []
    if k * 8 > (1 << 30) or k * 2 > 64 * 1024 * 1024:
        raise Generic()
    out = [0] * k
    for c in labels:
        if 0 <= c < k:
            out[c] += 1
    return out


def centroids(points, labels, k):
    n = len(points)
    if n == 0 or len(labels) != n or k <= 0:
        return []
    if k > 10000:
        raise Generic()
    d = len(points[0])
    sums = [[0.0] * d for _ in range(k)]
    counts = [0] * k
    for p, c in zip(points, labels):
        if not 0 <= c < k:
            continue
        if len(p) < d:
            return []
        counts[c] += 1
        for j in range(d):
            sums[c][j] += p[j]
    for c in range(k):
        if counts[c]:
            sums[c] = [s / counts[c] for s in sums[c]]
    return sums


def sqsum(a, b, upto):
    s = 0.0
    for j in range(upto):
        diff = a[j] - b[j]
        s = fma(diff, diff, s)
    return s


def inertia(points, labels, cents):
    n = len(points)
    if n == 0 or len(labels) != n or not cents:
        return 0.0
    total = 0.0
    for p, c in zip(points, labels):
        if 0 <= c < len(cents) and len(cents[c]) >= len(p):
            for j in range(len(p)):
                diff = p[j] - cents[c][j]
                total = fma(diff, diff, total)
    return total


def edist(a, b):
    s = sqsum(a, b, len(a))
    return math.sqrt(s) if s == s and s != math.inf else s


def davies_bouldin(points, labels, k):
    n = len(points)
    if len(labels) != n or n == 0 or k < 1:
        return 0.0
    if k > 10000:
        raise Generic()
    cents = centroids(points, labels, k)
    if len(cents) < k:
        return 0.0
    sz = sizes(labels, k)
    s = [0.0] * k
    for p, c in zip(points, labels):
        if 0 <= c < k and len(cents[c]) >= len(p):
            s[c] += edist(p, cents[c])
    s = [s[c] / sz[c] if sz[c] >= 1 else s[c] for c in range(k)]
    total = 0.0
    for i in range(k):
        r = 0.0
        for j in range(k):
            if j != i:
                dist = edist(cents[i], cents[j])
                if dist > 1e-15:
                    r = RT_MAX(r, (s[i] + s[j]) / dist)
        total += r
    return total / k


def calinski(points, labels, k):
    n = len(points)
    if len(labels) != n or k < 2 or k >= n:
        return 0.0
    d = len(points[0])
    if any(len(p) < d for p in points):
        return 0.0
    cents = centroids(points, labels, k)
    if len(cents) < k:
        return 0.0
    sz = sizes(labels, k)
    mean = [0.0] * d
    for p in points:
        for j in range(d):
            mean[j] += p[j]
    mean = [m / n for m in mean]
    b = 0.0
    for c in range(k):
        b = fma(sqsum(cents[c], mean, d), float(sz[c]), b)
    w = 0.0
    for p, c in zip(points, labels):
        if 0 <= c < k:
            for j in range(d):
                diff = p[j] - cents[c][j]
                w = fma(diff, diff, w)
    if w < 1e-15:
        return 0.0
    return (b / (k - 1)) / (w / (n - k))


def refuse_too_large(k1, k2):
    # Past the caps a neutral answer would read as a real one: refused.
    if k1 > 10000 or k2 > 10000 or (k1 > 0 and k2 > 0 and k1 * k2 > 1000000):
        raise Generic()


def contingency(a, b, k1, k2):
    if len(a) != len(b):
        return []
    refuse_too_large(k1, k2)
    if k1 <= 0:
        return []
    m = [[0] * max(k2, 0) for _ in range(k1)]
    for x, y in zip(a, b):
        if 0 <= x < k1 and 0 <= y < k2:
            m[x][y] += 1
    return m


def purity(a, b, k1, k2):
    if not a or len(a) != len(b):
        return 0.0
    refuse_too_large(k1, k2)
    m = contingency(a, b, k1, k2)
    total = 0
    if k1 >= 1 and k2 >= 1:
        total = sum(max([0] + [m[i][j] for i in range(k1)]) for j in range(k2))
    return total / len(a)


def pairs(x):
    return x * (x - 1) // 2 if x >= 2 else 0


def ari(a, b):
    if not a or len(a) != len(b):
        return 0.0
    k1, k2 = max(max(a), 0) + 1, max(max(b), 0) + 1
    refuse_too_large(k1, k2)
    m = contingency(a, b, k1, k2)
    index = float(sum(float(pairs(v)) for row in m for v in row))
    sa = sum(float(pairs(sum(row))) for row in m)
    sb = sum(float(pairs(sum(m[i][j] for i in range(k1)))) for j in range(k2))
    n = len(a)
    if n < 2:
        return 1.0
    tp = n * (n - 1) // 2
    expected = sa * sb / tp
    den = (sa + sb) * 0.5 - expected
    if abs(den) < 1e-15:
        return 1.0
    return (index - expected) / den


CLUSTERING = {
    "cluster_sizes": ((2,), lambda a: sizes(ilist(a[0]), ival(a[1]))),
    "cluster_centroids": ((3,), lambda a: centroids(fmatrix(a[0]), ilist(a[1]), ival(a[2]))),
    "inertia": ((3,), lambda a: F(inertia(fmatrix(a[0]), ilist(a[1]), fmatrix(a[2])))),
    "davies_bouldin": ((3,), lambda a: F(davies_bouldin(fmatrix(a[0]), ilist(a[1]), ival(a[2])))),
    "calinski_harabasz": ((3,), lambda a: F(calinski(fmatrix(a[0]), ilist(a[1]), ival(a[2])))),
    "contingency_matrix": ((4,), lambda a: contingency(ilist(a[0]), ilist(a[1]), ival(a[2]), ival(a[3]))),
    "purity": ((4,), lambda a: F(purity(ilist(a[0]), ilist(a[1]), ival(a[2]), ival(a[3])))),
    "adjusted_rand_index": ((2,), lambda a: F(ari(ilist(a[0]), ilist(a[1])))),
}

# ---------------------------------------------------------------- combinatorial


def knapsack_table(w, v, cap):
    items = len(w)
    dp = [[0] * (cap + 1) for _ in range(items + 1)]
    for i in range(1, items + 1):
        for c in range(cap + 1):
            dp[i][c] = dp[i - 1][c]
            if w[i - 1] <= c:
                cand = wrap64(v[i - 1] + dp[i - 1][c - w[i - 1]])
                if cand > dp[i][c]:
                    dp[i][c] = cand
    return dp


def knapsack_ok(w, v, cap):
    if len(w) != len(v) or cap < 0 or (w and min(w) < 0):
        raise Generic()  # unequal lists, a negative capacity or weight
    if not (w and cap >= 1):
        return False
    if cap > 1000000:  # past the limit: refused, not answered as an empty knapsack
        raise Generic()
    return True


def knapsack_items(w, v, cap):
    if not knapsack_ok(w, v, cap):
        return []
    if (len(w) + 1) * (cap + 1) > 10000000:
        raise Generic()
    dp = knapsack_table(w, v, cap)
    chosen, c = [], cap
    for i in range(len(w), 0, -1):  # back over every item
        if dp[i][c] != dp[i - 1][c]:
            chosen.append(i - 1)
            c -= w[i - 1]
    return chosen[::-1]


def knapsack_value(w, v, cap):
    if not knapsack_ok(w, v, cap):
        return 0
    best = [0] * (cap + 1)
    for wi, vi in zip(w, v):
        if wi > cap:
            continue
        for c in range(cap, wi - 1, -1):
            cand = wrap64(vi + best[c - wi])
            if cand > best[c]:
                best[c] = cand
    return best[cap]


def tsp_greedy(d):
    n = len(d)
    if n == 0:
        return []
    if any(len(row) < n for row in d):
        raise Generic()
    tour, seen, cur = [0], {0}, 0
    for _ in range(n - 1):
        best, nxt = 1e308, None
        for k in range(n):
            if k not in seen and d[cur][k] < best:
                best, nxt = d[cur][k], k
        if nxt is None:
            raise Generic()
        tour.append(nxt)
        seen.add(nxt)
        cur = nxt
    return tour + [0]


def tour_length(d, tour):
    if len(tour) < 2:
        return 0.0
    s = 0.0
    for a, b in zip(tour, tour[1:]):
        if not (0 <= a < len(d)) or not (0 <= b < len(d[a])):
            return 0.0
        s += d[a][b]
    return s


def lib_tour_length(d, tour):
    # the library call refuses a city outside the matrix
    if len(tour) >= 2:
        for k, c in enumerate(tour):
            if not 0 <= c < len(d) or (k > 0 and c >= len(d[tour[k - 1]])):
                raise Generic()
    return tour_length(d, tour)


def first_fit(items, cap):
    bins = []
    for it in items:
        for i, r in enumerate(bins):
            if r >= it:
                bins[i] = r - it
                break
        else:
            bins.append(cap - it)
    return len(bins)


def ffd(items, cap):
    s = list(items)
    for i in range(1, len(s)):  # insertion sort past strictly smaller values
        j = i
        while j > 0 and s[j - 1] < s[j]:
            s[j - 1], s[j] = s[j], s[j - 1]
            j -= 1
    return first_fit(s, cap)


def assignment(costs):
    if not costs:
        return []
    m = len(costs[0])
    taken, out = set(), []
    for row in costs:
        best, ch = 1e308, -1
        for j in range(m):
            if j in taken:
                continue
            if j >= len(row):
                raise Generic()
            if row[j] < best:
                best, ch = row[j], j
        if ch >= 0:
            taken.add(ch)
        out.append(ch)
    return out


def kadane(v):
    if not v:
        raise Generic()  # no non-empty run
    best = cur = v[0]
    for x in v[1:]:
        cur = cur + x if cur + x > x else x
        if cur > best:
            best = cur
    return best


def lis(v):
    tails = []
    for x in v:
        lo, hi = 0, len(tails)
        while lo < hi:
            mid = (lo + hi) // 2
            if x > tails[mid]:
                lo = mid + 1
            else:
                hi = mid
        if lo == len(tails):
            tails.append(x)
        else:
            tails[lo] = x
    return len(tails)


def coin_change(coins, amount):
    if amount == 0:
        return 0
    if amount < 0 or not coins or min(coins) < 0:
        return -1
    if amount > 1000000:  # refused, not answered as an amount that cannot be made
        raise Generic()
    dp = [amount + 1] * (amount + 1)
    dp[0] = 0
    for a in range(1, amount + 1):
        for v in coins:
            if v <= a and dp[a - v] + 1 < dp[a]:
                dp[a] = dp[a - v] + 1
    return -1 if dp[amount] > amount else dp[amount]


def capacity(v):
    return fval(v)


COMBINATORIAL = {
    "knapsack_01": ((3,), lambda a: knapsack_items(ilist(a[0]), ilist(a[1]), ival(a[2]))),
    "knapsack_01_value": ((3,), lambda a: knapsack_value(ilist(a[0]), ilist(a[1]), ival(a[2]))),
    "tsp_greedy": ((1,), lambda a: tsp_greedy(fmatrix(a[0]))),
    "tsp_tour_length": ((2,), lambda a: F(lib_tour_length(fmatrix(a[0]), ilist(a[1])))),
    "bin_packing_first_fit": ((2,), lambda a: first_fit(flist(a[0]), capacity(a[1]))),
    "bin_packing_first_fit_decreasing": ((2,), lambda a: ffd(flist(a[0]), capacity(a[1]))),
    "assignment_greedy": ((1,), lambda a: assignment(fmatrix(a[0]))),
    "max_subarray_sum": ((1,), lambda a: F(kadane(flist(a[0])))),
    "longest_increasing_subsequence": ((1,), lambda a: lis(flist(a[0]))),
    "coin_change": ((2,), lambda a: coin_change(ilist(a[0]), ival(a[1]))),
}

# ---------------------------------------------------------------- constraint


def holds(cons, asg, m):
    for c in cons:
        if len(c) < 3:
            raise Generic()
        i, j = c[0], c[1]
        if i >= m or j >= m:
            continue
        if i < 0 or j < 0:
            raise Generic()
        a, b = asg[i], asg[j]
        if (c[2] == 0 and a == b) or (c[2] == 1 and not a < b) or (c[2] == 2 and a != b):
            return False
    return True


def solve_backtrack(domains, cons):
    if any(len(c) >= 3 and not 0 <= c[2] <= 2 for c in cons):
        raise Generic()  # an unknown kind: refused as invalid_arguments (error rows, not replayed)
    n = len(domains)
    asg = [-1] * n

    def search(k):  # recursion is fine for the small tables here
        if k == n:
            return True
        for v in domains[k]:
            asg[k] = v
            if holds(cons, asg, k + 1) and search(k + 1):
                return True
        asg[k] = -1
        return False

    return Record("CSPResult", list(asg), True) if search(0) else Record("CSPResult", [], False)


def queens_all(n):
    """Every placement in row-by-row column order (brute force)."""
    for perm in itertools.permutations(range(n)):
        if len({perm[r] + r for r in range(n)}) == n and len({perm[r] - r for r in range(n)}) == n:
            yield list(perm)


def solve_queens(n):
    if n < 0:
        raise Generic()
    if n > 12:
        raise Generic()  # only small boards are modelled
    return next(iter(queens_all(n)), [])


def count_queens(n):
    if n < 0:
        raise Generic()  # no board has a negative size
    if n > 12:
        raise Generic()
    return sum(1 for _ in queens_all(n))


def queens_check(q):
    for r in range(len(q)):
        for s in range(r + 1, len(q)):
            if q[r] == q[s] or q[r] - q[s] == s - r or q[s] - q[r] == s - r:
                return False
    return True


def magic(sq):
    n = len(sq)
    if n == 0:
        return False

    def at(r, c):
        if c >= len(sq[r]):
            raise Generic()
        return sq[r][c]

    target = sum(at(0, c) for c in range(n))
    for r in range(1, n):
        if sum(at(r, c) for c in range(n)) != target:
            return False
    for c in range(n):
        if sum(at(r, c) for r in range(n)) != target:
            return False
    if sum(at(r, r) for r in range(n)) != target:
        return False
    return sum(at(r, n - 1 - r) for r in range(n)) == target


def colouring(adj, k):
    """The first colouring in lexicographic order that satisfies the row rule
    (brute force over all k^n colourings, small cases only)."""
    if k < 0:
        raise Generic()  # a negative colour count
    if k == 0:
        return []
    n = len(adj)
    if any(not 0 <= u < n for row in adj for u in row):
        return []
    if n == 0:
        return []
    kk = min(k, n + 1)  # colours past n+1 never appear in the first solution
    for cols in itertools.product(range(kk), repeat=n):
        if all(cols[u] != cols[v] for v in range(n) for u in adj[v] if u < v):
            return list(cols)
    return []


def sudoku(g):
    if len(g) != 9 or any(len(r) != 9 for r in g):
        return False
    if any(not 0 <= x <= 9 for r in g for x in r):
        return False
    units = [[(r, c) for c in range(9)] for r in range(9)] + [[(r, c) for r in range(9)] for c in range(9)]
    units += [[(br + i, bc + j) for i in range(3) for j in range(3)] for br in (0, 3, 6) for bc in (0, 3, 6)]
    for u in units:
        digits = [g[r][c] for r, c in u if g[r][c]]
        if len(digits) != len(set(digits)):
            return False
    return True


CONSTRAINT = {
    "solve_backtrack": ((2,), lambda a: solve_backtrack(imatrix(a[0]), imatrix(a[1]))),
    "all_different": ((1,), lambda a: len(set(ilist(a[0]))) == len(ilist(a[0]))),
    "n_queens_check": ((1,), lambda a: queens_check(ilist(a[0]))),
    "solve_n_queens": ((1,), lambda a: solve_queens(ival(a[0]))),
    "count_solutions_nqueens": ((1,), lambda a: count_queens(ival(a[0]))),
    "magic_square_check": ((1,), lambda a: magic(imatrix(a[0]))),
    "graph_coloring": ((2,), lambda a: colouring(imatrix(a[0]), ival(a[1]))),
    "sudoku_valid": ((1,), lambda a: sudoku(imatrix(a[0]))),
}

# ---------------------------------------------------------------- copula


def phi(x):
    if x < -8.0:
        return 0.0
    if x > 8.0:
        return 1.0
    a = abs(x)
    t = 1.0 / fma(0.2316419, a, 1.0)
    dens = eexp(a * (-0.5 * a)) / 2.5066282746310002
    t2 = t * t
    t3 = t * t2
    t4 = t * t3
    t5 = t * t4
    p = -0.356563782 * t2
    p = fma(0.31938153, t, p)
    p = fma(1.781477937, t3, p)
    p = fma(-1.821255978, t4, p)
    p = fma(1.330274429, t5, p)
    c = fma(-dens, p, 1.0)
    return c if x >= 0 else 1.0 - c


A = [-39.69683028665376, 220.9460984245205, -275.9285104469687, 138.357751867269, -30.66479806614716,
     2.506628277459239]
B = [-54.47609879822406, 161.5858368580409, -155.6989798598866, 66.80131188771972, -13.28068155288572]
C = [-0.007784894002430293, -0.3223964580411365, -2.400758277161838, -2.549732539343734, 4.374664141464968,
     2.938163982698783]
D = [0.007784695709041462, 0.3224671290700398, 2.445134137142996, 3.754408661907416]


def horner(cs, x):
    p = cs[0]
    for c in cs[1:]:
        p = fma(p, x, c)
    return p


def ppf_open(p):
    """The wire's quantile: p outside (0, 1) is refused."""
    if not 0.0 < p < 1.0:
        raise Generic()
    return ppf(p)


def ppf(p):
    if p <= 0:
        return -1e10
    if p >= 1:
        return 1e10
    if p < 0.02425:
        q = math.sqrt(-2.0 * eln(p))
        return horner(C, q) / fma(horner(D, q), q, 1.0)
    if p > 0.97575:
        q = math.sqrt(-2.0 * eln(1.0 - p))
        return -(horner(C, q) / fma(horner(D, q), q, 1.0))
    q = p - 0.5
    r = q * q
    return (q * horner(A, r)) / fma(horner(B, r), r, 1.0)


RNG = [RandomState(0)]  # the process state of the worker the current suite runs on


def series_cos(t):
    t2 = t * t
    t4 = t2 * t2
    t6 = t2 * t4
    t8 = t2 * t6
    t10 = t2 * t8
    return (1.0 + t2 * -0.5) + t4 / 24.0 - t6 / 720.0 + t8 / 40320.0 - t10 / 3628800.0


def series_sin(t):
    t2 = t * t
    t3 = t * t2
    t5 = t2 * t3
    t7 = t2 * t5
    t9 = t2 * t7
    t11 = t2 * t9
    return t + t3 / -6.0 + t5 / 120.0 - t7 / 5040.0 + t9 / 362880.0 - t11 / 39916800.0


def copula_sample(n, rho):
    if n < 0:
        raise Generic()  # a negative count
    if n == 0:
        return []
    if n * 40 > 64 * 1024 * 1024:
        raise Generic()
    w = math.sqrt(1.0 - rho * rho) if rho * rho < 1.0 else 0.0
    rows = []
    for _ in range(n):
        u1 = max(RNG[0].uniform(), 1e-15)
        u2 = RNG[0].uniform()
        radius = math.sqrt(-2.0 * eln(u1))
        th = u2 * 6.283185307179586
        if th > 3.141592653589793:
            while th > 3.141592653589793:
                th -= 6.283185307179586
            while th < -3.141592653589793:
                th += 6.283185307179586
        z1 = radius * series_cos(th)
        z2 = series_sin(th) * radius
        clamp = lambda v: min(max(v, 0.0), 1.0)  # noqa: E731
        rows.append([clamp(phi(z1)), clamp(phi(fma(z1, rho, z2 * w)))])
    return rows


def avg_ranks(v):
    order = sorted(range(len(v)), key=lambda i: v[i])  # stable
    ranks = [0.0] * len(v)
    s = 0
    while s < len(v):
        e = s
        while e + 1 < len(v) and abs(v[order[e + 1]] - v[order[s]]) < 1e-12:
            e += 1
        for i in range(s, e + 1):
            ranks[order[i]] = (s + e) * 0.5 + 1.0
        s = e + 1
    return ranks


def spearman(x, y):
    n = len(x)
    if n < 2 or len(y) != n:
        raise Generic()  # lists in step, two values at least
    rx, ry = avg_ranks(x), avg_ranks(y)
    mx, my = sum(rx) / n, sum(ry) / n  # sum() adds left to right from 0
    sxy = sxx = syy = 0.0
    for a, b in zip(rx, ry):
        sxy = sxy + (a - mx) * (b - my)
        sxx = fma(a - mx, a - mx, sxx)
        syy = fma(b - my, b - my, syy)
    d = math.sqrt(sxx * syy)
    if d < 1e-15:
        raise Generic()  # a constant list has no correlation
    return sxy / d


def sgn(d):
    return 1 if d > 1e-12 else (-1 if d < -1e-12 else 0)


def kendall(x, y):
    n = len(x)
    if len(y) != n or n < 2:
        raise Generic()
    con = dis = tx = ty = 0
    for i in range(n):
        for j in range(i + 1, n):
            dx = x[j] - x[i]
            dy = y[j] - y[i]
            sx, sy = sgn(dx if dx == dx else 0.0), sgn(dy if dy == dy else 0.0)
            con += sx * sy > 0
            dis += sx * sy < 0
            tx += sx == 0
            ty += sy == 0
    pairs_ = n * (n - 1) // 2
    d = math.sqrt(float(pairs_ - tx) * float(pairs_ - ty))
    if d < 1e-15:
        raise Generic()  # all tied
    return float(con - dis) / d


COPULA = {
    "norm_cdf_approx": ((1,), lambda a: F(phi(fval(a[0])))),
    "norm_ppf_approx": ((1,), lambda a: F(ppf_open(fval(a[0])))),
    "gaussian_copula_sample": ((2,), lambda a: copula_sample(ival(a[0]), fval(a[1]))),
    "rank_correlation": ((2,), lambda a: F(spearman(flist(a[0]), flist(a[1])))),
    "kendall_tau": ((2,), lambda a: F(kendall(flist(a[0]), flist(a[1])))),
}

TABLES = {"control": CONTROL, "convex": CONVEX, "conformal": CONFORMAL, "clustering_metrics": CLUSTERING,
          "combinatorial": COMBINATORIAL, "constraint": CONSTRAINT, "copula": COPULA}


def model(module, function, args_text):
    table = TABLES[module]
    if function not in table:
        return "unknown"
    arities, f = table[function]
    args = split_array(args_text)
    if len(args) not in arities:
        return "arity %d %s" % (len(args), " or ".join(str(a) for a in arities))
    try:
        result = f(args)
    except Generic:
        return "generic"
    if isinstance(result, Reply):
        return "= " + result
    if isinstance(result, F):
        return "ok " + repr(float(result)) if math.isfinite(result) else "nonfinite"
    try:
        return "ok " + enc(result)
    except Generic:
        return "generic"


# ---------------------------------------------------------------- references


def check_references(c):
    import numpy as np
    from scipy import optimize, stats
    from sklearn import metrics
    from sklearn.metrics.cluster import contingency_matrix

    rng = np.random.default_rng(3)
    # objectives and gradients against scipy's Rosenbrock
    for _ in range(20):
        x = list(rng.uniform(-2, 2, size=int(rng.integers(2, 6))))
        c.true("rosen %r" % x, math.isclose(eval_function(x, 1), optimize.rosen(np.array(x)), rel_tol=1e-12),
               eval_function(x, 1), optimize.rosen(np.array(x)))
        g, ref = compute_gradient(x, 1), optimize.rosen_der(np.array(x))
        c.true("rosen_der %r" % x, all(math.isclose(a, b, rel_tol=1e-11, abs_tol=1e-11) for a, b in zip(g, ref)),
               g, list(ref))
    # first-order responses against scipy.signal's step and ramp (lsim) of gain / (tau s + 1)
    from scipy import signal
    for gain, tau, dt in [(2.0, 1.0, 1.0), (1.5, 0.3, 0.1), (0.5, 2.0, 0.25), (-3.0, 5.0, 0.5)]:
        t = np.arange(12) * dt
        system = signal.lti([gain], [tau, 1.0])
        ref = system.step(T=t)[1]
        mine = step_response(gain, tau, dt, 12)
        c.true("signal.step %r" % ((gain, tau, dt),),
               all(abs(a - b) <= 1e-9 * abs(gain) for a, b in zip(mine, ref)), mine, list(ref))
        ref = signal.lsim(system, U=t, T=t)[1]
        mine = ramp_response(gain, tau, dt, 12)
        c.true("signal.lsim ramp %r" % ((gain, tau, dt),),
               all(abs(a - b) <= 1e-8 * abs(gain) * (1 + t[-1]) for a, b in zip(mine, ref)), mine, list(ref))
    # normal approximations within their documented error
    for x in np.linspace(-7.9, 7.9, 81):
        c.true("norm.cdf %r" % x, abs(phi(float(x)) - stats.norm.cdf(x)) < 7.6e-8, phi(float(x)), stats.norm.cdf(x))
    for p in [1e-12, 1e-6, 0.001, 0.02, 0.02425, 0.1, 0.3, 0.5, 0.77, 0.97575, 0.99, 0.999999]:
        ref = stats.norm.ppf(p)
        c.true("norm.ppf %r" % p, abs(ppf(p) - ref) <= 1.2e-9 * abs(ref) + 1e-9, ppf(p), ref)
    # rank statistics
    for _ in range(20):
        n = int(rng.integers(3, 12))
        x = [float(v) for v in rng.integers(0, 5, size=n)]
        y = [float(v) for v in rng.integers(0, 5, size=n)]
        if len(set(x)) > 1 and len(set(y)) > 1:
            ref = stats.spearmanr(x, y).correlation
            c.true("spearmanr %r %r" % (x, y), math.isclose(spearman(x, y), ref, abs_tol=1e-12), spearman(x, y), ref)
            ref = stats.kendalltau(x, y).correlation
            c.true("kendalltau %r %r" % (x, y), math.isclose(kendall(x, y), ref, abs_tol=1e-12), kendall(x, y), ref)
    # clustering scores
    for _ in range(15):
        n, k = int(rng.integers(6, 15)), int(rng.integers(2, 4))
        pts = rng.normal(size=(n, 2)).round(3)
        lab = list(rng.permutation([i % k for i in range(n)]))
        lab = [int(v) for v in lab]
        P = [list(map(float, p)) for p in pts]
        for name, mine, ref in [
                ("davies_bouldin", davies_bouldin(P, lab, k), metrics.davies_bouldin_score(pts, lab)),
                ("calinski_harabasz", calinski(P, lab, k), metrics.calinski_harabasz_score(pts, lab))]:
            c.true("%s %r" % (name, lab), math.isclose(mine, ref, rel_tol=1e-10), mine, ref)
        other = [int(v) for v in rng.integers(0, 3, size=n)]
        c.true("adjusted_rand %r %r" % (lab, other),
               math.isclose(ari(lab, other), metrics.adjusted_rand_score(lab, other), abs_tol=1e-12),
               ari(lab, other), metrics.adjusted_rand_score(lab, other))
        ref = contingency_matrix(lab, other).tolist()
        mine = contingency(lab, other, max(lab) + 1, max(other) + 1)
        mine = [[row[j] for j in sorted(set(other))] for i, row in enumerate(mine) if i in set(lab)]
        c.equal("contingency %r %r" % (lab, other), mine, ref, literal="")
    # knapsack optima with GLPK
    glpsol = shutil.which("glpsol")
    if glpsol:
        for _ in range(8):
            n = int(rng.integers(3, 9))
            w = [int(v) for v in rng.integers(0, 12, size=n)]
            v = [int(x) for x in rng.integers(1, 20, size=n)]
            cap = int(rng.integers(1, 30))
            best = glpk_knapsack(glpsol, w, v, cap)
            c.true("glpsol knapsack %r %r %d" % (w, v, cap), knapsack_value(w, v, cap) == best,
                   knapsack_value(w, v, cap), best)
            items = knapsack_items(w, v, cap)
            c.true("knapsack items optimal %r" % items,
                   sum(v[i] for i in items) == best and sum(w[i] for i in items) <= cap, items, best)
    else:
        c.true("glpsol installed", False, None, "glpsol")
    # small cases by brute force
    for n in range(0, 9):
        c.true("queens count %d" % n, count_queens(n) == [1, 1, 0, 0, 2, 10, 4, 40, 92][n], count_queens(n), n)
    for _ in range(10):
        n = int(rng.integers(2, 7))
        d = rng.uniform(1, 10, size=(n, n)).round(2).tolist()
        tour = tsp_greedy(d)
        best = min(tour_length(d, [0] + list(p) + [0]) for p in itertools.permutations(range(1, n)))
        c.true("greedy tour is a closed tour no shorter than the optimum",
               sorted(tour[:-1]) == list(range(n)) and tour_length(d, tour) >= best - 1e-9, tour, best)
        costs = rng.uniform(0, 10, size=(n, n)).round(2).tolist()
        greedy = assignment(costs)
        from scipy.optimize import linear_sum_assignment
        r, col = linear_sum_assignment(np.array(costs))
        c.true("greedy assignment is a permutation no cheaper than the optimum",
               sorted(greedy) == list(range(n)) and
               sum(costs[i][greedy[i]] for i in range(n)) >= float(np.array(costs)[r, col].sum()) - 1e-9,
               greedy, list(col))


def glpk_knapsack(glpsol, w, v, cap):
    with tempfile.TemporaryDirectory() as tmp:
        mod = os.path.join(tmp, "k.lp")
        out = os.path.join(tmp, "k.out")
        with open(mod, "w") as f:
            f.write("Maximize\n obj: " + " + ".join("%d x%d" % (v[i], i) for i in range(len(w))) + "\n")
            f.write("Subject To\n cap: " + " + ".join("%d x%d" % (w[i], i) for i in range(len(w))) +
                    " <= %d\n" % cap)
            f.write("Binary\n " + " ".join("x%d" % i for i in range(len(w))) + "\nEnd\n")
        subprocess.run([glpsol, "--lp", mod, "-o", out], check=True, capture_output=True)
        with open(out) as f:
            for line in f:
                if line.startswith("Objective:"):
                    return int(round(float(line.split("=")[1].split()[0])))
    raise RuntimeError("no objective")


def main():
    if "--fill" in sys.argv:
        for module in MODULES:
            RNG[0] = RandomState(0)
            fill_cases(case_file(module), model)
        return
    c = Checker()
    for module in MODULES:
        # one fresh worker per suite: the random state starts anew
        for suite, calls in read_cases(case_file(module), module):
            RNG[0] = RandomState(0)
            for no, mod, function, args, expectation in calls:
                word = expectation.split(" ")[0]
                if word not in ("ok", "nonfinite", "generic", "arity", "unknown", "="):
                    continue
                try:
                    got = model(mod, function, args)
                except NotModelled:
                    continue
                c.true("%s:%d %s %s" % (mod, no, function, args), got == expectation, got, expectation)
    check_references(c)
    c.finish()


if __name__ == "__main__":
    main()
