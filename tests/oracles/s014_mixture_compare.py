#!/usr/bin/env python3
"""Models of modules mixture_models and model_compare (worker_s014), written
from their rules in plain Python floats with the engine's own ln and e^x
from simcore: the diagonal EM fit with its k-means++ start on the seeded
xorshift64 stream, the responsibilities, the BIC, the exact McNemar tail
(mpmath; the reply held to 1e-12 relative), the Diebold-Mariano statistic and both bootstraps with their literal
insertion sort and affine-seeded stream.

Run with no arguments: replays tests/library/s014/mixture_models.cases and
model_compare.cases and checks every ok, generic, nonfinite, arity and
unknown line, then holds the models against independent references:
scipy.stats.binomtest for every McNemar p-value, scipy.special.logsumexp /
softmax for the responsibilities, scikit-learn's GaussianMixture (diagonal,
started from the model's own initial parameters, reg_covar 0) for the fits,
numpy and scipy.stats.norm for Diebold-Mariano, and numpy for the bootstrap
means and Sharpe ratios. `--fill <cases>` drafts the line after each `?`.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import mpmath  # noqa: E402

from checks import TESTS_DIR, Checker, Tail, fill_cases, read_cases, settle_tails, tail_text, typed_reader  # noqa: E402
from simcore import eexp, eln, split_array  # noqa: E402

CASES = {m: os.path.join(TESTS_DIR, "library/s014/%s.cases" % m) for m in ("mixture_models", "model_compare")}
M64 = (1 << 64) - 1
I64_MIN, I64_MAX = -(1 << 63), (1 << 63) - 1
BUDGET = 1 << 32  # the call's work budget, in steps of about a nanosecond
TRANSCENDENTAL = 16  # steps of one ln or exp
MAX_REPLY = 64 * 1024 * 1024
MAX_ALLOC = 1 << 30
LOWEST = -1.7976931348623157e308


class Failure(Exception):
    """The call answers the generic failure."""


def xorshift(s):
    s ^= (s << 13) & M64
    s ^= s >> 7
    s ^= (s << 17) & M64
    return s


def warm(s):
    for _ in range(3):
        s = xorshift(s)
    return s


def seeded_abs(seed):
    return warm((abs(seed) & M64) ^ 0x9E3779B97F4A7C15)


def seeded_affine(seed):
    s = (seed * 0x5851F42D4C957F2D + 0xA341316CAABB3D29) & M64
    return warm(s if s else 0x9E3779B97F4A7C15)


def unit(s):
    return (s >> 11) * 2.0 ** -53


def finite_lists(*lists):
    for lst in lists:
        if any(not math.isfinite(v) for v in lst):
            raise Failure()


def floor(v, f):
    return f if v < f else v


def fnum(x):
    if not math.isfinite(x):
        raise Failure()
    return repr(float(x))


def flist(v):
    return "[" + ",".join(fnum(x) for x in v) + "]"


def record(tag, fields):
    return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(fields))


# ---- mixture_models ---------------------------------------------------------

def log_gauss_diag(x, i, c, d, mu, var):
    s = 0.0
    for j in range(d):
        v = floor(var[c * d + j], 1e-9)
        diff = x[i * d + j] - mu[c * d + j]
        s += -0.5 * (eln(v) + 1.8378770664093453) - diff * diff / (2 * v)
    return s


def point_e_step(x, i, d, w, mu, var):
    k = len(w)
    lp = [log_gauss_diag(x, i, c, d, mu, var) + eln(floor(w[c], 1e-12)) for c in range(k)]
    m = LOWEST
    for v in lp:
        if v > m:
            m = v
    s = 0.0
    for v in lp:
        s += eexp(v - m)
    ll = m + eln(s)
    return ll, [eexp(v - ll) for v in lp]


def kmeanspp(x, n, d, k, seed):
    s = xorshift(seeded_abs(seed))
    centres = [s % n]

    def dist2(i, c):
        t = 0.0
        for j in range(d):
            diff = x[i * d + j] - x[c * d + j]
            t += diff * diff
        return t

    dist = [dist2(i, centres[0]) for i in range(n)]
    while len(centres) < k:
        s = xorshift(s)
        total = 0.0
        for v in dist:
            total += v
        if total <= 0:
            c = s % n
        else:
            target = unit(s) * total
            run, c = 0.0, n - 1
            for i in range(n):
                run += dist[i]
                if run > target:
                    c = i
                    break
        centres.append(c)
        for i in range(n):
            nd = dist2(i, c)
            if nd < dist[i]:
                dist[i] = nd
    return centres


def initial_parameters(x, n, d, k, seed):
    centres = kmeanspp(x, n, d, k, seed)
    mu = [x[centres[c] * d + j] for c in range(k) for j in range(d)]
    var_j = []
    for j in range(d):
        s = 0.0
        for i in range(n):
            s += x[i * d + j]
        mean = s / n
        ss = 0.0
        for i in range(n):
            diff = x[i * d + j] - mean
            ss += diff * diff
        var_j.append(floor(ss / n, 1e-9))
    var = [var_j[j] for c in range(k) for j in range(d)]
    return [1.0 / k] * k, mu, var, centres


def least_floats(count):
    """The least text of a list of count Float64 values ("0.0" each)."""
    return 4 * count + 1 if count else 2


def fit_fits(k, d, history, nd):
    """False when the fit's record, at its least, cannot fit a reply: the
    tag, the lists at "0.0" a value, log_likelihood at "0.0", d and n_iter at
    "0", converged at "true", and {"result": before it."""
    frame = 30 + 11 + 7 + 3 + 1 + 1 + 4 if nd else 30 + 9 + 6 + 3 + 1 + 4
    text = frame + least_floats(k) + 2 * least_floats(k * d) + least_floats(history)
    return text + 10 < MAX_REPLY


def fit(x, n, d, k, max_iter, tol, seed, nd=True):
    """(weights, means, variances, d, ll, history, n_iter, converged), or None
    for the empty result."""
    if n < 1 or d < 1 or k < 1 or k > n or n * d != len(x):
        raise Failure()  # no points, a shape that is not x's, k outside 1..n
    finite_lists(x)
    if n * k * 8 > MAX_ALLOC or not fit_fits(k, d, 0, nd):
        raise Failure()
    work = n * k * (2 * d + 8)
    if work > BUDGET:
        raise Failure()
    pass_work = (n * (k * (2 * d + 2 * TRANSCENDENTAL) + TRANSCENDENTAL) + n * k * d * 6
                 + (k * d + k) * TRANSCENDENTAL + 128)
    passes = max_iter if max_iter >= 2 else 1
    tol_eff = max(tol, 0.0)
    w, mu, var, _ = initial_parameters(x, n, d, k, seed)
    history, ll, prev, converged = [], 0.0, LOWEST, False
    # With no tolerance a pass whose M-step gives back its own parameters bit
    # for bit is repeated by every later one: those append its ll, 1 step each.
    watch = not tol_eff > 0
    for p in range(passes):
        work += pass_work
        if work > BUDGET or not fit_fits(k, d, len(history) + 1, nd):
            raise Failure()
        before = bits(w + mu + var)
        ll, resp = 0.0, []
        for i in range(n):
            li, r = point_e_step(x, i, d, w, mu, var)
            ll += li
            resp.append(r)
        history.append(ll)
        if p >= 1 and tol_eff > abs(ll - prev):
            converged = True
            break
        for c in range(k):
            nc = 0.0
            for i in range(n):
                nc += resp[i][c]
            w[c] = floor(nc / n, 1e-12)
            dc = floor(nc, 1e-12)
            for j in range(d):
                s = 0.0
                for i in range(n):
                    s += resp[i][c] * x[i * d + j]
                mu[c * d + j] = s / dc
                ss = 0.0
                for i in range(n):
                    diff = x[i * d + j] - mu[c * d + j]
                    ss += resp[i][c] * (diff * diff)
                var[c * d + j] = floor(ss / dc, 1e-9)
        total = 0.0
        for v in w:
            total += v
        w = [v / total for v in w]
        prev = ll
        if watch and bits(w + mu + var) == before:
            left = passes - p - 1
            work += left
            if not fit_fits(k, d, len(history) + left, nd) or work > BUDGET:
                raise Failure()
            history += [ll] * left
            break
    if k > 1 and work + sort_steps(k) > BUDGET:  # the components' order
        raise Failure()
    order = insertion_order([mu[c * d] for c in range(k)])
    w = [w[c] for c in order]
    mu = [mu[c * d + j] for c in order for j in range(d)]
    var = [var[c * d + j] for c in order for j in range(d)]
    return w, mu, var, d, ll, history, len(history), converged


def sort_steps(n):
    """A sort of n values: 4 steps per value and level."""
    return n * (n - 1).bit_length() * 4 if n > 1 else 0


def bits(values):
    return struct.pack("<%dd" % len(values), *values)


def insertion_order(keys):
    """Indices in the order of a stable insertion sort that moves an entry
    left only past strictly greater keys."""
    order = list(range(len(keys)))
    for i in range(1, len(order)):
        cur, j = order[i], i
        while j > 0 and keys[order[j - 1]] > keys[cur]:
            order[j] = order[j - 1]
            j -= 1
        order[j] = cur
    return order


def responsibilities(x, n, d, w, mu, var, nd=True):
    k = len(w)
    if n < 1 or d < 1 or k < 1 or n * d != len(x) or len(mu) != k * d or len(var) != k * d:
        if nd:
            raise Failure()  # the d-dimensional form refuses a shape that does not fit
        return []
    finite_lists(x, w, mu, var)
    if least_floats(n * k) + 10 >= MAX_REPLY or n * k * (2 * d + 2 * TRANSCENDENTAL) > BUDGET:
        raise Failure()
    out = []
    for i in range(n):
        out += point_e_step(x, i, d, w, mu, var)[1]
    return out


def bic(ll, n, k, d):
    if n <= 0 or k <= 0 or d <= 0:
        raise Failure()
    p = k * (2 * d + 1)
    if not (I64_MIN <= 2 * d <= I64_MAX and I64_MIN <= p <= I64_MAX):
        raise Failure()
    return float(p - 1) * eln(float(n)) - 2 * ll


def encode_fit(r, nd):
    if r is None:
        r = ([], [], [], 0, 0.0, [], 0, False)
    w, mu, var, d, ll, hist, n_iter, conv = r
    fields = [flist(w), flist(mu), flist(var)] + ([str(d)] if nd else [])
    fields += [fnum(ll), flist(hist), str(n_iter), "true" if conv else "false"]
    return record("GMMResultND" if nd else "GMMResult", fields)


# ---- model_compare ----------------------------------------------------------

def mean_of(v):
    if not v:
        return 0.0
    s = 0.0
    for x in v:
        s += x
    return s / len(v)


def std_of(v):
    if not v:
        return 0.0
    m = mean_of(v)
    ss = 0.0
    for x in v:
        ss += (x - m) * (x - m)
    return math.sqrt(ss / len(v))


def sharpe(v):
    sd = std_of(v)
    return mean_of(v) / sd if sd > 0 else 0.0


def insertion_sort(v):
    v = list(v)
    for i in range(1, len(v)):
        key, j = v[i], i
        while j > 0 and v[j - 1] > key:
            v[j] = v[j - 1]
            j -= 1
        v[j] = key
    return v


def position(x, b):
    """trunc(x), clamped to 0..b-1 (in the float domain first, so that no
    value is out of range)."""
    return int(min(max(x, 0.0), float(b - 1)))


def percentile_interval(reps, alpha):
    b = len(reps)
    if b == 0:
        return 0.0, 0.0
    s = insertion_sort(reps)
    lo = position((alpha * 0.5) * b, b)
    hi = position((1 - alpha * 0.5) * b, b)
    if lo >= hi:
        lo = hi
    return s[lo], s[hi]


def draw_index(s, m):
    s = xorshift(s)
    idx = int(unit(s) * m)
    return s, (m - 1 if idx >= m else idx)


def check_bootstrap(n_boot, m, draw_steps, replicate_steps):
    """The replicates' draws paid up front, then the percentile sort."""
    if n_boot * 8 > MAX_ALLOC or n_boot * (m * draw_steps + replicate_steps) + sort_steps(n_boot) > BUDGET:
        raise Failure()


def paired_bootstrap(a, b, n_boot, alpha, seed):
    finite_lists(a, b)
    m = min(len(a), len(b))
    if n_boot <= 0:
        raise Failure()  # no replicate, no interval
    if m == 0:
        return 0.0, 0.0, 0.0
    check_bootstrap(n_boot, m, 4, 4)  # a draw adds a value; a replicate divides once
    d = [a[i] - b[i] for i in range(m)]
    est = mean_of(d)
    s, reps = seeded_affine(seed), []
    for _ in range(n_boot):
        total = 0.0
        for _ in range(m):
            s, idx = draw_index(s, m)
            total += d[idx]
        reps.append(total / m)
    lo, hi = percentile_interval(reps, alpha)
    return lo, hi, est


def sharpe_bootstrap(a, b, n_boot, alpha, seed):
    finite_lists(a, b)
    m = min(len(a), len(b))
    if n_boot <= 0:
        raise Failure()  # no replicate, no interval
    if m == 0:
        return 0.0, 0.0, 0.0
    check_bootstrap(n_boot, m, 16, 16)
    est = sharpe(a[:m]) - sharpe(b[:m])
    s, reps = seeded_affine(seed), []
    for _ in range(n_boot):
        ra, rb = [], []
        for _ in range(m):
            s, idx = draw_index(s, m)
            ra.append(a[idx])
            rb.append(b[idx])
        reps.append(sharpe(ra) - sharpe(rb))
    lo, hi = percentile_interval(reps, alpha)
    return lo, hi, est


def binomial_lower_tail(n, lo):
    """P(X <= lo) for X ~ Binomial(n, 1/2), by mpmath at 40 digits: a sum of
    the terms while they are few, else the regularised incomplete beta."""
    with mpmath.workdps(40):
        if lo <= 10000:
            return mpmath.fsum(mpmath.binomial(n, i) for i in range(lo + 1)) / mpmath.mpf(2) ** n
        return mpmath.betainc(n - lo, lo + 1, 0, 0.5, regularized=True)


def mcnemar(b, c):
    if b < 0 or c < 0:
        raise Failure()  # a negative count is no count
    n = b + c
    if n > I64_MAX:
        raise Failure()
    if n == 0:
        return 1.0
    lo = min(b, c)
    # Charged as 16 steps a term, the lower tail's lo + 1 terms first.
    if (lo + 1) * 16 > BUDGET:
        raise Failure()
    # The two tails are equal at p = 1/2; the worker takes the lower one as
    # an incomplete beta, so its last bits are its own (checks.Tail).
    lower = binomial_lower_tail(n, lo)
    if float(lower) == 0.0:
        return 0.0
    if (lo + 1 + n + 1) * 16 > BUDGET:
        raise Failure()
    return min(1.0, Tail(float(2 * lower)))


def diebold_mariano(ea, eb, h):
    finite_lists(ea, eb)
    m = min(len(ea), len(eb))
    if h < 1 or m == 0:
        raise Failure()
    d = [ea[t] * ea[t] - eb[t] * eb[t] for t in range(m)]
    dbar = mean_of(d)
    ss = 0.0
    for t in range(m):
        ss += (d[t] - dbar) * (d[t] - dbar)
    var = ss / m
    lags = min(h - 1, m - 1)
    if m * (max(lags, 0) + 1) > BUDGET:
        raise Failure()
    for j in range(1, lags + 1):
        g = 0.0
        for t in range(m - j):
            g += (d[t + j] - dbar) * (d[t] - dbar)
        var = var + g / m * 2 * (1 - j / float(h))
    if var <= 1e-15:
        return 0.0, 1.0
    stat = dbar / math.sqrt(var / m)
    # The tail as erfc (the C library's, as the worker's), not 1 - Phi.
    p = min(math.erfc(abs(stat) / 1.4142135623730951), 1.0)
    return stat, p


# ---- calls --------------------------------------------------------------------

ARITY = {
    "mixture_models": {"gmm_fit_nd": 7, "gmm_fit": 5, "gmm_responsibilities_nd": 6, "gmm_responsibilities": 4,
                       "gmm_bic": 4},
    "model_compare": {"paired_bootstrap_diff_ci": 5, "mcnemar_exact_p": 2, "diebold_mariano": 3,
                      "sharpe_diff_bootstrap_ci": 5},
}


# Arguments are read as the library reads them (checks.decode_typed), each
# from its token; what the library refuses raises Failure.
as_int, as_float, as_list = (typed_reader(k, Failure) for k in "IFL")


def evaluate(module, function, a):
    if module == "mixture_models":
        if function == "gmm_fit_nd":
            return encode_fit(fit(as_list(a[0]), as_int(a[1]), as_int(a[2]), as_int(a[3]), as_int(a[4]),
                                  as_float(a[5]), as_int(a[6])), True)
        if function == "gmm_fit":
            x = as_list(a[0])
            return encode_fit(fit(x, len(x), 1, as_int(a[1]), as_int(a[2]), as_float(a[3]), as_int(a[4]), False), False)
        if function == "gmm_responsibilities_nd":
            return flist(responsibilities(as_list(a[0]), as_int(a[1]), as_int(a[2]), as_list(a[3]), as_list(a[4]),
                                          as_list(a[5])))
        if function == "gmm_responsibilities":
            x = as_list(a[0])
            return flist(responsibilities(x, len(x), 1, as_list(a[1]), as_list(a[2]), as_list(a[3]), False))
        if function == "gmm_bic":
            r = bic(as_float(a[0]), as_int(a[1]), as_int(a[2]), as_int(a[3]))
            return "nonfinite" if not math.isfinite(r) else repr(r)
    if function == "paired_bootstrap_diff_ci":
        return record("DiffCI", map(fnum, paired_bootstrap(as_list(a[0]), as_list(a[1]), as_int(a[2]),
                                                           as_float(a[3]), as_int(a[4]))))
    if function == "mcnemar_exact_p":
        r = mcnemar(as_int(a[0]), as_int(a[1]))
        return "nonfinite" if not math.isfinite(r) else (tail_text(r) if isinstance(r, Tail) else repr(r))
    if function == "diebold_mariano":
        return record("DMResult", map(fnum, diebold_mariano(as_list(a[0]), as_list(a[1]), as_int(a[2]))))
    if function == "sharpe_diff_bootstrap_ci":
        return record("DiffCI", map(fnum, sharpe_bootstrap(as_list(a[0]), as_list(a[1]), as_int(a[2]),
                                                           as_float(a[3]), as_int(a[4]))))
    raise AssertionError(function)


def model(module, function, args_text):
    """The expectation line of one call."""
    if function not in ARITY[module]:
        return "unknown"
    a = split_array(args_text)
    if len(a) != ARITY[module][function]:
        return "arity %d %d" % (len(a), ARITY[module][function])
    try:
        r = evaluate(module, function, a)
    except Failure:
        return "generic"
    return r if r == "nonfinite" else "ok " + r


# ---- independent references ---------------------------------------------------

def reference_checks(c, calls):
    import numpy as np
    from scipy import special, stats

    for where, module, function, a in calls:
        try:
            if function == "mcnemar_exact_p":
                b, cc = as_int(a[0]), as_int(a[1])
                if b < 0 or cc < 0 or b + cc == 0:
                    continue
                if b + cc > 10 ** 6:
                    # Twice the exact lower tail, in logarithms: below 2^-1075
                    # its nearest double is 0.0.
                    lo, n = min(b, cc), b + cc
                    if lo > 1000:
                        continue
                    terms = [math.lgamma(n + 1) - math.lgamma(i + 1) - math.lgamma(n - i + 1) - n * math.log(2)
                             for i in range(lo + 1)]
                    top = max(terms)
                    log_tail = top + math.log(sum(math.exp(t - top) for t in terms))
                    if math.log(2) + log_tail < -1075 * math.log(2):
                        got = mcnemar(b, cc)
                        c.true(where + " vs the exact tail, far below the smallest double", got == 0.0, got, 0.0)
                    continue
                ref = stats.binomtest(min(b, cc), b + cc, 0.5).pvalue
                got = mcnemar(b, cc)
                c.true(where + " vs scipy binomtest", abs(got - ref) <= 1e-12 * ref, got, ref)
            elif function in ("gmm_responsibilities", "gmm_responsibilities_nd"):
                if function == "gmm_responsibilities":
                    x = as_list(a[0])
                    n, d, w, mu, var = len(x), 1, as_list(a[1]), as_list(a[2]), as_list(a[3])
                else:
                    x, n, d = as_list(a[0]), as_int(a[1]), as_int(a[2])
                    w, mu, var = as_list(a[3]), as_list(a[4]), as_list(a[5])
                got = responsibilities(x, n, d, w, mu, var)
                if not got:
                    continue
                k = len(w)
                X = np.array(x).reshape(n, d)
                M = np.array(mu).reshape(k, d)
                V = np.maximum(np.array(var).reshape(k, d), 1e-9)
                dev = (X[:, None, :] - M[None]) ** 2 / (2 * V[None])
                lp = (-0.5 * (np.log(V)[None] + np.log(2 * np.pi)) - dev).sum(2)
                lp += np.log(np.maximum(np.array(w), 1e-12))[None]
                ref = special.softmax(lp, axis=1).ravel()
                lse = special.logsumexp(lp, axis=1)
                mine = [point_e_step(x, i, d, w, mu, var)[0] for i in range(n)]
                ok = np.allclose(got, ref, rtol=1e-8, atol=1e-12) and np.allclose(mine, lse, rtol=1e-8, atol=1e-8)
                c.true(where + " vs scipy softmax/logsumexp", ok, got, list(ref))
            elif function in ("gmm_fit", "gmm_fit_nd"):
                sklearn_check(c, where, function, a)
            elif function == "diebold_mariano":
                ea, eb, h = np.array(as_list(a[0])), np.array(as_list(a[1])), as_int(a[2])
                got = diebold_mariano(as_list(a[0]), as_list(a[1]), h)
                m = min(len(ea), len(eb))
                if m < 2:
                    continue
                dd = ea[:m] ** 2 - eb[:m] ** 2
                dc = dd - dd.mean()
                lv = np.dot(dc, dc) / m
                for j in range(1, max(min(h - 1, m - 1), 0) + 1):
                    lv += 2 * (1 - j / h) * np.dot(dc[j:], dc[:-j]) / m
                if lv <= 1e-15:
                    continue
                st = dd.mean() / np.sqrt(lv / m)
                ref = (st, min(1.0, 2 * stats.norm.sf(abs(st))))
                ok = abs(got[0] - ref[0]) <= 1e-9 * abs(ref[0]) and abs(got[1] - ref[1]) <= 1e-9 * ref[1]
                c.true(where + " vs numpy / scipy.stats.norm", ok, got, ref)
            elif function in ("paired_bootstrap_diff_ci", "sharpe_diff_bootstrap_ci"):
                xa, xb = as_list(a[0]), as_list(a[1])
                m = min(len(xa), len(xb))
                # Sums that overflow are the models' own business (NaN replicates).
                if m == 0 or as_int(a[2]) <= 0 or max(map(abs, xa + xb)) > 1e300:
                    continue
                fa, fb = np.array(xa[:m]), np.array(xb[:m])
                if function == "paired_bootstrap_diff_ci":
                    ref = float(np.mean(fa - fb))
                    got = paired_bootstrap(xa, xb, as_int(a[2]), as_float(a[3]), as_int(a[4]))
                else:
                    def sr(v):
                        return float(v.mean() / v.std()) if v.std() > 0 else 0.0
                    ref = sr(fa) - sr(fb)
                    got = sharpe_bootstrap(xa, xb, as_int(a[2]), as_float(a[3]), as_int(a[4]))
                ok = abs(got[2] - ref) <= 1e-12 * max(1.0, abs(ref)) and got[0] <= got[1]
                c.true(where + " estimate vs numpy, lower <= upper", ok, got, ref)
        except Failure:
            continue


def sklearn_check(c, where, function, a):
    """The EM passes against scikit-learn from the same initial parameters:
    max_iter passes without a tolerance stop give the same parameters and,
    per point, the same log-likelihood history."""
    import warnings

    import numpy as np
    from sklearn.exceptions import ConvergenceWarning
    from sklearn.mixture import GaussianMixture

    if function == "gmm_fit":
        x = as_list(a[0])
        n, d, k, max_iter, tol, seed = len(x), 1, as_int(a[1]), as_int(a[2]), as_float(a[3]), as_int(a[4])
    else:
        x, n, d, k = as_list(a[0]), as_int(a[1]), as_int(a[2]), as_int(a[3])
        max_iter, tol, seed = as_int(a[4]), as_float(a[5]), as_int(a[6])
    r = fit(x, n, d, k, max_iter, tol, seed, function == "gmm_fit_nd")
    # Only fits whose variances stay clear of the floor run the same algorithm.
    if r is None or min(r[2]) < 1e-6 or r[6] < 2:
        return
    w0, mu0, var0, _ = initial_parameters(x, n, d, k, seed)
    passes = r[6] - (1 if r[7] else 0)  # a converged fit ran one M-step fewer
    X = np.array(x).reshape(n, d)
    gm = GaussianMixture(k, covariance_type="diag", tol=0.0, reg_covar=0.0, max_iter=passes,
                         weights_init=w0, means_init=np.array(mu0).reshape(k, d),
                         precisions_init=1.0 / np.array(var0).reshape(k, d))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        gm.fit(X)
    order = np.argsort(gm.means_[:, 0], kind="stable")
    ok = (np.allclose(r[0], gm.weights_[order], rtol=1e-7, atol=1e-9)
          and np.allclose(r[1], gm.means_[order].ravel(), rtol=1e-7, atol=1e-9)
          and np.allclose(r[2], gm.covariances_[order].ravel(), rtol=1e-6, atol=1e-9))
    # sklearn's lower bound is the mean log-likelihood of its last E-step.
    ok = ok and abs(r[5][passes - 1] / n - gm.lower_bound_) <= 1e-7 * max(1.0, abs(gm.lower_bound_))
    c.true(where + " vs sklearn GaussianMixture", ok, (r[0], r[1], r[2], r[5][passes - 1] / n),
           (list(gm.weights_[order]), list(gm.means_[order].ravel()), list(gm.covariances_[order].ravel()),
            gm.lower_bound_))


def property_checks(c):
    # seed and -seed give the same fit stream; the most negative Int keeps 2^63.
    most_negative = warm((1 << 63) ^ 0x9E3779B97F4A7C15)
    c.true("abs seeding", seeded_abs(5) == seeded_abs(-5) and seeded_abs(I64_MIN) == most_negative,
           seeded_abs(I64_MIN), most_negative)
    # The one affine seed with state 0 starts from the fit stream of seed 0.
    zero_seed = ((-0xA341316CAABB3D29) * pow(0x5851F42D4C957F2D, -1, 1 << 64)) & M64
    zero_seed -= (1 << 64) if zero_seed > I64_MAX else 0
    c.true("affine zero seed", zero_seed == 3662184232135240851 and seeded_affine(zero_seed) == seeded_abs(0),
           zero_seed, 3662184232135240851)
    # Exact McNemar tails against binomial coefficients.
    from fractions import Fraction
    for b, cc in ((0, 5), (1, 4), (3, 3), (7, 20), (40, 60)):
        n = b + cc
        tail = sum(Fraction(math.comb(n, i), 2 ** n) for i in range(min(b, cc) + 1))
        exact = float(min(Fraction(1), 2 * tail))
        got = mcnemar(b, cc)
        c.true("mcnemar(%d,%d) vs exact fractions" % (b, cc), abs(got - exact) <= 1e-15 * exact, got, exact)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return 0
    c = Checker()
    calls = []
    for module, path in CASES.items():
        for _, suite_calls in read_cases(path, module):
            for no, mod, function, args, expectation in suite_calls:
                if function == "raw" or expectation.split(" ")[0] not in ("ok", "generic", "nonfinite", "arity",
                                                                          "unknown"):
                    continue
                where = "%s:%d %s %s" % (mod, no, function, args[:80])
                got = settle_tails(model(mod, function, args), expectation)
                c.true(where, got == expectation, got, expectation)
                if function in ARITY[mod] and len(split_array(args)) == ARITY[mod][function]:
                    calls.append((where, mod, function, split_array(args)))
    reference_checks(c, calls)
    property_checks(c)
    c.finish()


if __name__ == "__main__":
    sys.exit(main())
