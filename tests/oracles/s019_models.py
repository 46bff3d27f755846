#!/usr/bin/python3
"""Modules regression, regression_tree, recommender, reinforcement,
rag_retrieval and rerank_eval of worker_s019, modelled from their documented
rules with Python floats: fused multiply-adds exact through fractions, the
runtime's ln from simcore, the process-wide Philox-4x32-10 stream from
simcore (fresh in every suite). Trees are grown with the literal insertion
sort and full two-pass variances per cut. Arguments are read strictly, as
the worker reads them (checks.decode_typed, decode_record).

ols_fit's refusals are modelled with exact ranks (fractions); its ok lines are
held to statsmodels' OLS results within 1e-12 relative (the fits themselves
are compared more widely in tests/library/s019/ols_fit_test.cpp).

Run with no arguments: it replays tests/library/s019/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_record, decode_rows, decode_typed, div, read_cases  # noqa: E402
from simcore import RandomState, eln, fma, ftext, split_array  # noqa: E402

MODULES = ["regression", "regression_tree", "recommender", "reinforcement", "rag_retrieval", "rerank_eval"]


class Generic(Exception):
    pass


def finite(x):
    return not (math.isinf(x) or math.isnan(x))


def sub(a, b):
    if math.isinf(a) and math.isinf(b) and a == b:
        return math.nan
    return a - b


def mul(a, b):
    if (a == 0 and math.isinf(b)) or (b == 0 and math.isinf(a)):
        return math.nan
    try:
        return a * b
    except OverflowError:
        return math.inf


def sqrt(x):
    return math.sqrt(x) if x >= 0 else (math.nan if x == x else x)


def rmax(a, b):
    return a if a > b else b


# ------------------------------------------------------------------ regression

def r_squared(actual, predicted):
    n = len(actual)
    if n == 0 or len(predicted) != n:
        raise Generic()  # unpaired or empty
    s = 0.0
    for a in actual:
        s += a
    mean = s / n
    tot = res = 0.0
    for a, p in zip(actual, predicted):
        d, e = sub(a, mean), sub(a, p)
        tot, res = fma(d, d, tot), fma(e, e, res)
    if tot < 1e-15:
        return 1.0 if res < 1e-15 else 0.0
    return 1 - div(res, tot)


def mse(actual, predicted):
    n = len(actual)
    if n == 0 or len(predicted) != n:
        raise Generic()  # unpaired or empty
    acc = 0.0
    for a, p in zip(actual, predicted):
        e = sub(a, p)
        acc = fma(e, e, acc)
    return acc / n


def rmse(actual, predicted):
    return sqrt(mse(actual, predicted))


def predict(rows, coef, intercept):
    if any(len(r) > len(coef) for r in rows):
        return []
    out = []
    for r in rows:
        v = intercept
        for j, x in enumerate(r):
            v = fma(x, coef[j], v)
        out.append(v)
    return out


EMPTY_FIT = ([], 0.0, 0.0, [])


def ols_simple(x, y):
    n = len(x)
    if n == 0 or len(y) != n:
        return EMPTY_FIT
    sx = sy = 0.0
    for a, b in zip(x, y):
        sx += a
        sy += b
    mx, my = sx / n, sy / n
    sxy = sxx = 0.0
    for a, b in zip(x, y):
        dx = sub(a, mx)
        sxy = fma(sub(b, my), dx, sxy)
        sxx = fma(dx, dx, sxx)
    slope = div(sxy, sxx) if abs(sxx) > 1e-15 else 0.0
    intercept = fma(-slope, mx, my)
    fitted = [fma(slope, a, intercept) for a in x]
    return ([slope], intercept, r_squared(y, fitted), [sub(b, f) for b, f in zip(y, fitted)])


def solve(a, b):
    n = len(b)
    m = [list(a[i][:n]) + [b[i]] for i in range(n)]
    for c in range(n):
        p = c
        for r in range(c + 1, n):
            if abs(m[r][c]) > abs(m[p][c]):
                p = r
        m[c], m[p] = m[p], m[c]
        piv = m[c][c]
        if abs(piv) < 1e-15:
            continue
        for r in range(c + 1, n):
            f = div(m[r][c], piv)
            for j in range(c, n + 1):
                m[r][j] = fma(-f, m[c][j], m[r][j])
    x = [0.0] * n
    for i in range(n - 1, -1, -1):
        s = m[i][n]
        for k in range(i + 1, n):
            s = fma(-m[i][k], x[k], s)
        if abs(m[i][i]) > 1e-15:
            x[i] = div(s, m[i][i])
    return x


def normal_fit(rows, targets, penalty):
    n = len(rows)
    if n == 0 or len(targets) < n:
        return EMPTY_FIT
    p = len(rows[0])
    if any(len(r) != p for r in rows):
        return EMPTY_FIT
    g = [[0.0] * (p + 1) for _ in range(p + 1)]
    rhs = [0.0] * (p + 1)
    for i in range(n):
        z = [1.0] + list(rows[i])
        for h in range(p + 1):
            rhs[h] = fma(z[h], targets[i], rhs[h])
            for k in range(p + 1):
                g[h][k] = fma(z[h], z[k], g[h][k])
    if penalty is not None:
        for j in range(1, p + 1):
            g[j][j] = g[j][j] + penalty
    beta = solve(g, rhs)
    coef, intercept = beta[1:], beta[0]
    fitted = predict(rows, coef, intercept)
    return (coef, intercept, r_squared(targets[:n], fitted), [sub(targets[i], fitted[i]) for i in range(n)])


def polynomial_features(values, degree):
    if degree * len(values) > 10 ** 8:
        raise Generic("too large")
    out = []
    for x in values:
        row, p = [], 1.0
        for _ in range(max(degree, 0)):
            p = mul(p, x)
            row.append(p)
        out.append(row)
    return out


# ------------------------------------------------------------- regression_tree

def subset_mean(y, s):
    if not s:
        return 0.0
    t = 0.0
    for i in s:
        t += y[i]
    return t / len(s)


def subset_mse(y, s):
    if not s:
        return 0.0
    m = subset_mean(y, s)
    acc = 0.0
    for i in s:
        d = sub(y[i], m)
        acc = fma(d, d, acc)
    return acc / len(s)


def mse_reduction(y, left, right):
    if not left and not right:
        raise Generic("no samples to split")
    if any(i < 0 or i >= len(y) for i in left + right):
        raise Generic("sample index outside the targets")
    for i in left + right:
        if not finite(y[i]):
            return 0.0
    nl, nr = float(len(left)), float(len(right))
    return sub(subset_mse(y, left + right), div(fma(subset_mse(y, left), nl, mul(subset_mse(y, right), nr)), nl + nr))


def best_split(x, y, s):
    default = [-1.0, 0.0, 0.0]
    if len(x) != len(y):
        raise Generic("X and y of different lengths")
    if any(i < 0 or i >= len(x) for i in s):
        raise Generic("sample index outside the rows")
    if len(s) < 2:
        return default
    f_count = len(x[0])
    for i in s:
        if len(x[i]) < f_count:
            raise Generic("a sample's row narrower than the first row")
        if not finite(y[i]):
            return default
    bf, bt, bg = -1.0, 0.0, 0.0
    for f in range(f_count):
        v = [x[i][f] for i in s]
        p = list(range(len(s)))
        for j in range(1, len(v)):  # insertion sort, strictly greater moves
            k = j
            while k > 0 and v[k - 1] > v[k]:
                v[k - 1], v[k] = v[k], v[k - 1]
                p[k - 1], p[k] = p[k], p[k - 1]
                k -= 1
        for k in range(1, len(s)):
            lo, hi = v[k - 1], v[k]
            if abs(sub(hi, lo)) < 1e-15:
                continue
            t = lo + hi
            t = t * 0.5 if finite(t) else lo * 0.5 + hi * 0.5
            gain = mse_reduction(y, [s[q] for q in p[:k]], [s[q] for q in p[k:]])
            if gain > bg:
                bf, bt, bg = float(f), t, gain
    return [bf, bt, bg]


def build_tree(x, y, max_depth=5, min_split=2):
    cap = min(max_depth, 64)
    if not y or min_split < 0 or len(x) != len(y):
        raise Generic("no samples, X and y of different lengths, or a negative min_split")
    f_count = len(x[0])
    for i in range(len(y)):
        if len(x[i]) < f_count:
            raise Generic("a row narrower than the first")
    t = ([], [], [], [], [])

    def append(f, thr, val):
        for lst, v in zip(t, (f, thr, -1, -1, val)):
            lst.append(v)
        return len(t[0]) - 1

    def grow(s, depth):
        mean = subset_mean(y, s)
        if len(s) < min_split or depth >= cap:
            return append(-1, 0.0, mean)
        if not any(abs(sub(y[i], y[s[0]])) > 1e-15 for i in s):
            return append(-1, 0.0, mean)
        f, thr, gain = best_split(x, y, s)
        f = int(f)
        if f < 0 or gain < 1e-15:
            return append(-1, 0.0, mean)
        left = [i for i in s if x[i][f] <= thr]
        right = [i for i in s if not x[i][f] <= thr]
        if not left or not right:
            return append(-1, 0.0, mean)
        node = append(f, thr, mean)
        t[2][node] = grow(left, depth + 1)
        t[3][node] = grow(right, depth + 1)
        return node

    grow(list(range(len(y))), 0)
    return t + (len(t[0]),)


def check_tree(t):
    """Short lists, a link out of range or a cycle: the generic failure."""
    feats, thr, left, right, vals, n = t
    if n < 0:
        raise Generic("a negative node count")
    if n == 0:
        return
    if min(len(feats), len(thr), len(left), len(right), len(vals)) < n:
        raise Generic("short lists")
    for k in range(n):
        if feats[k] != -1 and not (0 <= left[k] < n and 0 <= right[k] < n):
            raise Generic("link out of range")
    state = [0] * n

    def visit(k):  # the model's trees are small: recursion is fine here
        state[k] = 1
        if feats[k] != -1:
            for c in (left[k], right[k]):
                if state[c] == 1:
                    raise Generic("cycle")
                if state[c] == 0:
                    visit(c)
        state[k] = 2

    for k in range(n):
        if state[k] == 0:
            visit(k)


def predict_single(t, row):
    check_tree(t)
    return walk(t, row)


def walk(t, row):
    feats, thr, left, right, vals, n = t
    if n == 0:
        raise Generic("the tree has no nodes")
    node = 0
    while True:
        f = feats[node]
        if f == -1:
            return vals[node]
        if f < 0 or f >= len(row):
            raise Generic("feature index outside the row")
        node = left[node] if row[f] <= thr[node] else right[node]
        if node < 0 or node >= n:
            return 0.0


def predict_batch(t, rows):
    check_tree(t)
    return [walk(t, r) for r in rows]


def tree_depth(t):
    check_tree(t)
    feats, _, left, right, _, n = t

    def depth(k):
        if k < 0 or k >= n:
            return 0
        if feats[k] == -1:
            return 1
        return 1 + max(depth(left[k]), depth(right[k]))

    return depth(0)


def tree_n_leaves(t):
    check_tree(t)
    return sum(1 for k in range(t[5]) if t[0][k] == -1) if t[5] > 0 else 0


def tree_mse(t, x, y):
    check_tree(t)
    n = len(y)
    if n == 0 or len(x) < n:
        raise Generic("no targets, or fewer rows than targets")
    p = [walk(t, r) for r in x[:n]]
    acc = 0.0
    for i in range(n):
        d = sub(p[i], y[i])
        acc = fma(d, d, acc)
    return acc / n


# ----------------------------------------------------------------- recommender

def entry(row, i):
    return row[i] if i < len(row) else 0.0


def descending(keys):
    order = list(range(len(keys)))
    for j in range(1, len(order)):  # insertion sort: moves past strictly smaller
        k = j
        while k > 0 and keys[order[k - 1]] < keys[order[k]]:
            order[k - 1], order[k] = order[k], order[k - 1]
            k -= 1
    return order


def cosine_sim_users(r, a, b):
    n = len(r)
    if not (0 <= a < n and 0 <= b < n):
        raise Generic()  # a user without a row
    ra, rb = r[a], r[b]
    if len(rb) < len(ra):
        return 0.0
    dot = na = nb = 0.0
    for i in range(len(ra)):
        if ra[i] != 0 and rb[i] != 0:
            dot, na, nb = fma(ra[i], rb[i], dot), fma(ra[i], ra[i], na), fma(rb[i], rb[i], nb)
    if na == 0 or nb == 0:
        return 0.0
    return div(dot, mul(sqrt(na), sqrt(nb)))


def predict_rating(r, u, item, k):
    n = len(r)
    if not (0 <= u < n) or item < 0 or item >= len(r[u]) or k < 0:
        raise Generic()  # no row, no item in it, or a negative count (k = 0 takes no neighbour: 0.0)
    pairs = []
    for v in range(n):
        if v != u and len(r[v]) >= len(r[u]) and r[v][item] != 0:
            s = cosine_sim_users(r, u, v)
            if s > 0:
                pairs.append((s, r[v][item]))
    order = descending([s for s, _ in pairs])
    m = min(k, len(pairs))
    total = weighted = 0.0
    for j in order[:m]:
        s, rating = pairs[j]
        total += s
        weighted = fma(s, rating, weighted)
    return div(weighted, total) if total != 0 else 0.0


def popularity_ranking(r):
    if not r or not r[0]:
        return []
    m = len(r[0])
    counts = [sum(1 for row in r if entry(row, i) != 0) for i in range(m)]
    return descending(counts)


def mean_rating_per_item(r):
    if not r or not r[0]:
        return []
    out = []
    for i in range(len(r[0])):
        vals = [entry(row, i) for row in r if entry(row, i) != 0]
        s = 0.0
        for v in vals:
            s += v
        out.append(s / len(vals) if vals else 0.0)
    return out


def mean_rating_per_user(r):
    out = []
    for row in r:
        vals = [v for v in row if v != 0]
        s = 0.0
        for v in vals:
            s += v
        out.append(s / len(vals) if vals else 0.0)
    return out


def top_n_items(scores, n):
    need(n >= 0)
    if n < 1 or not scores:
        return []
    return descending(scores)[:n]


def item_overlap(r, a, b):
    if not (0 <= a < len(r) and 0 <= b < len(r)):
        raise Generic()  # a user without a row
    count = 0
    for i, v in enumerate(r[a]):
        if v != 0:
            count += entry(r[b], i) != 0
    return count


def cold_start_recommend(r, n):
    need(n >= 0)
    return popularity_ranking(r)[:n] if n >= 1 else []


def rmse_ratings(pred, actual):
    if len(pred) < len(actual):
        raise Generic("predicted has fewer values than actual")
    s, c = 0.0, 0
    for p, a in zip(pred, actual):
        if a != 0:
            d = sub(p, a)
            s, c = fma(d, d, s), c + 1
    need(c)  # no rated entry: a mean over nothing
    return sqrt(s / c)


# --------------------------------------------------------------- reinforcement

class Learner:
    def __init__(self):
        self.rng = RandomState(0)

    def egreedy(self, values, eps):
        if not values:
            return 0
        u = self.rng.uniform()
        if eps > u:
            n = float(len(values))
            i = math.trunc(self.rng.uniform() * n)
            return i if i < n else len(values) - 1
        return greedy(values)

    def td(self, sarsa, states, actions, rewards, nxt, alpha, gamma, eps, episodes):
        proc = prepare(states, actions, rewards, nxt)
        if proc is None:
            return []
        S, A = proc
        q = [[0.0] * A for _ in range(S)]
        if episodes > 10000:
            raise Generic("episodes past 10,000")
        if episodes <= 0:
            return q
        for _ in range(episodes):
            if not sarsa:
                if S < 2:
                    continue
                s, steps = 0, 0
                while True:
                    a = self.egreedy(q[s], eps)
                    rew, s2 = rewards[s][a], nxt[s][a]
                    target = fma(q[s2][greedy(q[s2])], gamma, rew)
                    q[s][a] = fma(sub(target, q[s][a]), alpha, q[s][a])
                    if s2 == S - 1:
                        break
                    steps += 1
                    if steps >= 10 * S:
                        break
                    s = s2
            else:
                a = self.egreedy(q[0], eps)
                if S < 2:
                    continue
                s, step = 0, 1
                while True:
                    rew, s2 = rewards[s][a], nxt[s][a]
                    a2 = self.egreedy(q[s2], eps)
                    target = fma(gamma, q[s2][a2], rew)
                    q[s][a] = fma(sub(target, q[s][a]), alpha, q[s][a])
                    if s2 == S - 1 or step >= 10 * S:
                        break
                    step, s, a = step + 1, s2, a2
        return q


def greedy(values):
    best = 0
    for i in range(1, len(values)):
        if values[i] > values[best]:
            best = i
    return best


def prepare(states, actions, rewards, nxt):
    if states < 0 or actions < 0:
        raise Generic("a negative count")
    if states < 1 or actions < 1:
        return None
    if len(rewards) < states or len(nxt) < states:
        raise Generic("a table with fewer rows than states")
    S = states
    A = min([actions] + [len(rewards[s]) for s in range(S)] + [len(nxt[s]) for s in range(S)])
    if A < 1:
        return None
    for s in range(S):
        for a in range(A):
            if not (0 <= nxt[s][a] < S):
                return None
    return S, A


def sweeps(n, backup, theta):
    v = [0.0] * n
    for _ in range(10000):
        delta = 0.0
        for s in range(n):
            best = backup(v, s)
            ch = abs(sub(best, v[s]))
            if ch > delta:
                delta = ch
            v[s] = best
        if theta > delta:
            break
    return v


def value_iteration(states, actions, rewards, nxt, gamma, theta):
    proc = prepare(states, actions, rewards, nxt)
    if proc is None:
        return []
    S, A = proc

    def backup(v, s):
        best = fma(v[nxt[s][0]], gamma, rewards[s][0])
        for a in range(1, A):
            c = fma(v[nxt[s][a]], gamma, rewards[s][a])
            if c > best:
                best = c
        return best

    return sweeps(S, backup, theta)


def policy_evaluation(policy, states, rewards, nxt, gamma, theta):
    if states < 0:
        raise Generic("a negative count")
    n = min(states, len(policy), len(rewards), len(nxt))
    if n < 1:
        return []
    for s in range(n):
        a = policy[s]
        if a < 0 or a >= len(rewards[s]) or a >= len(nxt[s]) or not (0 <= nxt[s][a] < n):
            return []
    return sweeps(n, lambda v, s: fma(v[nxt[s][policy[s]]], gamma, rewards[s][policy[s]]), theta)


def discounted_return(rewards, gamma):
    g, w = 0.0, 1.0
    for r in rewards:
        g = fma(w, r, g)
        w = mul(gamma, w)
    return g


# ------------------------------------------------------ rag_retrieval, rerank

def need(cond):
    """Refuses the call unless cond holds."""
    if not cond:
        raise Generic()


def exact_rank(cols):
    """The rank of the columns (lists of floats) in exact rational arithmetic."""
    from fractions import Fraction
    rows = [[Fraction(c[i]) for c in cols] for i in range(len(cols[0]))] if cols else []
    rank, ncols = 0, len(cols)
    for j in range(ncols):
        pivot = next((i for i in range(rank, len(rows)) if rows[i][j] != 0), None)
        if pivot is None:
            continue
        rows[rank], rows[pivot] = rows[pivot], rows[rank]
        for i in range(len(rows)):
            if i != rank and rows[i][j] != 0:
                f = rows[i][j] / rows[rank][j]
                rows[i] = [a - f * b for a, b in zip(rows[i], rows[rank])]
        rank += 1
    return rank


FIT = object()  # an accepted ols_fit; its values are compared with statsmodels in ols_fit_test.cpp

OLS_FIELDS = ("params", "bse", "tvalues", "pvalues", "rsquared", "rsquared_adj", "fvalue", "f_pvalue", "scale",
              "residual_std_error", "ssr", "ess", "llf", "aic", "bic", "nobs", "df_model", "df_resid", "k_constant",
              "resid")


def ols_fit_line_holds(args_text, line):
    """Whether an "ok" line of ols_fit is sm.OLS(y, X).fit() (sm.add_constant(X) with add_intercept) to 1e-12
    relative in every field (residuals to 1e-12 of the largest), and its record's layout is the OlsFit one."""
    import json
    import numpy as np
    import statsmodels.api as sm
    x, y, *rest = json.loads(args_text)
    v = json.loads(line[3:])
    if v.get("__corvane_struct") != "OlsFit" or len(v["v"]) != len(OLS_FIELDS):
        return False
    got = dict(zip(OLS_FIELDS, v["v"]))
    X = np.array(x, dtype=float).reshape(len(y), -1)
    r = sm.OLS(np.array(y, dtype=float), sm.add_constant(X, has_constant="skip") if rest and rest[0] else X).fit()
    want = dict(params=r.params, bse=r.bse, tvalues=r.tvalues, pvalues=r.pvalues, rsquared=r.rsquared,
                rsquared_adj=r.rsquared_adj, fvalue=r.fvalue, f_pvalue=r.f_pvalue, scale=r.scale,
                residual_std_error=math.sqrt(r.scale), ssr=r.ssr, ess=r.ess, llf=r.llf, aic=r.aic, bic=r.bic,
                nobs=r.nobs, df_model=r.df_model, df_resid=r.df_resid, k_constant=r.k_constant, resid=r.resid)
    for name in OLS_FIELDS:
        a = np.atleast_1d(np.array([math.nan if t is None else t for t in np.atleast_1d(got[name])], dtype=float))
        b = np.atleast_1d(np.asarray(want[name], dtype=float))
        if a.shape != b.shape or not np.array_equal(np.isnan(a), np.isnan(b)):
            return False
        a, b = a[~np.isnan(b)], b[~np.isnan(b)]
        scale = np.max(np.abs(b)) if name == "resid" else np.abs(b)
        if np.any(np.abs(a - b) > 1e-12 * np.maximum(scale, 1e-300)):
            return False
    return True


def ols_fit(x, y, add_intercept):
    """The refusals of ols_fit, as sm.OLS(y, X).fit() would meet them (rank in exact arithmetic)."""
    n = len(x)
    need(n > 0)  # no rows
    cols = len(x[0])
    need(all(len(r) == cols for r in x))  # ragged rows
    need(len(y) == n)  # y of another length
    columns = [[r[j] for r in x] for j in range(cols)]
    if add_intercept and not any(c[0] != 0 and all(v == c[0] for v in c) for c in columns):
        columns = [[1.0] * n] + columns  # sm.add_constant(X), has_constant="skip"
    p = len(columns)
    need(p > 0 and n > p)  # no columns, no residual degrees of freedom
    for k in range(1, p + 1):
        need(exact_rank(columns[:k]) == k)  # column k - 1 in the span of those before it
    need(exact_rank(columns + [y]) > p)  # an exact fit
    return FIT


def bm25(tf, df, n, dl, avgdl, k1, b):
    need(df >= 0 and n > 0)
    if df <= 0:
        return 0.0
    idf = eln((n - df + 0.5) / (df + 0.5) + 1)
    ratio = dl / avgdl if avgdl > 0 else 1.0
    den = fma(k1, fma(b, ratio, 1 - b), tf)
    need(den > 0)
    return div(mul(k1 + 1, mul(tf, idf)), den)


def ratio(p, q, fallback=None):
    """p / q; a q of 0 answers the fallback where there is one, any other q not above 0 is refused."""
    need(p >= 0)  # a negative count
    if fallback is not None and q == 0:
        return fallback
    need(q > 0)
    return div(p, q)


def hits(labels, k):
    return sum(1 for x in labels[:k] if x > 0)


def map_at_k(labels, k):
    need(k >= 1)
    if not labels:
        return 0.0
    h, s = 0, 0.0
    for p, x in enumerate(labels[:k]):
        if x > 0:
            h += 1
            s += h / (p + 1)
    return s / h if h else 0.0


def dcg(g, k):
    s = 0.0
    for p, x in enumerate(g[:k]):
        s += div(rmax(x, 0.0), eln(p + 2.0))
    return s


def ndcg(g, ideal, k):
    need(k >= 1)
    if not g or not ideal:
        return 0.0
    a, b = dcg(g, k), dcg(ideal, k)
    return div(a, b) if b > 0 else 0.0


def mean(v):
    s = 0.0
    for x in v:
        s += x
    return s / len(v)


def first_hit(labels, k):
    for p, x in enumerate(labels[:k]):
        if x > 0:
            return 1.0 / (p + 1)
    return 0.0


# ------------------------------------------------------------------ the table

F, I, LF, LI, MF, MI, RR, RT = "f", "i", "lf", "li", "mf", "mi", "RegressionResult", "RegressionTree"
B, OLS = "b", "OlsFit"
LEARNER = [None]


def fn(params, result, f, defaults=()):
    return (params, result, f, defaults)


TABLE = {
    "regression": {
        "r_squared": fn([LF, LF], F, r_squared),
        "mse": fn([LF, LF], F, mse),
        "rmse": fn([LF, LF], F, rmse),
        "predict": fn([MF, LF, F], LF, predict),
        "ols_simple": fn([LF, LF], RR, ols_simple),
        "ols_multiple": fn([MF, LF], RR, lambda r, t: normal_fit(r, t, None)),
        "ridge_regression": fn([MF, LF, F], RR, normal_fit, (1.0,)),
        "polynomial_features": fn([LF, I], MF, polynomial_features),
        "ols_fit": fn([MF, LF, B], OLS, ols_fit, (False,)),
    },
    "regression_tree": {
        "mse_reduction": fn([LF, LI, LI], F, mse_reduction),
        "best_split": fn([MF, LF, LI], LF, best_split),
        "build_tree": fn([MF, LF, I, I], RT, build_tree, (5, 2)),
        "predict_single": fn([RT, LF], F, predict_single),
        "predict_batch": fn([RT, MF], LF, predict_batch),
        "tree_depth": fn([RT], I, tree_depth),
        "tree_n_leaves": fn([RT], I, tree_n_leaves),
        "tree_mse": fn([RT, MF, LF], F, tree_mse),
    },
    "recommender": {
        "cosine_sim_users": fn([MF, I, I], F, cosine_sim_users),
        "predict_rating": fn([MF, I, I, I], F, predict_rating),
        "popularity_ranking": fn([MF], LI, popularity_ranking),
        "mean_rating_per_item": fn([MF], LF, mean_rating_per_item),
        "mean_rating_per_user": fn([MF], LF, mean_rating_per_user),
        "top_n_items": fn([LF, I], LI, top_n_items),
        "item_overlap": fn([MF, I, I], I, item_overlap),
        "cold_start_recommend": fn([MF, I], LI, cold_start_recommend),
        "rmse_ratings": fn([LF, LF], F, rmse_ratings),
    },
    "reinforcement": {
        "epsilon_greedy_action": fn([LF, F], I, lambda v, e: LEARNER[0].egreedy(v, e)),
        "q_learning": fn([I, I, MF, MI, F, F, F, I], MF, lambda *a: LEARNER[0].td(False, *a)),
        "sarsa": fn([I, I, MF, MI, F, F, F, I], MF, lambda *a: LEARNER[0].td(True, *a)),
        "value_iteration": fn([I, I, MF, MI, F, F], LF, value_iteration),
        "policy_from_q": fn([MF], LI, lambda q: [greedy(r) for r in q]),
        "policy_evaluation": fn([LI, I, MF, MI, F, F], LF, policy_evaluation),
        "td_error": fn([F, F, F, F], F, lambda r, g, v2, v: sub(fma(g, v2, r), v)),
        "discounted_return": fn([LF, F], F, discounted_return),
    },
    "rag_retrieval": {
        "rrf_score": fn([F] * 3, F, lambda a, b, k: div(1.0, a + k) + div(1.0, b + k)),
        "hybrid_search_score": fn([F] * 3, F, lambda s1, s2, al: fma(al, s1, (1 - al) * s2)),
        "bm25_term_score": fn([F] * 7, F, bm25),
        "cross_encoder_logit": fn([F] * 3, F, fma),
        "chunk_overlap_ratio": fn([F] * 2, F, lambda a, o: need(a > 0) or div(o, a)),
        "context_relevance_score": fn([F] * 2, F, lambda p, q: ratio(p, q)),
        "answer_faithfulness_score": fn([F] * 2, F, lambda p, q: ratio(p, q, 1.0)),
        "citation_coverage": fn([F] * 2, F, lambda p, q: ratio(p, q)),
        "retrieval_precision": fn([F] * 2, F, lambda p, q: ratio(p, q, 0.0)),
        "mmr_diversity_score": fn([F] * 3, F, lambda rel, sim, la: need(0 <= la <= 1) or
                                  fma(la, rel, -((1 - la) * sim))),
    },
    "rerank_eval": {
        "precision_at_k": fn([LI, I], F,
                             lambda L, k: need(k >= 1) or (0.0 if not L else hits(L, k) / float(min(k, len(L))))),
        "recall_at_k": fn([LI, I, I], F,
                          lambda L, R, k: need(k >= 1) or (0.0 if not L or R <= 0 else hits(L, k) / float(R))),
        "hit_rate_at_k": fn([LI, I], F,
                            lambda L, k: need(k >= 1) or (0.0 if not L else (1.0 if hits(L, k) else 0.0))),
        "mrr_at_k": fn([LI, I], F, lambda L, k: need(k >= 1) or (0.0 if not L else first_hit(L, k))),
        "map_at_k": fn([LI, I], F, map_at_k),
        "ndcg_at_k": fn([LF, LF, I], F, ndcg),
        "pairwise_margin_accuracy": fn([LF, LF, F], F, lambda a, b, m: need(min(len(a), len(b))) or
                                       sum(1 for x, y in zip(a, b) if x >= m + y) / float(min(len(a), len(b)))),
        "score_separation": fn([LF, LF], F, lambda a, b: need(a and b) or sub(mean(a), mean(b))),
        "latency_weighted_quality": fn([F] * 3, F, lambda q, t, s: need(s > 0) or
                                       div(rmax(q, 0.0), rmax(t, 0.0) / s + 1)),
    },
}


def decode(kind, token):
    """An argument read strictly, as the worker reads it (checks.decode_typed)."""
    try:
        if kind == MI:
            return decode_rows("N", token)
        if kind == RT:
            return tuple(decode_record(RT, "NLNNLI", token))
        return decode_typed({B: "B", F: "F", I: "I", LF: "L", LI: "N", MF: "M"}[kind], token)
    except Refused:
        raise Generic("argument refused")


def flist(v):
    if not all(finite(x) for x in v):
        raise Generic("non-finite list element")
    return "[" + ",".join(ftext(x) for x in v) + "]"


def encode(kind, v):
    if kind == I:
        return str(v)
    if kind == LF:
        return flist(v)
    if kind == LI:
        return "[" + ",".join(str(x) for x in v) + "]"
    if kind == MF:
        return "[" + ",".join(flist(r) for r in v) + "]"
    if kind == RR:
        coef, icpt, r2, res = v
        if not finite(icpt) or not finite(r2):
            raise Generic("non-finite field")
        return '{"__corvane_struct":"RegressionResult","v":[%s,%s,%s,%s]}' % (flist(coef), ftext(icpt), ftext(r2),
                                                                           flist(res))
    if kind == OLS:
        return "<a fit: compared in ols_fit_test.cpp>"
    if kind == RT:
        f, t, left, right, vals, n = v
        ints = lambda xs: "[" + ",".join(str(x) for x in xs) + "]"  # noqa: E731
        return '{"__corvane_struct":"RegressionTree","v":[%s,%s,%s,%s,%s,%d]}' % (
            ints(f), flist(t), ints(left), ints(right), flist(vals), n)
    raise AssertionError(kind)


def arity_text(params, defaults):
    lo = len(params) - len(defaults)
    return " or ".join(str(k) for k in range(lo, len(params) + 1))


def answer(module, function, args_text):
    """('ok', text) | ('nonfinite',) | ('generic',) | ('unknown',) | ('arity', n, text)."""
    entry_ = TABLE[module].get(function)
    if entry_ is None:
        return ("unknown",)
    params, result, f, defaults = entry_
    args = split_array(args_text)
    if not (len(params) - len(defaults) <= len(args) <= len(params)):
        return ("arity", len(args), arity_text(params, defaults))
    try:
        values = [decode(k, a) for k, a in zip(params, args)]
        values += list(defaults[len(args) - (len(params) - len(defaults)):])
        out = f(*values)
        if result == F:
            return ("ok", ftext(out)) if finite(out) else ("nonfinite",)
        return ("ok", encode(result, out))
    except Generic:
        return ("generic",)


def expectation_text(ans):
    if ans[0] == "arity":
        return "arity %d %s" % (ans[1], ans[2])
    return " ".join(ans)


def main():
    fill = sys.argv[2] if len(sys.argv) > 2 and sys.argv[1] == "--fill" else None
    checker = Checker()
    for module in MODULES:
        rel = os.path.join("library", "s019", module + ".cases")
        path = os.path.join(TESTS_DIR, rel)
        if fill and os.path.abspath(fill) != os.path.abspath(path):
            continue
        fills = {}
        for suite, cases in read_cases(path, module):
            LEARNER[0] = Learner()
            for no, mod, name, args, line in cases:
                if line.startswith("raw") or line.startswith("mutated") or line.startswith("error"):
                    continue
                ans = answer(mod, name, args)
                if name == "ols_fit" and line.startswith("ok ") and ans[0] == "ok":
                    checker.true("%s:%d %s %s" % (rel, no, name, args[:60]), ols_fit_line_holds(args, line),
                                 "statsmodels' fit to 1e-12", line)
                    continue
                if line == "?":
                    fills[no] = expectation_text(ans)
                    continue
                checker.true("%s:%d %s %s" % (rel, no, name, args[:60]), expectation_text(ans) == line,
                             expectation_text(ans), line)
        if fill:
            with open(path, encoding="utf-8") as f:
                lines = f.read().split("\n")
            out, i = [], 0
            while i < len(lines):
                out.append(lines[i])
                if (i + 1) in fills and i + 1 < len(lines) and lines[i + 1] == "?":
                    out.append(fills[i + 1])
                    i += 2
                    continue
                i += 1
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(out))
            print("filled %d lines in %s" % (len(fills), rel))
            return
    checker.finish()


if __name__ == "__main__":
    main()
