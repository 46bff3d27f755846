#!/usr/bin/python3
"""Modules hypothesis, inference.resample, inference.multiplicity and imbalance
of worker_s011, modelled from their documented rules with Python floats (fused
steps exact through fractions; the runtime's ln and e^x from simcore; the
keyed Philox-4x64-10 word and the xorshift64 stream written out here).

Run with no arguments: it replays tests/library/s011/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model,
(the rank tests with p-values are modelled by scipy.stats itself), then
compares the models with independent references: scipy.stats (rankdata,
mannwhitneyu, wilcoxon, kruskal, hypergeom), statsmodels multipletests,
scikit-learn compute_class_weight. With --fill <file> it writes the model's
expectation after each call whose expectation line is a lone "?" (a drafting
aid; review what it writes).
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, decode_typed, fill_cases, replay_cases, split_tokens  # noqa: E402
from simcore import eexp, eln, fma, ftext, philox4x64_10  # noqa: E402

MODULES = ["hypothesis", "inference.resample", "inference.multiplicity", "imbalance"]
M64 = (1 << 64) - 1
CALL_BUDGET = 1 << 32


class Generic(Exception):
    pass


# ---------------------------------------------------------------- hypothesis

TIE = 1e-12


def rank_data(values):
    n = len(values)
    if any(math.isnan(v) for v in values):
        raise Generic()
    order = sorted(range(n), key=lambda i: values[i])  # stable
    ranks = [0.0] * n
    s = 0
    while s < n:
        first = values[order[s]]
        e = s + 1
        while e < n and abs(values[order[e]] - first) < TIE:
            e += 1
        for k in range(s, e):
            ranks[order[k]] = (s + e - 1) / 2 + 1
        s = e
    return ranks


def lsum(xs):
    s = 0.0
    for x in xs:
        s += x
    return s


def mann_whitney_u(a, b):
    if not a or not b:
        return [0.0, 0.0]
    r = rank_data(a + b)
    n1, n2 = float(len(a)), float(len(b))
    u = lsum(r[:len(a)]) - 0.5 * (n1 + 1) * n1
    sigma = math.sqrt(n1 * n2 * (n1 + n2 + 1) / 12)
    return [u, (u - 0.5 * n1 * n2) / sigma if sigma > 1e-15 else 0.0]


def wilcoxon_signed_rank(a, b):
    m = min(len(a), len(b))
    kept = [a[i] - b[i] for i in range(m) if abs(a[i] - b[i]) > TIE]
    if not kept:
        return [0.0, 0.0]
    r = rank_data([abs(d) for d in kept])
    w = lsum(r[i] for i in range(len(kept)) if kept[i] > 0)
    n = float(len(kept))
    sigma = math.sqrt(n * (n + 1) * (2 * n + 1) / 24)
    return [w, (w - 0.25 * n * (n + 1)) / sigma if sigma > 1e-15 else 0.0]


def kruskal_wallis(groups):
    if len(groups) < 2:
        return [0.0, 0.0]
    allv = [v for g in groups for v in g]
    if not allv:
        return [0.0, 0.0]
    r = rank_data(allv)
    big_n = float(len(allv))
    s, at = 0.0, 0
    for g in groups:
        if g:
            rg = lsum(r[at:at + len(g)])
            s += rg * rg / len(g)
        at += len(g)
    return [fma(s, 12 / ((big_n + 1) * big_n), -3 * (big_n + 1)), float(len(groups) - 1)]


def fisher_exact_2x2(a, b, c, d):
    if min(a, b, c, d) < 0:
        raise Generic()  # a negative count is no table
    # The ln m! sum charges 2 steps a term to the call's 2^32.
    if a + b + c + d >= 1 << 64 or (a + b + c + d) * 2 > CALL_BUDGET:
        raise Generic()
    # Summing 10^8 terms here would take minutes: where lgamma puts the
    # exponent below -10^6 (the sum is within far less of it), e^x is 0.
    if a + b + c + d > 10**7:
        lg = lambda m, j: math.lgamma(m + 1) - math.lgamma(j + 1) - math.lgamma(m - j + 1)
        if lg(a + b, a) + lg(c + d, c) - lg(a + b + c + d, a + c) < -1e6:
            return 0.0

    def lnf(m):
        s = 0.0
        for i in range(2, m + 1):
            s += eln(float(i))
        return s

    def lnc(m, j):
        if j == 0 or j == m:
            return 0.0  # lnf(m) - lnf(m) - lnf(0), whatever the sum's value
        return lnf(m) - lnf(j) - lnf(m - j)

    return eexp(lnc(a + b, a) + lnc(c + d, c) - lnc(a + b + c + d, a + c))


def sign_test(values, mu=0.0):
    plus = sum(1 for v in values if v - mu > TIE)
    minus = sum(1 for v in values if v - mu < -TIE)
    return [float(plus), float(minus), float(len(values) - plus - minus)]


# ---------------------------------------------------- inference.multiplicity

def _rank_test(name, *args):
    """The *_test functions: scipy.stats itself, with the branch SciPy 1.10's
    method "auto" takes (exact signed ranks without zeros up to 50
    differences, exact U up to 8 values in the smaller sample without ties)."""
    import warnings

    from scipy import stats
    alternative = args[-1] if name != "kruskal" else None
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if name == "kruskal":
            groups = args[0]
            flat = [v for g in groups for v in g]
            if len(groups) < 2 or any(not g for g in groups) or len(set(flat)) < 2:
                raise Generic()
            r, method = stats.kruskal(*groups), "asymptotic"
        elif name == "wilcoxon":
            d = args[0] if len(args) == 2 else [x - y for x, y in zip(args[0], args[1])]
            if (len(args) == 3 and len(args[0]) != len(args[1])) or not any(v != 0 for v in d):
                raise Generic()
            r = stats.wilcoxon(d, alternative=alternative)
            method = "exact" if len(d) <= 50 and all(v != 0 for v in d) else "asymptotic"
        else:
            x, y = args[0], args[1]
            if not x or not y or len(set(x + y)) < 2:
                raise Generic()
            r = stats.mannwhitneyu(x, y, alternative=alternative)
            method = "exact" if min(len(x), len(y)) <= 8 and len(set(x + y)) == len(x + y) else "asymptotic"
    return ("RankTest", [float(r.statistic), float(r.pvalue), method])


def rmin(a, b):
    return a if a < b else b


def rmax(a, b):
    return a if a > b else b


def multiplicity_input_defect(p, n, alpha):
    if n < 1:
        return 324
    if n > 1 << 20:
        return 322
    if n > len(p):
        return 321
    if not 0 < alpha < 1:
        return 326
    if any(not math.isfinite(x) or x < 0 or x > 1 for x in p[:n]):
        return 333
    return 320


def p_value_order(p, n):
    return sorted(range(n), key=lambda i: p[i])


def bonferroni(p, n):
    return [rmin(1.0, float(n) * p[i]) for i in range(n)]


def holm(p, n):
    adj, run = [0.0] * n, 0.0
    for k, i in enumerate(p_value_order(p, n)):
        run = rmax(run, rmin(1.0, p[i] * float(n - k)))
        adj[i] = run
    return adj


def benjamini_hochberg(p, n):
    order, adj, run = p_value_order(p, n), [0.0] * n, 1.0
    for k in range(n, 0, -1):
        i = order[k - 1]
        run = rmin(run, rmin(1.0, (p[i] * float(n)) / float(k)))
        adj[i] = run
    return adj


METHODS = {"bonferroni_flat": ("bonferroni", bonferroni),
           "holm_flat": ("holm_bonferroni_step_down", holm),
           "benjamini_hochberg_flat": ("benjamini_hochberg_step_up", benjamini_hochberg)}


def correction(function, p, n, alpha):
    method, adjust = METHODS[function]
    status = multiplicity_input_defect(p, n, alpha)
    if status != 320:
        return ("Correction", [status, method, alpha, n, 0, [], [], -1.0, -1.0])
    adj = adjust(p, n)
    reject = [a <= alpha for a in adj]
    rejected_p = [p[i] for i in range(n) if reject[i]]
    return ("Correction", [320, method, alpha, n, sum(reject), adj, reject, min(p[:n]),
                           max(rejected_p) if rejected_p else -1.0])


def correction_agreement(p, n, alpha):
    status = multiplicity_input_defect(p, n, alpha)
    if status != 320:
        return ("CorrectionAgreement", [status, n, 0, 0, 0, False, False, False])
    bon, hol, bh = bonferroni(p, n), holm(p, n), benjamini_hochberg(p, n)
    rb, rh, rbh = (sum(a <= alpha for a in adj) for adj in (bon, hol, bh))
    d = p[:n].index(min(p[:n]))
    ordered = all(bh[i] <= hol[i] <= bon[i] for i in range(n))
    return ("CorrectionAgreement", [320, n, rb, rh, rbh, hol[d] == bon[d], ordered, rb <= rh <= rbh])


# -------------------------------------------------------- inference.resample

def keyed_word(seed, stream, p):
    return philox4x64_10([0, stream, p >> 2, 0], [seed, 0])[p & 3]


def unit(seed, stream, p):
    return (keyed_word(seed, stream, p) >> 11) * 2.0 ** -53


def bs_mean(x):
    return lsum(x) / len(x) if x else 0.0


def bs_std(x):
    if len(x) < 2:
        return 0.0
    m, acc = bs_mean(x), 0.0
    for v in x:
        acc = fma(v - m, v - m, acc)
    return math.sqrt(acc / (len(x) - 1))


def bs_median(x):
    if not x:
        return 0.0
    s, m = sorted(x), len(x)
    return s[m // 2] if m % 2 else (s[m // 2 - 1] + s[m // 2]) * 0.5


STATISTICS = {0: bs_mean, 1: bs_median, 2: bs_std}


def bootstrap_ci(values, n, statistic, b, confidence, seed, stream):
    head = [statistic, n, b, seed, stream, confidence]
    quota = (1 << 28) // n if n >= 1 else 0
    if statistic not in STATISTICS:
        status = 334
    elif n < 1:
        status = 324
    elif n > len(values):
        status = 321
    elif n > 1 << 20:
        status = 322
    elif statistic == 2 and n < 2:
        status = 325
    elif any(not math.isfinite(v) for v in values[:n]):
        status = 323
    elif not 0 < confidence < 1:
        status = 326
    elif not 1 <= b <= 1 << 20:
        status = 327
    elif b > quota or (statistic == 1 and b * n > quota):
        status = 322
    else:
        status = 320
    if status != 320:
        return ("BootstrapCI", [status] + head + [False, 0.0, 0.0, 0.0, 0.0, 0.0, -1, -1, 0.0, 0.0, 0.0])
    f = STATISTICS[statistic]
    sample = values[:n]
    est = f(sample)
    reps = []
    for r in range(b):
        draw = []
        for i in range(n):
            j = min(int(unit(seed, stream, r * n + i) * float(n)), n - 1)
            draw.append(sample[j])
        reps.append(f(draw))
    se, bias = bs_std(reps), bs_mean(reps) - est
    srt = sorted(reps)
    h = (1.0 - confidence) * 0.5
    lo, hi = min(math.floor(h * b), b - 1), min(math.floor((1.0 - h) * b), b - 1)
    isd = math.sqrt((h * b) * (1.0 - h))
    w = min(math.floor(isd), b - 1) if isd >= 1 else 0

    def spread(i):
        return (srt[min(i + w, b - 1)] - srt[max(i - w, 0)]) * 0.5

    return ("BootstrapCI", [320] + head + [True, est, srt[lo], srt[hi], se, bias, lo, hi, isd, spread(lo), spread(hi)])


def permutation(total, seed, stream, offset):
    pi = list(range(total))
    for i in range(total - 1, 0, -1):
        p = offset + (total - 1 - i)
        j = min(int(unit(seed, stream, p) * float(i + 1)), i)
        pi[i], pi[j] = pi[j], pi[i]
    return pi


def permutation_test(values, n_a, n_b, b, seed, stream):
    head = [n_a, n_b, b, seed, stream]
    if n_a < 1 or n_b < 1:
        status = 324
    elif n_a > 1 << 20 or n_b > 1 << 20:
        status = 322
    elif len(values) != n_a + n_b:
        status = 321
    elif any(not math.isfinite(v) for v in values):
        status = 323
    elif not 1 <= b <= 1 << 20:
        status = 327
    elif b > (1 << 28) // (n_a + n_b):
        status = 322
    else:
        status = 320
    if status != 320:
        return ("PermutationTest", [status] + head + [0.0, 0.0, 0.0, 0, -1.0, -1.0])
    total = n_a + n_b
    ma, mb = lsum(values[:n_a]) / n_a, lsum(values[n_a:]) / n_b
    obs = ma - mb
    extreme = 0
    for k in range(b):
        pi = permutation(total, seed, stream, k * (total - 1))
        a = lsum(values[i] for i in pi[:n_a]) / n_a
        bb = lsum(values[i] for i in pi[n_a:]) / n_b
        if abs(a - bb) >= abs(obs):
            extreme += 1
    return ("PermutationTest", [320] + head + [ma, mb, obs, extreme, (extreme + 1.0) / (b + 1.0), 1.0 / (b + 1.0)])


def statistic_name(code):
    return {0: "mean", 1: "median", 2: "standard_deviation"}.get(code, "unknown")


# ----------------------------------------------------------------- imbalance

class XorShift:
    def __init__(self, seed):
        self.x = ((-seed) & M64 if seed < 0 else seed) ^ 0x9E3779B97F4A7C15
        for _ in range(3):
            self.next()

    def next(self):
        x = self.x
        x ^= (x << 13) & M64
        x ^= x >> 7
        x ^= (x << 17) & M64
        self.x = x
        return x


def by_class(labels):
    classes = []
    for v in labels:
        if v not in classes:
            classes.append(v)
    return classes, [[i for i, v in enumerate(labels) if v == c] for c in classes]


def class_weights(labels):
    if not labels:
        return ("ClassWeights", [[], []])
    classes, rows = by_class(labels)
    return ("ClassWeights", [classes, [float(len(labels)) / (float(len(r)) * float(len(classes))) for r in rows]])


def oversample(labels, seed):
    if not labels:
        return []
    _, rows = by_class(labels)
    big = max(len(r) for r in rows)
    out, rng = list(range(len(labels))), XorShift(seed)
    for r in rows:
        for _ in range(big - len(r)):
            out.append(r[rng.next() % len(r)])
    return out


def undersample(labels, seed):
    if not labels:
        return []
    _, rows = by_class(labels)
    small = min(len(r) for r in rows)
    keep, rng = [False] * len(labels), XorShift(seed)
    for r in rows:
        r = list(r)
        for t in range(small):
            j = t + rng.next() % (len(r) - t)
            r[t], r[j] = r[j], r[t]
            keep[r[t]] = True
    return [i for i in range(len(labels)) if keep[i]]


def smote_nd(values, dim, labels, minority, k, n_new, seed):
    if k < 1 or dim < 1 or n_new < 0:
        raise Generic()  # no neighbours, no features or a negative sample count
    if n_new == 0 or not labels or len(values) != dim * len(labels):
        return []
    rows = [i for i, v in enumerate(labels) if v == minority]
    m = len(rows)
    if m < 2:
        return []
    k_eff = min(k, m - 1)
    if n_new * dim * 4 > 64 << 20:  # the reply frame: "0.0," per value at least
        raise Generic()
    rng, lists, out = XorShift(seed), {}, []

    def at(pos, f):
        return values[rows[pos] * dim + f]

    for _ in range(n_new):
        b = rng.next() % m
        if b not in lists:
            cand = []
            for j in range(m):
                if j != b:
                    d = 0.0
                    for f in range(dim):
                        diff = at(j, f) - at(b, f)
                        d = fma(diff, diff, d)
                    cand.append((d, j))
            lists[b] = [j for _, j in sorted(cand)[:k_eff]]  # ties: lower position first
        q = lists[b][rng.next() % k_eff]
        gap = (rng.next() >> 11) * 2.0 ** -53
        out += [fma(at(q, f) - at(b, f), gap, at(b, f)) for f in range(dim)]
    return out


# ------------------------------------------------------------- wire model

F, FL, FLL, I, IL, U64, S = "F", "FL", "FLL", "I", "IL", "U64", "S"


def decode(kind, text):
    """One argument read strictly (checks.decode_typed): a Float64 a finite
    JSON number, an Int the whole number its token is (a fraction cut toward
    zero) within Int64, a UInt64 the same within 0 .. 2^64 - 1, a list a JSON
    array (null empty) of such, a list of lists one of such rows."""
    try:
        return decode_typed({F: "F", I: "I", U64: "U", FL: "L", IL: "N", FLL: "M", S: "S"}[kind], text)
    except Refused:
        raise Generic()


def enc(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if not math.isfinite(v):
            raise Generic()
        return ftext(v)
    if isinstance(v, str):
        return json.dumps(v)
    if isinstance(v, list):
        return "[" + ",".join(enc(x) for x in v) + "]"
    if isinstance(v, tuple):  # record: (tag, fields)
        return '{"__corvane_struct":"%s","v":[%s]}' % (v[0], ",".join(enc(x) for x in v[1]))
    raise AssertionError(v)


FUNCTIONS = {
    "hypothesis": {
        "rank_data": ([FL], rank_data, ()),
        "mann_whitney_u": ([FL, FL], mann_whitney_u, ()),
        "wilcoxon_signed_rank": ([FL, FL], wilcoxon_signed_rank, ()),
        "kruskal_wallis": ([FLL], kruskal_wallis, ()),
        "fisher_exact_2x2": ([I, I, I, I], fisher_exact_2x2, ()),
        "sign_test": ([FL, F], sign_test, (0.0,)),
        "kruskal_wallis_test": ([FLL], lambda g: _rank_test("kruskal", g), ()),
        "wilcoxon_test": ([FL, FL, S], lambda x, y, a: _rank_test("wilcoxon", x, y, a), ("two-sided",)),
        "wilcoxon_test_1sample": ([FL, S], lambda d, a: _rank_test("wilcoxon", d, a), ("two-sided",)),
        "mann_whitney_test": ([FL, FL, S], lambda x, y, a: _rank_test("mwu", x, y, a), ("two-sided",)),
    },
    "inference.resample": {
        "bootstrap_ci_flat": ([FL, I, I, I, F, U64, U64], bootstrap_ci, ()),
        "permutation_test_flat": ([FL, I, I, I, U64, U64], permutation_test, ()),
        "resample_statistic_name": ([I], statistic_name, ()),
    },
    "imbalance": {
        "class_weights": ([IL], class_weights, ()),
        "random_oversample_indices": ([IL, I], oversample, ()),
        "random_undersample_indices": ([IL, I], undersample, ()),
        "smote_1d": ([FL, IL, I, I, I, I], lambda v, lab, mi, k, n, sd: smote_nd(v, 1, lab, mi, k, n, sd), ()),
        "smote_nd": ([FL, I, IL, I, I, I, I], smote_nd, ()),
    },
    "inference.multiplicity": {
        "multiplicity_input_defect": ([FL, I, F], multiplicity_input_defect, ()),
        "bonferroni_flat": ([FL, I, F], lambda p, n, a: correction("bonferroni_flat", p, n, a), ()),
        "holm_flat": ([FL, I, F], lambda p, n, a: correction("holm_flat", p, n, a), ()),
        "benjamini_hochberg_flat": ([FL, I, F], lambda p, n, a: correction("benjamini_hochberg_flat", p, n, a), ()),
        "correction_agreement_flat": ([FL, I, F], correction_agreement, ()),
    },
}


def reply(module, function, args_text):
    entry = FUNCTIONS[module].get(function)
    if entry is None:
        return "unknown"
    params, f, defaults = entry
    tokens = split_tokens(args_text)
    lo = len(params) - len(defaults)
    if not lo <= len(tokens) <= len(params):
        return "arity %d %s" % (len(tokens), " or ".join(str(k) for k in range(lo, len(params) + 1)))
    try:
        values = [decode(k, t) for k, t in zip(params, tokens)]
        values += list(defaults[len(tokens) - lo:])
        out = f(*values)
        if isinstance(out, float) and not math.isfinite(out):
            return "nonfinite"
        return "ok " + enc(out)
    except Generic:
        return "generic"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s011", module + ".cases")


# -------------------------------------------------------- references

def hypothesis_references(c):
    import random

    import numpy as np
    from scipy import stats
    rng = random.Random(11)
    for trial in range(20):
        # Values on a coarse grid: exact ties, never near-ties.
        a = [float(rng.randrange(40)) / 4 for _ in range(rng.randrange(1, 15))]
        b = [float(rng.randrange(40)) / 4 for _ in range(rng.randrange(1, 15))]
        c.true("rank_data vs scipy rankdata #%d" % trial,
               np.allclose(rank_data(a + b), stats.rankdata(a + b), rtol=0, atol=0), rank_data(a + b), "rankdata")
        u = mann_whitney_u(a, b)[0]
        su = stats.mannwhitneyu(a, b, alternative="two-sided", method="asymptotic").statistic
        c.true("mann_whitney_u U vs scipy #%d" % trial, abs(u - su) < 1e-9, u, su)
        m = min(len(a), len(b))
        d = [a[i] - b[i] for i in range(m) if a[i] != b[i]]
        if d:
            w = wilcoxon_signed_rank(a[:m], b[:m])[0]
            sw = stats.wilcoxon(d, alternative="greater", method="approx").statistic
            c.true("wilcoxon W+ vs scipy #%d" % trial, abs(w - sw) < 1e-9, w, sw)
    for trial in range(10):
        # Distinct values: no tie correction in either.
        pool = rng.sample(range(1000), 30)
        groups = [[float(x) for x in pool[:7]], [float(x) for x in pool[7:18]], [float(x) for x in pool[18:]]]
        h = kruskal_wallis(groups)[0]
        sh = stats.kruskal(*groups).statistic
        c.true("kruskal H vs scipy #%d" % trial, abs(h - sh) <= 1e-12 * max(1, abs(sh)), h, sh)
    for a, b, cc, d in [(1, 0, 0, 1), (3, 1, 1, 3), (10, 2, 3, 15), (0, 5, 7, 0), (40, 35, 20, 60)]:
        p = fisher_exact_2x2(a, b, cc, d)
        ref = stats.hypergeom.pmf(a, a + b + cc + d, a + b, a + cc)
        c.true("fisher_exact_2x2(%d,%d,%d,%d) vs hypergeom.pmf" % (a, b, cc, d), abs(p - ref) <= 1e-7 * ref, p, ref)


def multiplicity_references(c):
    import random

    import numpy as np
    from statsmodels.stats.multitest import multipletests
    rng = random.Random(116)
    for trial in range(30):
        n = rng.randrange(1, 40)
        # Some exact ties among the p-values.
        p = [rng.choice([rng.random() * 0.2, 0.01, 0.04]) for _ in range(n)]
        alpha = 0.05
        for function, sm in (("bonferroni_flat", "bonferroni"), ("holm_flat", "holm"),
                             ("benjamini_hochberg_flat", "fdr_bh")):
            rec = correction(function, p, n, alpha)[1]
            rej, adj, _, _ = multipletests(p, alpha=alpha, method=sm)
            c.true("%s vs statsmodels %s #%d" % (function, sm, trial),
                   np.allclose(rec[5], adj, rtol=1e-12, atol=0), rec[5], list(adj))


def resample_known_answers(c):
    words = [keyed_word(1, 2, p) for p in range(4)]
    c.true("keyed words of seed 1, stream 2", words == [0x9fcf9528fd726a52, 0x1d7c7124464fb5fc,
                                                        0x878a7c3d85481f5f, 0x616fe43f790446d3], words, "stated")
    units = [unit(1, 2, p) for p in range(4)]
    c.true("unit draws of seed 1, stream 2", units == [0.6242612099717434, 0.11518008361446053,
                                                       0.5294568681904653, 0.3806135802233408], units, "stated")
    perms = [permutation(4, 1, 2, k * 3) for k in range(3)]
    c.true("stated permutations", perms == [[3, 1, 0, 2], [3, 2, 0, 1], [3, 0, 2, 1]], perms, "stated")


def imbalance_references(c):
    import random

    import numpy as np
    from sklearn.utils.class_weight import compute_class_weight
    c.true("xorshift seed 0 after warm-up", XorShift(0).x == 0x7b07ce91e5906136, hex(XorShift(0).x), "stated")
    rng = random.Random(117)
    for trial in range(10):
        labels = [rng.choice([3, -1, 7, 7, 7, 0]) for _ in range(rng.randrange(1, 30))]
        classes, weights = class_weights(labels)[1]
        ref = compute_class_weight("balanced", classes=np.array(classes), y=np.array(labels))
        c.true("class_weights vs sklearn balanced #%d" % trial, np.allclose(weights, ref, rtol=1e-15, atol=0),
               weights, list(ref))


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], reply)
        return
    c = Checker()
    mods = [m for m in MODULES if m in FUNCTIONS and os.path.exists(case_file(m))]
    replay_cases(c, mods, case_file, reply)
    resample_known_answers(c)
    hypothesis_references(c)
    multiplicity_references(c)
    imbalance_references(c)
    c.finish()


if __name__ == "__main__":
    main()
