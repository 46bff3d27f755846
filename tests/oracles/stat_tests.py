#!/usr/bin/env python3
"""Model of modules stat_tests and stats_bootstrap of worker_s022: the test
kernels (Lanczos log-gamma, Lentz incomplete beta, gamma series, A&S erf
(mpmath's Phi for the one-sample Kolmogorov-Smirnov distances),
Acklam's inverse normal, the limiting Kolmogorov sum), the eleven tests, and the
resampling functions on the process-wide Philox stream (simcore).

Written from the documented behaviour, not from the C++ sources: every step
rounds once, in the order the formulas are written; ln and e^x are the
engine's (simcore); arguments are read strictly, as the worker reads them
(checks.decode_typed). Run with no arguments: every call of
tests/library/s022/stat_tests.cases and stats_bootstrap.cases whose reply is
ok, generic, nonfinite or invalid_arguments is replayed here (one random
stream per suite) and its reply compared; the exit status is 1 on any
mismatch. The t and chi-squared p-values are upper tails that the worker
computes by its own fractions: the model takes them from mpmath at 40 digits
(the one-sample Kolmogorov-Smirnov tail from SciPy's kstwo.sf) and holds the
reply to 1e-12 relative (checks.settle_tails).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import mpmath  # noqa: E402
from scipy.stats import kstwo  # noqa: E402

from checks import Checker, Refused, TESTS_DIR, Tail, decode_rows, decode_typed, expectation_read, settle_tails, tail_text  # noqa: E402
from simcore import RandomState, eexp, eln, fma, split_array  # noqa: E402

CASE_FILES = ["library/s022/stat_tests.cases", "library/s022/stats_bootstrap.cases"]


def isnan(x):
    return x != x


def limit(v, lo, hi):
    """Clamp that keeps a NaN."""
    if v > hi:
        v = hi
    if v < lo:
        v = lo
    return v


# ---------------------------------------------------------------- kernels

LANCZOS = [0.99999999999980993, 676.5203681218851, -1259.1392167224028, 771.3234287776531,
           -176.6150291621406, 12.507343278686905, -0.13857109526572012, 9.984369578019572e-6,
           1.5056327351493116e-7]


def log_gamma(x):
    if x <= 0:
        return 1e300
    if x < 0.5:
        return eln(math.pi / math.sin(math.pi * x)) - log_gamma(1 - x)
    y = x - 1
    s = LANCZOS[0]
    for k in range(1, 9):
        s = s + LANCZOS[k] / (y + k)
    t = y + 7.5
    return 0.9189385332046727 + (y + 0.5) * eln(t) - t + eln(s)


def floored(v):
    return 1e-300 if abs(v) < 1e-300 else v


def beta_cf(a, b, x):
    c = 1.0
    d = 1.0 / floored(1 - (a + b) * x / (a + 1))
    h = d
    for m in range(1, 201):
        m2 = 2.0 * m
        aa = m * (b - m) * x / ((a - 1 + m2) * (a + m2))
        d = floored(1 + aa * d)
        c = floored(1 + aa / c)
        d = 1 / d
        h = h * d * c
        aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + 1 + m2))
        d = floored(1 + aa * d)
        c = floored(1 + aa / c)
        d = 1 / d
        delta = d * c
        h = h * delta
        if abs(delta - 1) < 1e-15:
            break
    return h


def incomplete_beta(x, a, b):
    if x <= 0:
        return 0.0
    if x >= 1:
        return 1.0
    bt = eexp(a * eln(x) + b * eln(1 - x) - (log_gamma(a) + log_gamma(b) - log_gamma(a + b)))
    if x < (a + 1) / (a + b + 2):
        return bt * beta_cf(a, b, x) / a
    return 1 - bt * beta_cf(b, a, 1 - x) / b


def gamma_upper_fraction(a, x):
    """The Lentz continued fraction of Gamma(a, x) / (x^a e^-x)."""
    b = x + 1 - a
    c = 1 / 1e-300
    d = 1 / floored(b)
    h = d
    i = 1
    while i <= 1 << 24:
        an = -i * (i - a)
        b += 2
        d = floored(an * d + b)
        c = floored(b + an / c)
        d = 1 / d
        delta = d * c
        h *= delta
        if abs(delta - 1) < 1e-15:
            break
        i += 1
    return h


def gamma_q_cf(a, x):
    """Q(a, x) by the continued fraction (x >= a + 1)."""
    return eexp(a * eln(x) - x - log_gamma(a)) * gamma_upper_fraction(a, x)


def gamma_p(a, x):
    if x <= 0:
        return 0.0
    if x > a + 200 and (a <= 25 or x - a >= 40 * math.sqrt(a)):
        return 1.0
    total = term = 1 / a
    done = False
    for i in range(1, 300):
        term = term * x / (a + i)
        total = total + term
        if abs(total) * 1e-12 > abs(term):
            done = True
            break
    if not done and abs(term) > 1e-8 * abs(total):
        if x >= a + 1:
            return 1 - gamma_q_cf(a, x)
        i = 300
        while True:
            term = term * x / (a + i)
            total = total + term
            if abs(total) * 1e-12 > abs(term):
                break
            i += 1
    return eexp(a * eln(x) - x - log_gamma(a)) * total


def normal_cdf(z):
    u = z / 1.4142135623730951
    tau = 1 / (1 + 0.3275911 * abs(u))
    poly = 0.254829592 + tau * (-0.284496736 + tau * (1.421413741 + tau * (-1.453152027 + tau * 1.061405429)))
    y = 1 - tau * poly * eexp(-(u * u))
    erf = y if u >= 0 else -y
    return (1 + erf) * 0.5


ACK_A = [-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02, 1.383577518672690e+02,
         -3.066479806614716e+01, 2.506628277459239e+00]
ACK_B = [-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02, 6.680131188771972e+01,
         -1.328068155288572e+01]
ACK_C = [-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00, -2.549732539343734e+00,
         4.374664141464968e+00, 2.938163982698783e+00]
ACK_D = [7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00, 3.754408661907416e+00]


def horner(coeffs, x, last=None):
    v = coeffs[0]
    for c in coeffs[1:]:
        v = v * x + c
    if last is not None:
        v = v * x + last
    return v


def inverse_normal(p):
    if p <= 0:
        return -1e300
    if p >= 1:
        return 1e300
    if p == 0.5:
        return 0.0
    if p < 0.02425:
        q = math.sqrt(-2 * eln(p))
        return horner(ACK_C, q) / horner(ACK_D, q, 1.0)
    if p <= 1 - 0.02425:
        q = p - 0.5
        r = q * q
        return horner(ACK_A, r) * q / horner(ACK_B, r, 1.0)
    q = math.sqrt(-2 * eln(1 - p))
    return -(horner(ACK_C, q) / horner(ACK_D, q, 1.0))


def t_p(t, df):
    # The tail itself, I_z(df/2, 1/2) with z = df / (df + t^2) taken exactly
    # from the doubles (mpmath, 40 digits); the worker's last bits are its own.
    if math.isfinite(t) and math.isfinite(df) and df > 0:
        with mpmath.workdps(40):
            t2 = mpmath.mpf(t) ** 2
            z = mpmath.mpf(df) / (mpmath.mpf(df) + t2)
            tail = mpmath.betainc(mpmath.mpf(df) / 2, mpmath.mpf(0.5), 0, z, regularized=True)
        return min(1.0, Tail(float(tail)))
    i = incomplete_beta(df / (df + t * t), df / 2, 0.5)
    f = 0.5 * i if isnan(t) else 1 - 0.5 * i
    p = 2 * (1 - f)
    return limit(p, 0.0, 1.0)


def ks_p(lam):
    if lam < 0.04:
        return 1.0
    if lam * lam >= 354.0:
        # The far tail, its first term, by the C library's exp.
        return math.exp(0.6931471805599453 - 2.0 * (lam * lam))
    total = 0.0
    for k in range(1, 101):
        e = eexp(-2.0 * (k * k) * (lam * lam))
        total = total + e if k % 2 else total - e
    p = 2 * total
    if p < 0:
        p = 0.0
    if p > 1:
        p = 1.0
    return p


def insertion_sorted(values):
    """Moves each value left past strictly greater ones only; without NaN
    that is Python's stable sort."""
    if not any(isnan(x) for x in values):
        return sorted(values)
    v = list(values)
    for i in range(1, len(v)):
        key = v[i]
        j = i
        while j > 0 and v[j - 1] > key:
            v[j] = v[j - 1]
            j -= 1
        v[j] = key
    return v


def mean(values):
    if not values:
        return 0.0
    s = 0.0
    for v in values:
        s = s + v
    return s / len(values)


def sample_std(values):
    n = len(values)
    if n < 2:
        return 0.0
    m = mean(values)
    acc = 0.0
    for v in values:
        acc = acc + (v - m) * (v - m)
    return math.sqrt(acc / (n - 1))


def variance(values):
    n = len(values)
    if n < 2:
        return 0.0
    m = mean(values)
    acc = 0.0
    for v in values:
        acc = acc + (v - m) * (v - m)
    return acc / (n - 1)


def average_ranks(values, n):
    order = list(range(n))
    for i in range(1, n):
        key = order[i]
        j = i
        while j > 0 and values[order[j - 1]] > values[key]:
            order[j] = order[j - 1]
            j -= 1
        order[j] = key
    ranks = [0.0] * n
    i = 0
    while i < n:
        j = i + 1
        while j < n and values[order[j]] == values[order[i]]:
            j += 1
        for k in range(i, j):
            ranks[order[k]] = (i + j - 1) * 0.5 + 1
        i = j
    return ranks


# ---------------------------------------------------------------- tests


def result(stat, p):
    return ("TestResult", [stat, p, p < 0.05])


def t_test_1sample(values, mu0):
    n = len(values)
    if n < 2:
        return result(0.0, 1.0)
    m, s = mean(values), sample_std(values)
    if s == 0:
        return result(0.0, 1.0) if m == mu0 else ("TestResult", [1e10, 0.0, True])
    t = (m - mu0) / (s / math.sqrt(n))
    return result(t, t_p(t, n - 1.0))


def t_test_2sample(a, b):
    if len(a) < 2 or len(b) < 2:
        return result(0.0, 1.0)
    na, nb = float(len(a)), float(len(b))
    ma, mb, va, vb = mean(a), mean(b), variance(a), variance(b)
    se2 = va / na + vb / nb
    if se2 == 0:
        return result(0.0, 1.0) if ma == mb else ("TestResult", [1e10, 0.0, True])
    t = (ma - mb) / math.sqrt(se2)
    q = va * va / (na * na * (na - 1)) + vb * vb / (nb * nb * (nb - 1))
    df = se2 * se2 / q if q > 0 else na + nb - 2
    return result(t, t_p(t, df))


def chi2_sf(df, chi2):
    """Q(df/2, chi2/2) by mpmath at 40 digits: the upper tail the worker computes as such."""
    if isnan(chi2):
        return math.nan
    with mpmath.workdps(40):
        q = mpmath.gammainc(mpmath.mpf(df) / 2, mpmath.mpf(chi2) / 2, mpmath.inf, regularized=True)
    return Tail(float(q))


def chi_squared_test(obs, exp):
    k = min(len(obs), len(exp))
    if k == 0:
        return result(0.0, 1.0)
    df = float(max(1, k - 1))
    chi2 = 0.0
    for i in range(k):
        if exp[i] > 0:
            d = obs[i] - exp[i]
            chi2 = chi2 + d * d / exp[i]
    p = 1.0 if chi2 <= 0 else limit(chi2_sf(df, chi2), 0.0, 1.0)
    return result(chi2, p)


def ks_test_normal(values):
    n = len(values)
    if n == 0:
        return result(0.0, 1.0)
    if any(isnan(v) for v in values):
        raise Refused
    x = insertion_sorted(values)
    m, s = mean(values), sample_std(values)
    if s == 0:
        s = 1.0
    d = 0.0
    for i in range(n):
        with mpmath.workdps(40):
            f = float(mpmath.ncdf((x[i] - m) / s))  # the true Phi, rounded once
        for gap in (abs((i + 1) / n - f), abs(f - i / n)):
            if gap > d:
                d = gap
    # P(D_n >= d) of the finite-n law, SciPy's kstwo.sf (kstest's default).
    return result(d, Tail(float(kstwo.sf(d, n))))


def ks_test_2sample(a, b):
    na, nb = len(a), len(b)
    if na == 0 or nb == 0:
        return result(0.0, 1.0)
    if any(isnan(v) for v in a + b):
        raise Refused
    x, y = insertion_sorted(a), insertion_sorted(b)
    i = j = 0
    d = 0.0
    while i < na and j < nb:
        u, w = x[i], y[j]
        if w <= u:
            j += 1
        if u <= w:
            i += 1
        gap = abs(i / na - j / nb)
        if gap > d:
            d = gap
    e = float(na * nb) / float(na + nb)
    re = math.sqrt(e)
    return result(d, ks_p((re + 0.12 + 0.11 / re) * d))


def anderson_darling_normal(values):
    n = len(values)
    if n < 3:
        return result(0.0, 1.0)
    x = insertion_sorted(values)
    m, s = mean(values), sample_std(values)
    if s == 0:
        return result(0.0, 1.0)
    total = 0.0
    for i in range(n):
        lo = limit(normal_cdf((x[i] - m) / s), 1e-15, 0.999999999999999)
        hi = limit(normal_cdf((x[n - 1 - i] - m) / s), 1e-15, 0.999999999999999)
        total = total + (2 * i + 1) * (eln(lo) + eln(1 - hi))
    a2 = -n - total / n
    a = (0.75 / n + 1 + 2.25 / (n * n)) * a2
    aa = a * a
    if a < 0.2:
        p = 1 - eexp(-13.436 + 101.14 * a - 223.73 * aa)
    elif a < 0.34:
        p = 1 - eexp(-8.318 + 42.796 * a - 59.938 * aa)
    elif a < 0.6:
        p = eexp(0.9177 - 4.279 * a - 1.38 * aa)
    elif a < 13:
        p = eexp(1.2937 - 5.709 * a + 0.0186 * aa)
    else:
        p = 0.0
    return result(a, limit(p, 0.0, 1.0))


def shapiro_wilk_approx(values):
    n = len(values)
    if n < 3:
        return result(1.0, 1.0)
    x = insertion_sorted(values)
    m = mean(values)
    ss = 0.0
    for v in x:
        ss = ss + (v - m) * (v - m)
    if ss == 0:
        return result(1.0, 1.0)
    q = [inverse_normal((i - 0.375) / (n + 0.25)) for i in range(1, n + 1)]
    c = 0.0
    for v in q:
        c = c + v * v
    b = 0.0
    for i in range(n):
        b = b + (q[i] if c == 0 else q[i] / math.sqrt(c)) * x[i]
    w = b * b / ss
    u = eln(n)
    mu = -1.2725 + 1.0521 * u
    sigma = 1.0308 - 0.26758 * u
    if n > 11:
        mu = mu - 0.001 * (u * u)
        sigma = sigma + 0.003 * (u * u)
    if sigma <= 0:
        sigma = 0.01
    lw = eln(1 - w) if 1 - w >= 0 else math.nan
    z = (lw - mu) / sigma
    return result(w, limit(1 - normal_cdf(z), 0.0, 1.0))


def pearson_r(x, y):
    k = min(len(x), len(y))
    if k < 3:
        return ("CorrResult", [0.0, 1.0])
    mx, my = mean(x[:k]), mean(y[:k])
    sxx = syy = sxy = 0.0
    for i in range(k):
        dx, dy = x[i] - mx, y[i] - my
        sxx = sxx + dx * dx
        syy = syy + dy * dy
        sxy = sxy + dx * dy
    if sxx * syy == 0:
        return ("CorrResult", [0.0, 1.0])
    r = limit(sxy / math.sqrt(sxx * syy), -1.0, 1.0)
    if r * r >= 1:
        return ("CorrResult", [r, 0.0])
    t = r * math.sqrt(k - 2) / math.sqrt(1 - r * r)
    return ("CorrResult", [r, t_p(t, float(k - 2))])


def spearman_r(x, y):
    k = min(len(x), len(y))
    if k < 3:
        return ("CorrResult", [0.0, 1.0])
    if any(isnan(v) for v in x[:k] + y[:k]):
        raise Refused
    return pearson_r(average_ranks(x, k), average_ranks(y, k))


def strict(f):
    def run(x, y):
        if len(x) != len(y) or not all(math.isfinite(v) for v in x + y):
            raise Refused
        return f(x, y)
    return run


class Whole(int):
    """An Int field of a reply, written as an integer."""


def chi2_contingency(table, correction=True):
    """Pearson's test of independence as scipy.stats.chi2_contingency: expected row x column / total
    (sums in list order), Yates' correction at one degree of freedom, the tail from mpmath."""
    r = len(table)
    if r < 2 or len(table[0]) < 2 or any(len(row) != len(table[0]) for row in table):
        raise Unknown
    c = len(table[0])
    if any(v < 0 for row in table for v in row):
        raise Unknown
    rows = [0.0] * r
    cols = [0.0] * c
    total = 0.0
    for i in range(r):
        for j in range(c):
            rows[i] += table[i][j]
            cols[j] += table[i][j]
            total += table[i][j]
    if not math.isfinite(total) or 0 in rows or 0 in cols:
        raise Unknown
    dof = (r - 1) * (c - 1)

    def normal(v):  # within the normal range of doubles
        return sys.float_info.min <= v <= sys.float_info.max

    # (row x column) / total, as SciPy, unless the product leaves the normal range
    expected = [[rows[i] * cols[j] / total if normal(rows[i] * cols[j]) else rows[i] * (cols[j] / total)
                 for j in range(c)] for i in range(r)]
    chi2 = 0.0
    for i in range(r):
        for j in range(c):
            d = table[i][j] - expected[i][j]
            if correction and dof == 1:
                d = max(d - 0.5, 0.0) if d > 0 else min(d + 0.5, 0.0)
            chi2 += d * d / expected[i][j] if normal(d * d) or d == 0 else d / expected[i][j] * d
    p = chi2_sf(dof, chi2) if chi2 > 0 else 1.0
    return ("ContingencyResult", [chi2, p, Whole(dof), expected])


def fisher_exact(table, alternative="two-sided"):
    """Fisher's exact test of a 2 x 2 table from the exact hypergeometric weights C(a + b, x)
    C(c + d, n - x): two-sided sums the tables whose weight is at most (1 + 1e-14) the observed one's
    (1 when the most likely table ties the observed one), as scipy.stats.fisher_exact."""
    if alternative not in ("two-sided", "less", "greater"):
        raise Unknown
    if len(table) != 2 or any(len(row) != 2 for row in table):
        raise Unknown
    (a, b), (c, d) = table
    if min(a, b, c, d) < 0 or max(a, b, c, d) > 2**53 or a + b + c + d > 2**53:
        raise Unknown
    if a + b == 0 or c + d == 0 or a + c == 0 or b + d == 0:
        raise Unknown
    from fractions import Fraction
    k, rest, n = a + b, c + d, a + c
    lo, hi = max(0, n - rest), min(k, n)
    w = {x: math.comb(k, x) * math.comb(rest, n - x) for x in range(lo, hi + 1)}
    if alternative == "less":
        s = sum(w[x] for x in range(lo, a + 1))
    elif alternative == "greater":
        s = sum(w[x] for x in range(a, hi + 1))
    else:
        top = max(w.values())
        if (top - w[a]) * 10**14 <= top:
            s = None
        else:
            s = sum(v for v in w.values() if v * 10**14 <= w[a] * (10**14 + 1))
    p = 1.0 if s is None else min(float(Fraction(s, math.comb(k + rest, n))), 1.0)
    odds = float(a) * float(d) / (float(b) * float(c)) if b * c else sys.float_info.max
    return ("FisherResult", [odds, b * c != 0, Tail(p) if p < 1.0 else p])


STAT_TESTS = {
    "t_test_1sample": (t_test_1sample, "LF"), "t_test_2sample": (t_test_2sample, "LL"),
    "chi_squared_test": (chi_squared_test, "LL"), "ks_test_normal": (ks_test_normal, "L"),
    "ks_test_2sample": (ks_test_2sample, "LL"), "anderson_darling_normal": (anderson_darling_normal, "L"),
    "shapiro_wilk_approx": (shapiro_wilk_approx, "L"), "pearson_r": (pearson_r, "LL"),
    "spearman_r": (spearman_r, "LL"), "pearson_r_strict": (strict(pearson_r), "LL"),
    "spearman_r_strict": (strict(spearman_r), "LL"),
    "chi2_contingency": (chi2_contingency, "M|B"), "fisher_exact": (fisher_exact, "K|S"),
}

# ---------------------------------------------------------------- bootstrap


def bs_std(values):
    n = len(values)
    if n < 2:
        return 0.0
    m = mean(values)
    acc = 0.0
    for v in values:
        acc = fma(v - m, v - m, acc)
    return math.sqrt(acc / (n - 1))


def bs_median(values):
    n = len(values)
    if n == 0:
        return 0.0
    s = insertion_sorted(values)
    k = n // 2
    return s[k] if n % 2 else (s[k - 1] + s[k]) * 0.5


def bs_quantile(p):
    p = min(max(p, 1e-10), 0.9999999999)
    if p == 0.5:
        return 0.0
    r = 1 - p if p > 0.5 else p
    t = math.sqrt(eln(r) * -2.0)
    num = fma(t, t * 0.010328, fma(t, 0.802853, 2.515517))
    den = fma(t, t * (t * 0.001308), fma(t, t * 0.189269, fma(t, 1.432788, 1.0)))
    x = t - num / den
    return x if p > 0.5 else -x


def bs_cdf(x):
    if x > 8:
        return 1.0
    if x < -8:
        return 0.0
    t = 1 / fma(abs(x), 0.2316419, 1.0)
    e = eexp(x * (x * -0.5))
    w = t * (e * 0.3989422804014327)
    poly = 1.330274429
    for c in (-1.821255978, 1.781477937, -0.356563782, 0.31938153):
        poly = fma(t, poly, c)
    tail = poly * w
    return 1 - tail if x >= 0 else tail


def trunc_int(x):
    """Float to Int by truncation; NaN and out-of-range give the most negative Int."""
    if isnan(x) or not -2.0 ** 63 <= x < 2.0 ** 63:
        return -(2 ** 63)
    return int(x)


BUDGET = 2 ** 32  # steps of one call: weighted draws, plus the sorts of median resamples


def draw_steps(n):
    return 100 if n > 2 ** 18 else 28 if n > 2 ** 14 else 14


def resample_cost(n, which):
    return (n + 1) * draw_steps(n) + (6 * n * n.bit_length() if which == "median" else 0)


def spend(count, each):
    if count * each > BUDGET:
        raise Refused


class Unknown(Exception):
    """The call is refused as invalid_arguments (an unknown code)."""


def statistic_name(code):
    if code not in (0, 1):
        raise Unknown
    return "median" if code == 1 else "mean"


class Bootstrap:
    def __init__(self):
        self.rng = RandomState(0)

    def resample(self, values):
        n = len(values)
        out = []
        for _ in range(n):
            k = int(self.rng.uniform() * n)
            out.append(values[min(k, n - 1)])
        return out

    def stat(self, which, values):
        return {"mean": mean, "std": bs_std, "median": bs_median}[which](values)

    def interval(self, which, values, n_boot, level=0.95):
        if not 0.0 < level < 1.0:
            raise Refused  # a confidence level lies in (0, 1)
        if not values or n_boot < 1:
            raise Refused  # nothing to resample, or no replicates
        b = min(n_boot, 10000)
        h = (1.0 - level) * 0.5
        lo, hi = max(int(h * b), 0), int((1.0 - h) * b)
        if not hi < b:
            hi = b - 1
        spend(b, resample_cost(len(values), which))
        reps = insertion_sorted([self.stat(which, self.resample(values)) for _ in range(b)])
        return [reps[lo], reps[hi]]

    def bootstrap_replicate(self, values):
        return self.resample(values)

    def bootstrap_mean_ci(self, values, n_boot, level=0.95):
        return self.interval("mean", values, n_boot, level)

    def bootstrap_std_ci(self, values, n_boot, level=0.95):
        return self.interval("std", values, n_boot, level)

    def bootstrap_median_ci(self, values, n_boot, level=0.95):
        return self.interval("median", values, n_boot, level)

    def bootstrap_bias(self, values, n_boot, statistic=0):
        which = statistic_name(statistic)
        if not values or n_boot < 1:
            raise Refused  # nothing to resample, or no replicates
        theta = self.stat(which, values)
        spend(n_boot, resample_cost(len(values), which))
        reps = [self.stat(which, self.resample(values)) for _ in range(n_boot)]
        return mean(reps) - theta

    def bootstrap_se(self, values, n_boot, statistic=0):
        which = statistic_name(statistic)
        if not values or n_boot < 1:
            raise Refused  # nothing to resample, or no replicates
        spend(max(n_boot, 0), resample_cost(len(values), which))
        spend(max(n_boot, 0), 8 * 8)  # the replicate list: 1 GiB at most
        reps = [self.stat(which, self.resample(values)) for _ in range(max(n_boot, 0))]
        if n_boot == 1:
            raise Refused  # one replicate has no spread (after its draws)
        return bs_std(reps)

    def bootstrap_test(self, x, y, n_perm):
        nx, ny = len(x), len(y)
        observed = abs(mean(x) - mean(y))
        if n_perm <= 0:
            raise Refused  # no permutations, no p-value
        pooled = x + y
        n = nx + ny
        spend(n_perm, (n + 1) * draw_steps(n))
        count = 0
        for _ in range(n_perm):
            perm = list(pooled)
            for i in range(n - 1, 0, -1):
                j = min(int(self.rng.uniform() * (i + 1)), i)
                perm[i], perm[j] = perm[j], perm[i]
            sx = sy = 0.0
            for v in perm[:nx]:
                sx = sx + v
            for v in perm[nx:]:
                sy = sy + v
            d = sx / nx - sy / ny if nx and ny else math.nan
            if abs(d) >= observed:
                count += 1
        if nx == 0 or ny == 0:
            raise Refused  # nothing to compare (after the draws)
        return count / n_perm

    def jackknife_mean(self, values):
        n = len(values)
        if n == 0:
            return []
        s = mean(values) * n
        return [(s - v) / (n - 1) if n > 1 else math.nan for v in values]

    def jackknife_se(self, values):
        n = len(values)
        if n < 2:
            raise Refused
        jl = self.jackknife_mean(values)
        m = mean(jl)
        acc = 0.0
        for v in jl:
            acc = fma(v - m, v - m, acc)
        return math.sqrt(acc * ((n - 1) / n))

    def bca_correction(self, values, n_boot, level=0.95):
        if not 0.0 < level < 1.0:
            raise Refused
        if not values or n_boot < 1:
            raise Refused  # nothing to resample, or no replicates
        b = min(n_boot, 10000)
        theta = mean(values)
        reps = insertion_sorted([mean(self.resample(values)) for _ in range(b)])
        p0 = sum(1 for r in reps if r < theta) / b
        if p0 <= 0:
            p0 = 0.5 / b
        if p0 >= 1:
            p0 = 1 - 0.5 / b
        z0 = bs_quantile(p0)
        jl = self.jackknife_mean(values)
        m = mean(jl)
        num = den = 0.0
        for v in jl:
            d = m - v
            sq = d * d
            num = fma(sq, d, num)
            den = den + sq
        a = num / ((den * 6.0) * math.sqrt(den)) if den > 1e-15 else 0.0
        h = (1.0 - level) * 0.5
        zl, zu = bs_quantile(h), bs_quantile(1.0 - h)
        dl, du = z0 + zl, z0 + zu
        a1 = bs_cdf(z0 + dl / fma(-a, dl, 1.0))
        a2 = bs_cdf(z0 + du / fma(-a, du, 1.0))
        lo = max(trunc_int(a1 * b), 0)
        hi = trunc_int(a2 * b)
        if not hi < b:
            hi = b - 1
        if lo > hi:
            lo, hi = 0, b - 1
        return [reps[lo], reps[hi]]


BOOTSTRAP = {  # parameter kinds: L list, I int, F float; defaults after the bar
    "bootstrap_replicate": "L", "bootstrap_mean_ci": "LI|F", "bootstrap_std_ci": "LI|F",
    "bootstrap_median_ci": "LI|F", "bootstrap_bias": "LI|I", "bootstrap_se": "LI|I",
    "bootstrap_test": "LLI", "jackknife_mean": "L", "jackknife_se": "L", "bca_correction": "LI|F",
}

# ---------------------------------------------------------------- replies


def ftext(x):
    if not math.isfinite(x):
        raise Refused
    return tail_text(x) if isinstance(x, Tail) else repr(float(x))


def value_text(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, Whole):
        return str(int(v))
    if isinstance(v, list):
        return "[" + ",".join(value_text(e) for e in v) + "]"
    if isinstance(v, tuple):
        return '{"__corvane_struct":"%s","v":%s}' % (v[0], value_text(v[1]))
    return ftext(v)


def call(module, function, args, boot):
    """The model's expectation line for one call: ok <json>, generic or nonfinite."""
    if module == "stat_tests":
        f, kinds = STAT_TESTS[function]
        kinds = kinds.replace("|", "")
    else:
        f, kinds = getattr(boot, function), BOOTSTRAP[function].replace("|", "")
    try:
        # read strictly, as the worker reads them ("K" a matrix of Int)
        values = [decode_rows("N", a) if k == "K" else decode_typed(k, a) for k, a in zip(kinds, args)]
        r = f(*values)
        if isinstance(r, float) and not math.isfinite(r):
            return "nonfinite"
        return "ok " + value_text(r)
    except Refused:
        return "generic"
    except Unknown:
        return "error invalid_arguments"


def logical_lines(path):
    lines = []
    cont = False
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            raw = raw.rstrip("\n")
            if cont:
                lines[-1][1] += raw.lstrip(" ")
            elif raw.strip() and not raw.startswith("#"):
                lines.append([n, raw])
            else:
                continue
            cont = lines[-1][1].endswith("\\")
            if cont:
                lines[-1][1] = lines[-1][1][:-1]
    return lines


def main():
    c = Checker(CASE_FILES)
    for rel in CASE_FILES:
        path = os.path.join(TESTS_DIR, rel)
        module = os.path.basename(rel)[:-len(".cases")]
        boot = Bootstrap()
        lines = logical_lines(path)
        for i, (n, line) in enumerate(lines):
            if line.startswith("=="):
                boot = Bootstrap()
                continue
            if line.startswith("module "):
                module = line[7:]
                continue
            head = line.split(" ", 1)[0]
            if line.startswith("raw ") or head in ("ok", "generic", "nonfinite", "arity", "unknown", "error",
                                                   "mutated", "prefix", "contains", "="):
                continue
            expect = expectation_read(lines[i + 1][1])
            function, _, args = line.partition(" ")
            table = STAT_TESTS if module == "stat_tests" else BOOTSTRAP
            if function not in table:
                c.equal("%s:%d %s" % (rel, n, function), "unknown", expect, literal="")
                continue
            args = split_array(args or "[]")
            kinds = table[function][1] if module == "stat_tests" else BOOTSTRAP[function]
            required = kinds.split("|")[0]  # the kinds after a bar have defaults
            accepted = {len(required), len(kinds.replace("|", ""))}
            if len(args) not in accepted:
                counts = " or ".join(str(k) for k in sorted(accepted))
                c.equal("%s:%d %s arity" % (rel, n, function), "arity %d %s" % (len(args), counts), expect,
                        literal="")
                continue
            derived = call(module, function, args, boot)
            if expect.split(" ", 1)[0] in ("ok", "generic", "nonfinite"):
                c.equal("%s:%d %s %s" % (rel, n, function, args if len(line) < 90 else "..."),
                        settle_tails(derived, expect), expect, literal="")
            elif expect.startswith("error invalid_arguments "):
                c.equal("%s:%d %s %s" % (rel, n, function, args if len(line) < 90 else "..."), derived,
                        "error invalid_arguments", literal="")
    c.finish()


if __name__ == "__main__":
    main()
