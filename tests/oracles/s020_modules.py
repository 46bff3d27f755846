#!/usr/bin/python3
"""The list modules of worker_s020 (root_finding, robustness, sampling, risk,
scoring, scheduling_algo), modelled from their documented algorithms with
Python floats: fused multiply-adds exactly through fractions, the runtime's
ln and e^x from simcore, cos and sin from the C library, and the process-wide
Philox-4x32-10 stream from simcore (every "==" suite is a fresh worker, so
its stream starts at counter 0, key 0). Arguments are read strictly, as the
worker reads them (checks.decode_typed): a refused one draws nothing.

The models are checked against independent references first: SciPy's brentq
roots, NumPy's linear percentile, scikit-learn's ROC AUC (Gini = 2 AUC - 1)
and SciPy's two-sample KS statistic on tie-free data, SciPy's L2-star
discrepancy (it returns the square), Random123's published Philox block.

Run with no arguments: it runs those checks and replays
tests/library/s020/<module>.cases against the models. With --fill <file>, it
writes the model's expectation after each call whose expectation line is a
lone "?" (a drafting aid; review what it writes).
"""
import json
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import (Checker, Refused, TESTS_DIR, decode_rows, decode_typed, div, read_cases, split_tokens,  # noqa: E402
                    typed_reader)
from simcore import ArgumentRefused, RandomState, arg_list, eexp, eln, philox4x32_10  # noqa: E402
from simcore import fma as _fma  # noqa: E402

INF, NAN = math.inf, math.nan
TINY = 1e-15
WORK = 2 ** 32  # the steps of one call's budget


class Fail(Exception):
    """The call answers the generic failure."""


def fma(a, b, c):
    r = _fma(a, b, c)
    if r == 0 and math.isfinite(r):
        p = float(a) * float(b)
        neg = p == 0 and math.copysign(1, p) < 0 and c == 0 and math.copysign(1, c) < 0
        return -0.0 if neg else 0.0
    return r


def rmin(a, b):
    return a if a < b else b


def rmax(a, b):
    return a if a > b else b


def fsum_plain(xs):
    s = 0.0
    for x in xs:
        s += x
    return s


# ------------------------------------------------------------ root finding

# The position of the function id among each root finder's arguments; an id
# outside the catalogue is refused as invalid_arguments naming it.
ID_ARGUMENT = {"eval_func": 1, "eval_deriv": 1, "bisection": 2, "newton_raphson": 1, "secant_method": 2,
               "fixed_point": 1, "regula_falsi": 2, "bracket_root": 0}
KNOWN_IDS = "known: 0 (x^2 - 2), 1 (x^3 - x - 2), 2 (cos x - x), 3 (e^x - 3x)"


def unknown_id(function, values):
    k = ID_ARGUMENT.get(function)
    if k is None or k >= len(values) or values[k] in (0, 1, 2, 3):
        return None
    return "error invalid_arguments root_finding.%s: unknown function id %d for id (argument %d); %s" % (
        function, values[k], k + 1, KNOWN_IDS)


# The position of the model id among robustness's arguments; an id outside
# the catalogue is refused as invalid_arguments naming it.
MODEL_ID_ARGUMENT = {"eval_test_func": 1, "sensitivity_one_at_a_time": 3, "morris_screening": 1,
                     "sobol_first_order_estimate": 1, "input_range_sweep": 5, "tornado_data": 2}
KNOWN_MODELS = "known: 0 (sum), 1 (product), 2 (weighted sum)"


def unknown_model(function, values):
    k = MODEL_ID_ARGUMENT.get(function)
    if k is None or k >= len(values) or values[k] in (0, 1, 2):
        return None
    return "error invalid_arguments robustness.%s: unknown model id %d for id (argument %d); %s" % (
        function, values[k], k + 1, KNOWN_MODELS)


def f_cat(x, i):
    if i == 0:
        return x * x - 2
    if i == 1:
        return x * x * x - x - 2
    if i == 2:
        return math.cos(x) - x
    if i == 3:
        return eexp(x) - 3 * x
    return 0.0


def d_cat(x, i):
    if i == 0:
        return 2 * x
    if i == 1:
        return 3 * (x * x) - 1
    if i == 2:
        return -1 - math.sin(x)
    if i == 3:
        return eexp(x) - 3
    return 0.0


def eval_steps(i):
    """Steps of one catalogue evaluation: e^x 24, cos 16, a polynomial 4."""
    return 24 if i == 3 else 16 if i == 2 else 4


# Steps of each method's update besides its one evaluation's.
HALVING, SECANT, STEP = 8, 16, 12


def search_steps(i):
    """Steps of a bracket search's pass: 8, and its two evaluations at 8
    (e^x, cos), 4 (a polynomial) or 0 (the zero function) each."""
    return 8 + 2 * (8 if i in (2, 3) else 4 if i in (0, 1) else 0)


class Passes:
    """Iterations paid as they begin: the update's steps plus one
    evaluation's, each (a bracket search's: search_steps); a call fails once
    its total passes the budget."""

    def __init__(self, lim, i, update=None):
        self.lim, self.done = lim, 0
        self.cost = search_steps(i) if update is None else update + eval_steps(i)

    def __iter__(self):
        while self.done < self.lim:
            self.done += 1
            if self.done * self.cost > WORK:
                raise Fail()
            yield self.done

    def stalled(self):
        """The state did not move, so every remaining iteration repeats this
        one: they all run, and are all paid."""
        if self.lim * self.cost > WORK:
            raise Fail()


def bits(*xs):
    return struct.pack("<%dd" % len(xs), *xs)


def bisection(a, b, i, tol=1e-10, lim=100):
    fa, fb = f_cat(a, i), f_cat(b, i)
    if fa * fb > 0:
        raise Fail()  # not a bracket
    if lim <= 0:
        return (a + b) * 0.5
    passes = Passes(lim, i, HALVING)
    for _ in passes:
        m = (a + b) * 0.5
        fm = f_cat(m, i)
        if abs(fm) < tol or (b - a) * 0.5 < tol:
            return m
        before = bits(a, b, fa)
        if fa * fm < 0:
            b = m
        else:
            a, fa = m, fm
        if bits(a, b, fa) == before:
            passes.stalled()
            break
    return (a + b) * 0.5


def newton(x, i, tol=1e-10, lim=100):
    if lim <= 0:
        return x
    passes = Passes(lim, i, STEP)
    for _ in passes:
        fx = f_cat(x, i)
        if abs(fx) < tol:
            return x
        d = d_cat(x, i)
        if abs(d) < TINY:
            return x
        xn = x - div(fx, d)
        if bits(xn) == bits(x):
            passes.stalled()
            break
        x = xn
    return x


def secant(x0, x1, i, tol=1e-10, lim=100):
    f1 = f_cat(x1, i)
    if lim <= 0 or abs(f1) < tol:
        return x1
    f0 = f_cat(x0, i)
    x2 = x1
    passes = Passes(lim, i, SECANT)
    for _ in passes:
        den = f1 - f0
        if abs(den) < TINY:
            return x1
        x2 = x1 - div((x1 - x0) * f1, den)
        f2 = f_cat(x2, i)
        before = bits(x0, f0, x1, f1)
        x0, f0, x1, f1 = x1, f1, x2, f2
        if abs(f2) < tol:
            return x2
        if bits(x0, f0, x1, f1) == before:
            passes.stalled()
            break
    return x2


def fixed_point(x, i, tol=1e-10, lim=100):
    passes = Passes(lim, i, STEP)
    for _ in passes:
        fx = f_cat(x, i)
        if abs(fx) < tol:
            return x
        d = d_cat(x, i)
        if abs(d) < TINY:
            return x
        xn = x - div(fx, d)
        if abs(xn - x) < tol:
            return xn
        if bits(xn) == bits(x):
            passes.stalled()
            break
        x = xn
    return x


def regula_falsi(a, b, i, tol=1e-10, lim=100):
    fa, fb = f_cat(a, i), f_cat(b, i)
    if not (math.isfinite(fa) and math.isfinite(fb)) or fa * fb > 0:
        raise Fail()  # not a bracket

    def point():
        return div(a * fb - b * fa, fb - fa)
    if lim <= 0:
        return point()
    passes = Passes(lim, i, SECANT)
    for _ in passes:
        c = point()
        fc = f_cat(c, i)
        if abs(fc) < tol:
            return c
        before = bits(a, fa, b, fb)
        if fa * fc < 0:
            b, fb = c, fc
        else:
            a, fa = c, fc
        if bits(a, fa, b, fb) == before:
            passes.stalled()
            break
    return point()


def bracket(i, x0=0.0, step=0.5, lim=100):
    passes = Passes(lim, i)
    if i not in (0, 1, 2, 3):
        # The zero function: no product of two values is below 0, so the
        # search never brackets and runs all its iterations.
        passes.stalled()
        return [x0, x0 + step]
    a, fa = x0, f_cat(x0, i)
    for k in passes:
        s = float(k) * step
        b = x0 + s
        fb = f_cat(b, i)
        if fa * fb < 0:
            return [a, b]
        c = x0 - s
        fc = f_cat(c, i)
        if fa * fc < 0:
            return [c, a]
        a, fa = b, fb
    raise Fail()  # no sign change found


def conv_order(e):
    n = len(e)
    if n < 3:
        raise Fail()
    for k in range(n - 1, 1, -1):
        e0, e1, e2 = e[k - 2], e[k - 1], e[k]
        if e0 > TINY and e1 > TINY and e2 > TINY and div(e1, e0) > TINY and div(e2, e1) > TINY:
            return div(eln(div(e2, e1)), eln(div(e1, e0)))
    raise Fail()  # no qualifying window


# ------------------------------------------------------------ robustness

def model_value(x, i):
    """The empty sums are 0 and the empty product 1."""
    if i == 0:
        return fsum_plain(x)
    if i == 1:
        p = 1.0
        for v in x:
            p *= v
        return p
    s = 0.0
    for k, v in enumerate(x):
        s += float(k + 1) * v
    return s


REPLY = 64 * 1024 * 1024  # bytes of one reply frame
ALLOC = 2 ** 30  # bytes of one allocation


def not_negative(n):
    """A count: a negative one is refused, naming it."""
    if n < 0:
        raise Fail()
    return n


def sized(count, text_bytes, bytes_each):
    """A request-sized result refused before anything is allocated."""
    if count * text_bytes > REPLY or count * bytes_each > ALLOC:
        raise Fail()


def replaced(x, k, v):
    y = list(x)
    if 0 <= k < len(y):
        y[k] = v
    return y


def perturb(rng, x, a):
    return [v + a * (2 * rng.uniform() - 1) for v in x]


def inside(x, k):
    """An input index outside x is refused."""
    if not 0 <= k < len(x):
        raise Fail()


def oat(x, k, h, i):
    inside(x, k)
    base = model_value(x, i)
    xk = x[k] if 0 <= k < len(x) else 0.0
    moved = model_value(replaced(x, k, h + xk), i)
    if h + xk == xk:  # the step does not move the input
        raise Fail()
    return div(moved - base, h)


def morris(rng, n, i, r, h):
    mu = [0.0] * not_negative(n)
    if n <= 0:
        return mu
    if r < 1:
        raise Fail()
    # Each repetition, paid up front: n draws (4 steps) and n + 1
    # evaluations on n inputs with their quotients (n + 4 steps).
    if r * (4 * n + (n + 1) * (n + 4)) > WORK:
        raise Fail()
    for _ in range(r):
        b = [rng.uniform() for _ in range(n)]
        fb = model_value(b, i)
        for k in range(n):
            mu[k] += abs(div(model_value(replaced(b, k, h + b[k]), i) - fb, h))
    return [div(m, float(r)) for m in mu]


def sobol(rng, n, i, big_n):
    s = [0.0] * not_negative(n)
    if n <= 0:
        return s
    if big_n <= 1:
        raise Fail()  # one sample has no variance
    if 2 * big_n * n * 8 > ALLOC:
        raise Fail()
    # Each sample, paid up front: two rows allocated (256 steps), 2n draws
    # (4 steps) and n + 2 evaluations (n + 4 steps).
    if big_n * (256 + 8 * n + (n + 2) * (n + 4)) > WORK:
        raise Fail()
    A, B = [], []
    for _ in range(big_n):
        a, b = [], []
        for _ in range(n):
            a.append(rng.uniform())
            b.append(rng.uniform())
        A.append(a)
        B.append(b)
    fa = [model_value(a, i) for a in A]
    fb = [model_value(b, i) for b in B]
    N = float(big_n)
    mean = div(fsum_plain(fa), N)
    var = div(fsum_plain([(v - mean) * (v - mean) for v in fa]), N)
    if not var > 0:
        raise Fail()
    for k in range(n):
        num = 0.0
        for j in range(len(A)):
            num += fb[j] * (model_value(replaced(A[j], k, B[j][k]), i) - fa[j])
        s[k] = rmin(1.0, rmax(0.0, div(num, var * N)))
    return s


def sweep(x, k, lo, hi, m, i):
    inside(x, k)
    if m < 1:
        raise Fail()
    if m == 1:
        return [[lo, model_value(replaced(x, k, lo), i)]]
    sized(m, 6, 40)
    step = div(hi - lo, float(m - 1))
    return [[lo + float(t) * step, model_value(replaced(x, k, lo + float(t) * step), i)] for t in range(m)]


def tornado(x, s, i):
    rows = []
    for k in range(len(x)):
        d = s[k] if k < len(s) else 0.1
        rows.append([model_value(replaced(x, k, x[k] - d), i), model_value(replaced(x, k, d + x[k]), i)])
    return rows


def rscore(v):
    if not v:
        raise Fail()
    n = float(len(v))
    m = div(fsum_plain(v), n)
    if m == 0:
        raise Fail()
    return div(math.sqrt(div(fsum_plain([(x - m) * (x - m) for x in v]), n)), abs(m))


# ------------------------------------------------------------ sampling

def radical(i, b):
    f, r = 1.0, 0.0
    while True:
        f = div(f, float(b))
        r = fma(f, float(i % b), r)
        i = i // b
        if i <= 0:
            return r


def halton(n, b):
    not_negative(n)
    if n <= 0:
        return []
    sized(n, 2, 8)
    if b in (0, 1):
        raise Fail()
    return [radical(k, b) for k in range(1, n + 1)]


def stratified(rng, n):
    not_negative(n)
    if n <= 0:
        return []
    sized(n, 2, 8)
    w = 1.0 / n
    return [fma(float(k), w, rng.uniform() * w) for k in range(n)]


def lhs(rng, n, d):
    not_negative(n), not_negative(d)
    if n == 0:
        return []
    sized(n, 2, 32)
    sized(n * d, 2, 8)
    out = [[0.0] * d for _ in range(n)]
    w = 1.0 / n
    for j in range(d):
        perm = list(range(n))
        for i in range(n - 1, 0, -1):
            k = min(int(rng.uniform() * float(i + 1)), i)
            perm[i], perm[k] = perm[k], perm[i]
        for r in range(n):
            out[r][j] = fma(rng.uniform(), w, float(perm[r]) * w)
    return out


def kronecker(n):
    sized(not_negative(n), 2, 40)
    out = []
    for k in range(1, n + 1):
        x = fma(float(k), 0.7548776662466927, 0.5)
        y = fma(float(k), 0.5698402909980532, 0.5)
        out.append([x - math.trunc(x), y - math.trunc(y)])
    return out


def l2star(pts):
    n = len(pts)
    if n == 0:
        raise Fail()  # the averages divide by 0
    if any(len(p) < 2 for p in pts):
        raise Fail()
    s1 = 0.0
    for p in pts:
        s1 = fma(fma(-p[0], p[0], 1.0), fma(-p[1], p[1], 1.0), s1)
    s2 = 0.0
    for p in pts:
        for q in pts:
            s2 = fma(1 - rmax(p[0], q[0]), 1 - rmax(p[1], q[1]), s2)
    d2 = (0.1111111111111111 - div(s1, 2.0 * n)) + div(s2, float(n) * float(n))
    d2 = rmax(0.0, d2)
    return math.sqrt(d2) if d2 == d2 else NAN


# ------------------------------------------------------------ risk

def mean(x):
    return div(fsum_plain(x), float(len(x))) if x else 0.0


def variance(x):
    if len(x) < 2:
        return 0.0
    m = mean(x)
    s = 0.0
    for v in x:
        s = fma(v - m, v - m, s)
    return div(s, float(len(x)))


def covariance(a, b):
    n = len(a)
    if n < 2:
        return 0.0
    if len(b) < n:
        raise Fail()
    ma, mb = mean(a), mean(b)
    s = 0.0
    for k in range(n):
        s = fma(a[k] - ma, b[k] - mb, s)
    return div(s, float(n))


def downside(x, t=0.0, k=0):
    """Over the shortfalls scaled by 2^-k."""
    if not x:
        return 0.0
    s = 0.0
    for v in x:
        d = math.ldexp(v - t, -k)
        if d < 0:
            s += d * d
    return math.sqrt(div(s, float(len(x))))


def drawdowns(c):
    out, peak = [], (c[0] if c else 0.0)
    for e in c:
        if e > peak:
            peak = e
        out.append(div(peak - e, peak) if peak > 0 else 0.0)
    return out


def maxdd(c):
    if len(c) < 2:
        return 0.0
    m = 0.0
    for d in drawdowns(c)[1:]:
        if d > m:
            m = d
    return m


def quantile(r, c):
    s = sorted(r)
    n = len(s)
    if n == 1:
        return s[0]
    p = (1 - c) * float(n - 1)
    if not (p > -1) or not (p < 2.0 ** 63):
        raise Fail()
    i = int(p)
    if i + 1 >= n:
        return s[n - 1]
    f = p - i
    return fma(f, s[i + 1], (1 - f) * s[i])


def level(c):
    """A confidence level outside [0, 1] is refused."""
    if not 0.0 <= c <= 1.0:
        raise Fail()


def var_(r, c):
    level(c)
    if not r:
        raise Fail()
    return -quantile(r, c)


def cvar(r, c):
    level(c)
    if not r:
        raise Fail()
    q = quantile(r, c)
    tail = [x for x in r if x <= q]
    return -div(fsum_plain(tail), float(len(tail))) if tail else -q


def constant(x):
    return all(v == x[0] for v in x)


def exponent(x):
    """k of the power of two 2^k at or just above the largest magnitude."""
    return math.frexp(max(abs(v) for v in x))[1]


def beta_(a, m):
    if len(m) < 2 or constant(m) or len(a) < 2:
        raise Fail()  # too few or constant market returns, or too few asset returns
    v = variance(m)
    if v >= TINY:
        return div(covariance(a, m), v)
    # a small variance is taken again on the market scaled by a power of two
    k = exponent(m)
    ms = [math.ldexp(x, -k) for x in m]
    return math.ldexp(div(covariance(a, ms), variance(ms)), -k)


def over_spread(num, x):
    """num over the standard deviation of x; a constant series has none."""
    if len(x) < 2 or constant(x):
        raise Fail()
    s = math.sqrt(variance(x))
    if s >= TINY:
        return div(num, s)
    k = exponent(x)
    return math.ldexp(div(num, math.sqrt(variance([math.ldexp(v, -k) for v in x]))), -k)


def sortino(r, t=0.0):
    if not r:
        raise Fail()
    short = [t - v for v in r if v - t < 0]
    if not short:
        raise Fail()  # no return below the target
    d = downside(r, t)
    if d >= TINY:
        return div(mean(r) - t, d)
    k = exponent(short)
    return math.ldexp(div(mean(r) - t, downside(r, t, k)), -k)


def info_ratio(p, b):
    if len(p) != len(b):
        raise Fail()
    act = [x - y for x, y in zip(p, b)]
    return over_spread(mean(act), act)


def calmar(r, c):
    if not r:
        raise Fail()  # no mean return
    m = maxdd(c)
    if not m > 0:
        raise Fail()  # the curve never falls
    return div(mean(r) * 252, m)


def downside_dev(x, t=0.0):
    if not x:
        raise Fail()
    d = downside(x, t)
    short = [t - v for v in x if v - t < 0]
    if d >= TINY or not short:
        return d
    k = exponent(short)
    return math.ldexp(downside(x, t, k), k)


# ------------------------------------------------------------ scoring

def sigmoid(x):
    return div(1, 1 + eexp(-x))


def logit(p):
    if not 0 <= p <= 1:
        raise Fail()  # no probability
    q = rmin(rmax(p, 1e-15), 0.999999999999999)
    return eln(div(q, 1 - q))


LN2 = 0.6931471805599453


def odds_to_score(lo, base=None, pdo=None):
    if pdo is None:
        return div(lo * -20, LN2) + (600.0 if base is None else base)
    return div(pdo * lo, -LN2) + base


def woe(a, b, c, d):
    first = div(float(a), float(c))  # raised to at least 1e-15; NaN stays
    second = div(float(b), float(d))
    first = first if first != first else max(first, 1e-15)
    second = second if second != second else max(second, 1e-15)
    return eln(div(second, first))


def iv(w, f, s):
    if not (len(w) == len(f) == len(s)):
        raise Fail()
    t = 0.0
    for k in range(len(w)):
        t = fma(s[k] - f[k], w[k], t)
    return t


def gini(labels, scores):
    if len(labels) != len(scores):
        raise Fail()
    order = sorted(range(len(scores)), key=lambda k: -scores[k])
    P = float(sum(1 for l in labels if l > 0.5))
    N = float(len(labels)) - P
    if P < 1 or N < 1:
        raise Fail()  # one class only
    tp = fp = ptpr = pfpr = area = 0.0
    for k in order:
        if labels[k] > 0.5:
            tp += 1
        else:
            fp += 1
        tpr, fpr = tp / P, fp / N
        area += ((fpr - pfpr) * (ptpr + tpr)) * 0.5
        ptpr, pfpr = tpr, fpr
    return fma(2, area, -1)


def ks(labels, scores):
    if len(labels) != len(scores):
        raise Fail()
    order = sorted(range(len(scores)), key=lambda k: scores[k])
    P = float(sum(1 for l in labels if l > 0.5))
    N = float(len(labels)) - P
    if P < 1 or N < 1:
        raise Fail()  # one class only
    tp = fp = best = 0.0
    for k in order:
        if labels[k] > 0.5:
            tp += 1
        else:
            fp += 1
        best = max(best, abs(tp / P - fp / N))
    return best


def band(score, limits, labels):
    if len(labels) <= len(limits):
        raise Fail()
    for d, lim in enumerate(limits):
        if score <= lim:
            return labels[d]
    return labels[-1]


def linear(w, v, c):
    if len(w) != len(v):
        raise Fail()
    s = c
    for a, b in zip(w, v):
        s = fma(a, b, s)
    return s


def normalize(x, lo, hi):
    if hi - lo == 0:
        raise Fail()
    q = rmin(div(x - lo, hi - lo), 1.0)
    return 0.0 if q < 0 else q


# ------------------------------------------------------------ scheduling

I32 = 2147483647
I64 = 2 ** 63


def checked(v):
    if not -I64 <= v < I64:
        raise Fail()
    return v


def need(rows, k):
    if any(len(r) < k for r in rows):
        raise Fail()


def sel_order(rows, f):
    idx = list(range(len(rows)))
    for i in range(len(idx) - 1):
        best = i
        for j in range(i + 1, len(idx)):
            if rows[idx[j]][f] < rows[idx[best]][f]:
                best = j
        if best != i:
            idx[i], idx[best] = idx[best], idx[i]
    return idx


def fcfs(p):
    need(p, 2)
    out, clock = [], 0
    for k in sel_order(p, 0):
        start = max(clock, p[k][0])
        comp = checked(start + p[k][1])
        out.append([k, start, comp, checked(start - p[k][0])])
        clock = comp
    return out


def selected(p, key):
    need(p, key + 1)
    if any(r[0] > I32 or r[key] >= I32 for r in p):
        raise Fail()
    done, out, clock = [False] * len(p), [], 0
    while len(out) < len(p):
        best = None
        for k, r in enumerate(p):
            if not done[k] and r[0] <= clock and (best is None or r[key] < p[best][key]):
                best = k
        if best is None:
            clock = min(r[0] for k, r in enumerate(p) if not done[k])
            continue
        comp = checked(clock + p[best][1])
        out.append([best, clock, comp, checked(clock - p[best][0])])
        done[best] = True
        clock = comp
    return out


def rr(p, q):
    if q < 1:
        raise Fail()
    if not p:
        return []
    need(p, 2)
    if any(r[0] > I32 or r[1] < 1 for r in p):
        raise Fail()
    n = len(p)
    if sum(-(-r[1] // q) for r in p) * (3 * n + 1) > WORK:  # claimed before the first slice
        raise Fail()
    rem = [r[1] for r in p]
    comp, wait, queued = [0] * n, [0] * n, [False] * n
    ready, clock, fin = [], 0, 0

    def admit():
        for k in range(n):
            if not queued[k] and p[k][0] <= clock and rem[k] > 0:
                ready.append(k)
                queued[k] = True
    while fin < n:
        admit()
        if not ready:
            clock = min(p[k][0] for k in range(n) if rem[k] > 0)
            admit()
        k = ready.pop(0)
        run = min(rem[k], q)
        clock = checked(clock + run)
        rem[k] -= run
        admit()
        if rem[k] == 0:
            comp[k] = clock
            wait[k] = checked(clock - checked(p[k][0] + p[k][1]))
            fin += 1
        else:
            ready.append(k)
    return [[k, comp[k], wait[k]] for k in range(n)]


def wrap(v):
    v %= 2 ** 64
    return v - 2 ** 64 if v >= I64 else v


def avg_wait(rows):
    if not rows:
        raise Fail()  # a mean of nothing
    need(rows, 1)
    return div(fsum_plain([float(r[-1]) for r in rows]), float(len(rows)))


def avg_turn(rows):
    if not rows:
        raise Fail()
    need(rows, 3)
    s = 0.0
    for r in rows:
        if len(r) >= 4:
            s += float(wrap(r[2] - r[1] + r[3]))
        elif len(r) == 3:
            s += float(r[1])
    return div(s, float(len(rows)))


def throughput(rows, t):
    if t <= 0:
        raise Fail()
    return div(float(len(rows)), float(t))


def util(rows, t):
    if t <= 0:
        raise Fail()
    need(rows, 3)
    s = 0.0
    for r in rows:
        if len(r) >= 4:
            s += float(wrap(r[2] - r[1]))
        elif len(r) == 3:
            s += float(wrap(r[1] - r[2]))
    return div(s, float(t))


def gantt(rows):
    if not rows:
        return []
    if len(rows) == 1:
        need(rows, 1)
        return [rows[0][0]]
    need(rows, 2)
    return [rows[k][0] for k in sel_order(rows, 1)]


# ------------------------------------------------------------ the wire

# Arguments are read strictly, as the worker reads them (checks.decode_typed).
dec_float, dec_floats, dec_rows, dec_int = (typed_reader(k, Fail) for k in "FLMI")


def dec_int_rows(t):
    try:
        return decode_rows("N", t)
    except Refused:
        raise Fail()


def dec_strings(t):
    try:
        return [decode_typed("S", e) for e in arg_list(t)]
    except ArgumentRefused:
        raise Fail()


F, L, M, I, IM, S = "F", "L", "M", "I", "IM", "S"
RNG = "rng"

# name: (min, max, kinds, result kind, function, defaults for the tail)
MODULES = {
    "root_finding": {
        "eval_func": (2, 2, [F, I], F, f_cat),
        "eval_deriv": (2, 2, [F, I], F, d_cat),
        "bisection": (3, 5, [F, F, I, F, I], F, bisection),
        "newton_raphson": (2, 4, [F, I, F, I], F, newton),
        "secant_method": (3, 5, [F, F, I, F, I], F, secant),
        "fixed_point": (2, 4, [F, I, F, I], F, fixed_point),
        "regula_falsi": (3, 5, [F, F, I, F, I], F, regula_falsi),
        "bracket_root": (1, 4, [I, F, F, I], L, bracket),
        "convergence_order": (1, 1, [L], F, conv_order),
    },
    "robustness": {
        "eval_test_func": (2, 2, [L, I], F, model_value),
        "perturbation_test": (2, 2, [RNG, L, F], L, perturb),
        "sensitivity_one_at_a_time": (4, 4, [L, I, F, I], F, oat),
        "morris_screening": (4, 4, [RNG, I, I, I, F], L, morris),
        "sobol_first_order_estimate": (3, 3, [RNG, I, I, I], L, sobol),
        "input_range_sweep": (6, 6, [L, I, F, F, I, I], M, sweep),
        "tornado_data": (3, 3, [L, L, I], M, tornado),
        "robustness_score": (1, 1, [L], F, rscore),
    },
    "sampling": {
        "halton_sequence": (2, 2, [I, I], L, halton),
        "halton_2d": (1, 1, [I], M, lambda n: sized(not_negative(n), 2, 40) or [[radical(k, 2), radical(k, 3)]
                                                                           for k in range(1, n + 1)]),
        "stratified_sample_1d": (1, 1, [RNG, I], L, stratified),
        "latin_hypercube_sample": (2, 2, [RNG, I, I], M, lhs),
        "sobol_like_2d": (1, 1, [I], M, kronecker),
        "discrepancy_l2_star": (1, 1, [M], F, l2star),
    },
    "risk": {
        "value_at_risk": (2, 2, [L, F], F, var_),
        "conditional_var": (2, 2, [L, F], F, cvar),
        "max_drawdown": (1, 1, [L], F, lambda c: maxdd(c) if c else not_negative(-1)),
        "drawdown_series": (1, 1, [L], L, drawdowns),
        "sortino_ratio": (1, 2, [L, F], F, sortino),
        "sharpe_ratio": (1, 2, [L, F], F, lambda r, f=0.0: over_spread(mean(r) - f, r)),
        "beta": (2, 2, [L, L], F, beta_),
        "alpha": (2, 3, [L, L, F], F,
                  lambda a, m, f=0.0: fma(-beta_(a, m), mean(m) - f, mean(a) - f)),
        "information_ratio": (2, 2, [L, L], F, info_ratio),
        "calmar_ratio": (2, 2, [L, L], F, calmar),
        "downside_deviation": (1, 2, [L, F], F, downside_dev),
    },
    "scoring": {
        "sigmoid": (1, 1, [F], F, sigmoid),
        "logit": (1, 1, [F], F, logit),
        "log_odds_to_score": (1, 3, [F, F, F], F, odds_to_score),
        "score_to_log_odds": (1, 3, [F, F, F], F, lambda s, b=600.0, p=20.0: div((b - s) * LN2, p)),
        "woe": (4, 4, [I, I, I, I], F, woe),
        "iv": (3, 3, [L, L, L], F, iv),
        "gini_coefficient": (2, 2, [L, L], F, gini),
        "ks_statistic": (2, 2, [L, L], F, ks),
        "score_band": (3, 3, [F, L, S], S, band),
        "linear_score": (3, 3, [L, L, F], F, linear),
        "normalize_score": (3, 3, [F, F, F], F, normalize),
    },
    "scheduling_algo": {
        "fcfs": (1, 1, [IM], IM, fcfs),
        "sjf": (1, 1, [IM], IM, lambda p: selected(p, 1)),
        "priority_scheduling": (1, 1, [IM], IM, lambda p: selected(p, 2)),
        "round_robin": (2, 2, [IM, I], IM, rr),
        "avg_wait_time": (1, 1, [IM], F, avg_wait),
        "avg_turnaround": (1, 1, [IM], F, avg_turn),
        "throughput": (2, 2, [IM, I], F, throughput),
        "cpu_utilization": (2, 2, [IM, I], F, util),
        "gantt_chart": (1, 1, [IM], L, gantt),
    },
}

DECODE = {F: dec_float, L: dec_floats, M: dec_rows, I: dec_int, IM: dec_int_rows, S: dec_strings}


def encode(kind, v):
    if kind == F:
        return "ok " + repr(float(v)) if math.isfinite(v) else "nonfinite"
    if kind == S:
        return "ok " + json.dumps(v)
    if kind == IM:
        return "ok [" + ",".join("[" + ",".join(str(x) for x in r) + "]" for r in v) + "]"
    if kind == L:
        if any(isinstance(x, float) and not math.isfinite(x) for x in v):
            return "generic"
        return "ok [" + ",".join(repr(x) if isinstance(x, float) else str(x) for x in v) + "]"
    if any(not math.isfinite(x) for r in v for x in r):
        return "generic"
    return "ok [" + ",".join("[" + ",".join(repr(float(x)) for x in r) + "]" for r in v) + "]"


def model(module, function, args_text, rng=None):
    table = MODULES[module]
    if function not in table:
        return "unknown"
    lo, hi, kinds, result, f = table[function]
    tokens = split_tokens(args_text)
    if not lo <= len(tokens) <= hi:
        return "arity %d %s" % (len(tokens), " or ".join(str(k) for k in range(lo, hi + 1)))
    draws = kinds[0] == RNG
    kinds = kinds[1:] if draws else kinds
    try:
        values = [DECODE[k](t) for k, t in zip(kinds, tokens)]
        if module == "root_finding" and unknown_id(function, values):
            return unknown_id(function, values)
        if module == "robustness" and unknown_model(function, values):
            return unknown_model(function, values)
        out = f(rng, *values) if draws else f(*values)
    except Fail:
        return "generic"
    return encode(result, out)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s020", module + ".cases")


def fill(path):
    """Fills lone "?" expectations, one random stream per suite."""
    module = os.path.basename(path)[:-len(".cases")]
    lines = open(path, encoding="utf-8").read().split("\n")
    rng, pending = RandomState(), None
    for k, line in enumerate(lines):
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("== "):
            rng, pending = RandomState(), None
        elif line.startswith("module "):
            module = line[7:].strip()
        elif pending is None:
            pending = line.partition(" ")[::2]
        else:
            got = model(module, pending[0], pending[1], rng) if pending[0] != "raw" else None
            if line.strip() == "?":
                lines[k] = got
            pending = None
    open(path, "w", encoding="utf-8").write("\n".join(lines))


def replay(c):
    for module in MODULES:
        for suite, calls in read_cases(case_file(module), module):
            rng = RandomState()
            for no, mod, function, args, expectation in calls:
                if function == "raw":
                    continue
                got = model(mod, function, args, rng)
                kinds = ("ok", "nonfinite", "generic", "arity", "unknown")
                if mod == "root_finding":
                    kinds += ("error",)  # the refusal of an id outside the catalogue
                refused_id = mod == "robustness" and expectation.startswith("error invalid_arguments ")
                if expectation.split(" ")[0] in kinds or refused_id:
                    c.true("%s:%d %s %s" % (mod, no, function, args), got == expectation, got, expectation)


def references(c):
    """The models against independent references."""
    import numpy as np
    from scipy import optimize, stats
    from scipy.stats import qmc
    from sklearn.metrics import roc_auc_score

    # Random123's published Philox-4x32-10 block at counter 0, key 0.
    c.equal("philox block", philox4x32_10([0, 0, 0, 0], [0, 0]), [0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8])
    for i, lo, hi in ((0, 0, 2), (1, 1, 2), (2, 0, 1), (3, 0, 1), (3, 1, 2)):
        root = optimize.brentq(lambda x: f_cat(x, i), lo, hi, xtol=1e-14)
        for name, got in (("bisection", bisection(lo, hi, i)), ("newton", newton(hi, i)),
                          ("secant", secant(lo, hi, i)), ("regula_falsi", regula_falsi(lo, hi, i, 1e-12, 500)),
                          ("fixed_point", fixed_point(hi, i))):
            c.true("%s root of %d" % (name, i), abs(got - root) < 1e-9, got, root)
    rets = [0.03, -0.012, 0.021, -0.045, 0.008, 0.015, -0.027, 0.004, -0.001, 0.036, -0.019]
    for conf in (0.95, 0.9, 0.75, 0.5, 0.0, 1.0):
        ref = -np.percentile(rets, (1 - conf) * 100, method="linear")
        c.true("VaR at %g" % conf, abs(var_(rets, conf) - ref) < 1e-15, var_(rets, conf), ref)
    labels = [1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1]
    scores = [0.91, 0.85, 0.8, 0.77, 0.7, 0.64, 0.6, 0.51, 0.43, 0.35, 0.2, 0.12]
    auc = roc_auc_score(labels, scores)
    c.true("gini = 2 AUC - 1", abs(gini(labels, scores) - (2 * auc - 1)) < 1e-12, gini(labels, scores), 2 * auc - 1)
    pos = [s for s, l in zip(scores, labels) if l]
    neg = [s for s, l in zip(scores, labels) if not l]
    ref = stats.ks_2samp(pos, neg).statistic
    c.true("ks = ks_2samp", abs(ks(labels, scores) - ref) < 1e-12, ks(labels, scores), ref)
    for pts in ([[0.5, 0.5]], [[0.1, 0.7], [0.4, 0.2], [0.9, 0.55]], kronecker(16)):
        ref = float(qmc.discrepancy(np.array(pts), method="L2-star"))  # SciPy returns the root
        c.true("L2-star of %d points" % len(pts), abs(l2star(pts) - ref) < 1e-12, l2star(pts), ref)
    ref = qmc.Halton(d=1, scramble=False).random(9)[:, 0]
    ref = [float(v) for v in ref[1:]]  # SciPy starts at index 0, the module at 1
    c.true("halton base 2", all(abs(a - b) < 1e-15 for a, b in zip(halton(8, 2), ref)), halton(8, 2), ref)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill(sys.argv[2])
        return
    c = Checker()
    references(c)
    replay(c)
    c.finish()


if __name__ == "__main__":
    main()
