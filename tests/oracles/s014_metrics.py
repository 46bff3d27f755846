#!/usr/bin/python3
"""Modules ml.metrics, ml_metrics_extended, ml.preprocessing, model_selection
and ml.random_forest of worker_s014, modelled from their documented steps:
fused multiply-adds exact through fractions, the runtime's e^x and ln from
simcore, the stable insertion sort written out, the seeded xorshift64 split
stream, and the forest's draws on simcore's Philox-4x32-10 stream (a fresh
worker starts at key 0, counter 0; a uniform takes two words; an index draw
below n is trunc(u * n), at most n - 1, and 0 for n <= 0).

Run with no arguments: it replays tests/library/s014/<module>.cases suite by
suite, each suite on a fresh stream as the case driver starts a fresh
worker, and checks every ok, nonfinite, generic, arity and unknown line.
Then it checks rows where the algorithms coincide against scikit-learn:
confusion_matrix, precision_recall_fscore_support (label 1),
mean_squared_error, mean_absolute_error, r2_score (non-constant truth),
fbeta_score, matthews_corrcoef, cohen_kappa_score, brier_score_loss,
KFold(shuffle=False), MinMaxScaler, OneHotEncoder and
PolynomialFeatures(include_bias=False). With --fill <file>, it writes the
model's expectation after each call whose expectation line is a lone "?".

Arguments are read strictly, as the worker reads them (checks.decode_typed):
a refused one draws nothing. Refusals are this implementation's limits: a
result must fit a 64 MiB reply (2 bytes an Int, 3 a Float64 in a matrix, 4
in the other lists), one allocation at most 1 GiB, and a forest call at most
2^32 steps, counted as random_forest.cpp documents before its first draw.
"""
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import (TESTS_DIR, Checker, TooLarge, answers, read_cases, split_tokens, too_large,  # noqa: E402
                    typed_reader)
from simcore import RandomState, eexp, eln, fma, split_array  # noqa: E402

REPLY = 64 * 1024 * 1024
ALLOC = 1 << 30
BUDGET = 1 << 32  # the call's work budget, in steps of about a nanosecond
MASK64 = (1 << 64) - 1
LN2 = 0.6931471805599453


class Generic(Exception):
    pass


class Refused(Exception):
    """invalid_arguments with the message."""


def count_checked(function, name, v):
    if v < 0:
        raise Refused("%s: %s = %d must not be negative" % (function, name, v))


# ---------------------------------------------------------------- decoding
# Arguments are read strictly, as the worker reads them (checks.decode_typed).

d_float, d_int, d_bool = (typed_reader(k, Generic) for k in "FIB")
d_floats, d_ints, d_matrix = (typed_reader(k, Generic) for k in "LNM")

DECODE = {"f": d_float, "i": d_int, "b": d_bool, "F": d_floats, "I": d_ints, "M": d_matrix}


# ---------------------------------------------------------------- encoding

def e_float(x):
    if not math.isfinite(x):
        raise Generic()
    return repr(float(x))


def e_floats(v):
    return "[" + ",".join(e_float(x) for x in v) + "]"


def e_ints(v):
    return "[" + ",".join(str(x) for x in v) + "]"


def e_matrix(rows):
    return "[" + ",".join(e_floats(r) for r in rows) + "]"


def e_int_matrix(rows):
    return "[" + ",".join(e_ints(r) for r in rows) + "]"


def record(tag, fields):
    return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(fields))


def check_result(count, each):
    # refused before the work, naming the reply those bytes would make
    if count * each > REPLY:
        raise TooLarge(count * each + 11)


def least_list(count, each):
    """The least text of a list of count values of at least each bytes."""
    return 2 if count == 0 else count * (each + 1) + 1


def check_least(text):
    # a result of at least text bytes after {"result":, refused when with
    # the closing brace it passes the frame
    reply = text + 10
    if reply + 1 > REPLY:
        raise TooLarge(reply + 1)


def check_alloc(count, size):
    if count * size > ALLOC:
        raise Generic()


# ---------------------------------------------------------------- ml.metrics

def label_of(v):
    r = math.floor(v + 0.5) if math.isfinite(v) else v
    return max(min(r, 2.0 ** 63 - 1024), -2.0 ** 63)


def scored(p, t):
    """The common prefix of a score's lists; an empty list is refused."""
    if not p or not t:
        raise Generic()
    return min(len(p), len(t))


def accuracy(p, t):
    n = scored(p, t)
    return sum(1 for i in range(n) if label_of(p[i]) == label_of(t[i])) / n


def mse(p, t):
    n = scored(p, t)
    s = 0.0
    for i in range(n):
        d = p[i] - t[i]
        s = fma(d, d, s)
    return s / n


def rmse(p, t):
    v = mse(p, t)
    return math.sqrt(v) if v >= 0 else math.nan


def mae(p, t):
    n = scored(p, t)
    s = 0.0
    for i in range(n):
        s = s + abs(p[i] - t[i])
    return s / n


def r2_score(p, t):
    n = scored(p, t)
    total = 0.0
    for i in range(n):
        total = total + t[i]
    mean = total / n
    ss_res = ss_tot = 0.0
    for i in range(n):
        ss_res = fma(t[i] - p[i], t[i] - p[i], ss_res)
        ss_tot = fma(t[i] - mean, t[i] - mean, ss_tot)
    if ss_tot == 0.0:
        return 0.0
    return 1 - ss_res / ss_tot


def confusion(p, t, k):
    if k < 0:
        raise Generic()
    if k < 1:
        return []
    check_alloc(k * k, 8)
    check_least(least_list(k, least_list(k, 1)))
    m = [[0] * k for _ in range(k)]
    for i in range(min(len(p), len(t))):
        if 0 <= t[i] < k and 0 <= p[i] < k:
            m[t[i]][p[i]] += 1
    return m


def prf1(p, t):
    tp = fp = fn = 0
    for i in range(min(len(p), len(t))):
        if p[i] == 1 and t[i] == 1:
            tp += 1
        elif p[i] == 1 and t[i] == 0:
            fp += 1
        elif p[i] == 0 and t[i] == 1:
            fn += 1
    pr = tp / (tp + fp) if tp + fp > 0 else 0.0
    rc = tp / (tp + fn) if tp + fn > 0 else 0.0
    f1 = ((pr + pr) * rc) / (pr + rc) if pr + rc > 0 else 0.0
    return [pr, rc, f1]


# ---------------------------------------------------------------- ml_metrics_extended

def ndcg_discount(rank):
    if rank <= 0:
        raise Generic()
    den = eln(rank + 1) / LN2
    return 1 / den if den != 0 else math.inf


def f_beta(p, r, beta):
    b2 = beta * beta
    den = fma(p, b2, r)
    if den <= 0:
        return 0.0
    return (r * (p * (b2 + 1))) / den


def mcc(tp, tn, fp, fn):
    den = (tn + fn) * ((tn + fp) * ((tp + fp) * (tp + fn)))
    if den <= 0:
        return 0.0
    return fma(tp, tn, -(fp * fn)) / math.sqrt(den)


def kappa(o, e):
    q = 1 - e
    if q <= 0:
        raise Generic()  # no agreement beyond chance to measure
    return (o - e) / q


def brier(p, outcome):
    if not 0 <= p <= 1:
        raise Generic()  # no probability
    return mul(p - outcome, p - outcome)


def ece(acc, conf, count, total):
    if count < 0 or total <= 0:
        raise Generic()
    return (abs(conf - acc) * count) / total


def mul(a, b):
    try:
        return a * b
    except OverflowError:
        return math.inf


# ---------------------------------------------------------------- ml.preprocessing

def insertion_sorted(values):
    s = list(values)
    for i in range(1, len(s)):
        key, j = s[i], i
        while j > 0 and s[j - 1] > key:
            s[j] = s[j - 1]
            j -= 1
        s[j] = key
    return s


def quantile(values, q):
    n = len(values)
    if n == 0:
        return 0.0
    if n == 1:
        return values[0]
    pos = min(q, 1.0) * (n - 1)
    k = math.trunc(pos)
    s = insertion_sorted(values)
    if k >= n - 1:
        return s[n - 1]
    if k < 0:
        return s[0]
    f = pos - k
    return fma(s[k + 1], f, (1 - f) * s[k])


def minmax(v):
    if not v:
        return []
    lo = hi = v[0]
    for x in v[1:]:
        if x > hi:
            hi = x
        if x < lo:
            lo = x
    rng = hi - lo
    if rng == 0.0:
        return [0.0] * len(v)
    return [(x - lo) / rng for x in v]


def zscore(v):
    n = len(v)
    if n == 0:
        return []
    if n == 1:
        return [0.0]
    total = 0.0
    for x in v:
        total = total + x
    mean = total / n
    ss = 0.0
    for x in v:
        ss = fma(x - mean, x - mean, ss)
    var = ss / (n - 1)
    if var == 0.0:
        return [0.0] * n
    sd = math.sqrt(var) if var >= 0 else math.nan
    return [(x - mean) / sd for x in v]


def robust(v):
    n = len(v)
    if n == 0:
        return []
    s = insertion_sorted(v)
    median = s[n // 2] if n % 2 == 1 else (s[n // 2 - 1] + s[n // 2]) * 0.5
    q75 = quantile(v, 0.75)
    q25 = quantile(v, 0.25)
    iqr = q75 - q25
    if iqr == 0.0:
        return [0.0] * n
    return [(x - median) / iqr for x in v]


def one_hot(labels, k):
    if k < 0:
        raise Generic()  # a negative class count
    w = k
    check_alloc(len(labels) * w, 8)
    check_least(least_list(len(labels), least_list(w, 3)))
    return [[1.0 if j == lab else 0.0 for j in range(w)] for lab in labels]


def powers(values, degree):
    d = max(degree, 0)
    check_alloc(len(values) * d, 8)
    check_least(least_list(len(values), least_list(d, 3)))  # a row of d values "0.0" per value
    out = []
    for x in values:
        row, p = [], 1.0
        for _ in range(d):
            p = mul(x, p)
            row.append(p)
        out.append(row)
    return out


def train_test_split(x, y, test_size):
    if not 0 <= test_size <= 1:
        raise Generic()  # no share of the positions
    if len(x) != len(y):
        return [[], [], [], []]
    n = len(x)
    wanted = test_size * n
    n_test = n if wanted >= n else (math.trunc(wanted) if wanted > 0 else 0)
    cut = n - n_test
    return [x[:cut], x[cut:], y[:cut], y[cut:]]


# ---------------------------------------------------------------- model_selection

def xs_step(s):
    s ^= (s << 13) & MASK64
    s ^= s >> 7
    s ^= (s << 17) & MASK64
    return s


def xs_seeded(seed):
    s = (abs(seed) & MASK64) ^ 0x9E3779B97F4A7C15
    for _ in range(3):
        s = xs_step(s)
    return s


def shuffle(lst, state):
    for i in range(len(lst) - 1, 0, -1):
        state = xs_step(state)
        j = state % (i + 1)
        lst[i], lst[j] = lst[j], lst[i]
    return state


def check_splits(records, indices):
    check_alloc(indices, 8)
    check_result(records * 40, 1)
    check_result(indices, 2)


def check_fold_splits(k, n):
    """k SplitIndices records, each listing 0 .. n-1 once in a train and a
    test list, both non-empty: the digits, n - 2 commas and 4 brackets."""
    check_alloc(k * n, 8)
    digits = sum(len(str(p)) for p in range(min(n, 10 ** 6)))
    if n > 10 ** 6:  # the rest by digit length
        lo = 10 ** 6
        while lo < n:
            hi = min(lo * 10, n)
            digits += (hi - lo) * len(str(lo))
            lo *= 10
    split = 30 + 1 + len("SplitIndices") + digits + n + 2
    check_least(k * split + k + 1)


def by_fold(fold, k):
    return [([p for p in range(len(fold)) if fold[p] != f], [p for p in range(len(fold)) if fold[p] == f])
            for f in range(k)]


def kfold(n, k, seed, shuf):
    if k > n or n < 1 or k < 2:
        return []
    check_fold_splits(k, n)
    order = list(range(n))
    if shuf:
        shuffle(order, xs_seeded(seed))
    base, rem = divmod(n, k)
    fold, at = [0] * n, 0
    for f in range(k):
        for _ in range(base + (1 if f < rem else 0)):
            fold[order[at]] = f
            at += 1
    return by_fold(fold, k)


def stratified(labels, k, seed):
    n = len(labels)
    if n < k or n < 1 or k < 2:
        return []
    check_fold_splits(k, n)
    state = xs_seeded(seed)
    classes = []
    for lab in labels:
        if lab not in classes:
            classes.append(lab)
    fold, c = [0] * n, 0
    for cls in classes:
        members = [p for p in range(n) if labels[p] == cls]
        state = shuffle(members, state)
        for p in members:
            fold[p] = c
            c = (c + 1) % k
    return by_fold(fold, k)


def walk_forward(n, k, w, expanding):
    if n < 1 or k < 1 or w < 1 or n - w < k:
        return []
    check_splits(k, k * (n if expanding else w) + (n - w))
    base, rem = divmod(n - w, k)
    out, start = [], w
    for f in range(k):
        size = base + (1 if f < rem else 0)
        train = list(range(0, start)) if expanding else list(range(start - w, start))
        out.append((train, list(range(start, start + size))))
        start += size
    return out


def purged(n, k, w, purge, embargo):
    p, e = max(purge, 0), max(embargo, 0)
    if n < 1 or k < 1 or w < 1:
        return []
    m = n - w - p
    if m < k:
        return []
    check_splits(k, k * n + n)
    base, rem = divmod(m, k)
    marks, out, start = [False] * n, [], w + p
    for f in range(k):
        size = base + (1 if f < rem else 0)
        train = [i for i in range(0, start - p) if not marks[i]]
        out.append((train, list(range(start, start + size))))
        start += size
        for i in range(start, min(start + e, n)):
            marks[i] = True
    return out


def temporal(n, test_size):
    if n <= 0:
        return ([], [])
    check_splits(1, n)
    if test_size >= 1.0:
        nt = n
    elif test_size <= 0.0:
        nt = 0
    else:
        nt = min(max(math.trunc(fma(test_size, float(n), 0.5)), 0), n)
    return (list(range(0, n - nt)), list(range(n - nt, n)))


def e_splits(splits):
    return "[" + ",".join(record("SplitIndices", [e_ints(a), e_ints(b)]) for a, b in splits) + "]"


# ---------------------------------------------------------------- ml.random_forest

MAX_DRAWS = 1000000
MAX_TREES = 10000


def index_below(rng, n):
    u = rng.uniform()
    if n <= 0:
        return 0
    k = math.trunc(u * float(n))
    return n - 1 if k >= n else k


def rf_mean(v):
    if not v:
        return 0.0
    s = 0.0
    for x in v:
        s = s + x
    return s / len(v)


def rf_sse(v):
    if not v:
        return 0.0
    m = rf_mean(v)
    s = 0.0
    for x in v:
        s = fma(x - m, x - m, s)
    return s


def rf_variance(v):
    return rf_sse(v) / len(v) if len(v) >= 2 else 0.0


def bootstrap(rng, n, draws):
    if draws < 1:
        return []
    return [index_below(rng, n) for _ in range(min(draws, MAX_DRAWS))]


def bootstrap_wire(rng, n, draws):
    if draws > MAX_DRAWS:
        raise Generic()  # refused before any draw
    return bootstrap(rng, n, draws)


def subsample_wire(rng, n_features, max_features):
    if n_features > MAX_DRAWS:
        raise Generic()  # refused before any draw
    return subsample(rng, n_features, max_features)


def subsample(rng, n_features, max_features):
    m = min(n_features, MAX_DRAWS)
    pool = list(range(m)) if m > 0 else []
    k = min(max_features, m)
    if k < 1:
        return []
    for i in range(k):
        u = rng.uniform()
        j = i + math.trunc(u * float(m - i))
        if j >= m:
            j = m - 1
        pool[i], pool[j] = pool[j], pool[i]
    return pool[:k]


def stump(x_train, y_train, x, feats):
    n = len(x_train)
    if n == 0 or len(y_train) < n:
        return 0.0
    d = len(x_train[0])
    if len(x) < d or any(len(r) < d for r in x_train):
        return 0.0
    if any(not math.isfinite(v) for v in y_train[:n]) or any(f < 0 or f >= d for f in feats):
        return 0.0
    parent = rf_sse(y_train)
    best_gain, best_f, best_t = -1.0, 0, 0.0
    for f in feats:
        col = [x_train[r][f] for r in range(n)]
        lo = hi = col[0]
        for v in col[1:]:
            if v < lo:
                lo = v
            if v > hi:
                hi = v
        rng = hi - lo
        if rng < 1e-12:
            continue
        for q in range(1, 6):
            t = fma(rng, q / 6.0, lo)
            left = [y_train[r] for r in range(n) if col[r] <= t]
            right = [y_train[r] for r in range(n) if not col[r] <= t]
            if not left or not right:
                continue
            gain = (parent - rf_sse(left)) - rf_sse(right)
            if gain > best_gain:
                best_gain, best_f, best_t = gain, f, t
    if best_gain < 0:
        return rf_mean(y_train)
    left = [y_train[r] for r in range(n) if x_train[r][best_f] <= best_t]
    right = [y_train[r] for r in range(n) if not x_train[r][best_f] <= best_t]
    return rf_mean(left) if x[best_f] <= best_t else rf_mean(right)


def visit_steps(rows, d):
    """A row visit: 16 steps while the rows (8 d bytes each and 40 of
    pointers) fit in 4 MiB, 24 in 8 MiB, 40 in 64 MiB, 48 beyond."""
    size = rows * (8 * d + 40)
    return 16 if size <= 1 << 22 else 24 if size <= 1 << 23 else 40 if size <= 1 << 26 else 48


def stump_work(n, k, visit):
    """A range pass and five two-pass splits per feature and four passes
    besides, each a visit of every row."""
    return n * (k * 12 + 4) * visit


def tree_work(n, d, max_features):
    """The bootstrap draws, the feature pool and its subset, 16 steps each,
    and the stump."""
    drawn = min(n, MAX_DRAWS)
    m = min(d, MAX_DRAWS)
    k = max(min(max_features, m), 0)
    return drawn * 16 + (m + k) * 16 + stump_work(drawn, k, visit_steps(n, d))


def spend(steps):
    if steps > BUDGET:
        raise Generic()


def stump_checked(x_train, y_train, x, feats):
    n = len(x_train)
    spend(stump_work(n, len(feats), visit_steps(n, len(x_train[0]) if n else 0)))
    return stump(x_train, y_train, x, feats)


def forest(rng, x_train, y_train, x, n_trees, max_features):
    n = len(x_train)
    if n == 0 or len(y_train) < n or n_trees < 1:
        return 0.0
    t_count = min(n_trees, MAX_TREES)
    total = 0.0
    for _ in range(t_count):
        idx = bootstrap(rng, n, n)
        rows = [list(x_train[i]) for i in idx]
        ys = [y_train[i] for i in idx]
        feats = subsample(rng, len(x_train[0]), max_features)
        total = total + stump(rows, ys, x, feats)
    return total / t_count


def trees_checked(n_trees):
    if n_trees < 1:
        raise Generic()  # no tree, no forest: refused before any draw


def forest_checked(rng, x_train, y_train, x, n_trees, max_features):
    trees_checked(n_trees)
    n = len(x_train)
    if n and len(y_train) >= n and n_trees >= 1:
        spend(min(n_trees, MAX_TREES) * tree_work(n, len(x_train[0]), max_features))
    return forest(rng, x_train, y_train, x, n_trees, max_features)


def batch(rng, x_train, y_train, queries, n_trees, max_features, checked=True):
    if checked and queries:
        trees_checked(n_trees)
    n = len(x_train)
    if checked and queries and n and len(y_train) >= n and n_trees >= 1:
        spend(len(queries) * min(n_trees, MAX_TREES) * tree_work(n, len(x_train[0]), max_features))
    return [forest(rng, x_train, y_train, q, n_trees, max_features) for q in queries]


def oob(rng, x_train, y_train, n_trees, max_features):
    trees_checked(n_trees)
    n = len(x_train)
    if n == 0 or len(y_train) < n:
        return 0.0
    t_count = min(max(n_trees, 0), MAX_TREES)
    spend(t_count * (tree_work(n, len(x_train[0]), max_features) + n))
    sums, counts = [0.0] * n, [0] * n
    for _ in range(t_count):
        idx = bootstrap(rng, n, n)
        bag = set(idx)
        rows = [list(x_train[i]) for i in idx]
        ys = [y_train[i] for i in idx]
        feats = subsample(rng, len(x_train[0]), max_features)
        for pos in range(n):
            if pos in bag:
                continue
            sums[pos] = sums[pos] + stump(rows, ys, x_train[pos], feats)
            counts[pos] += 1
    mean_y = rf_mean(y_train)
    ss_res = ss_tot = 0.0
    seen = False
    for pos in range(n):
        if counts[pos] == 0:
            continue
        seen = True
        pred = sums[pos] / counts[pos]
        y = y_train[pos]
        ss_res = fma(y - pred, y - pred, ss_res)
        ss_tot = fma(y - mean_y, y - mean_y, ss_tot)
    if not seen or ss_tot < 1e-15:
        return 0.0
    return 1 - ss_res / ss_tot


def importance(rng, x_train, y_train, n_trees, max_features):
    trees_checked(n_trees)
    n = len(x_train)
    if n == 0 or len(y_train) < n:
        return []
    d = len(x_train[0])
    if any(len(r) < d for r in x_train):
        return []
    if n_trees >= 1:
        spend((d + 1) * n * min(n_trees, MAX_TREES) * tree_work(n, d, max_features))

    def gap(pred):
        s = 0.0
        for i in range(n):
            s = fma(y_train[i] - pred[i], y_train[i] - pred[i], s)
        return s / n

    base_mse = gap(batch(rng, x_train, y_train, x_train, n_trees, max_features, False))
    if d < 1:
        return []
    out = []
    for j in range(d):
        mat = [[x_train[(i + 1) % n][j] if c == j else x_train[i][c] for c in range(d)] for i in range(n)]
        out.append(gap(batch(rng, x_train, y_train, mat, n_trees, max_features, False)) - base_mse)
    return out


def bagging_variance(preds):
    if not preds or not preds[0]:
        return []
    return [rf_variance([row[c] for row in preds if len(row) > c]) for c in range(len(preds[0]))]


# ---------------------------------------------------------------- tables

def fl(v):
    return "ok " + e_float(v)


MODULES = {
    "ml.metrics": {
        "accuracy": ("FF", accuracy, "f"),
        "mse": ("FF", mse, "f"),
        "rmse": ("FF", rmse, "f"),
        "mae": ("FF", mae, "f"),
        "r2_score": ("FF", r2_score, "f"),
        "confusion_matrix": ("IIi", confusion, "IM"),
        "precision_recall_f1": ("II", prf1, lambda v: record("PRF1Result", [e_float(x) for x in v])),
    },
    "ml_metrics_extended": {
        "auc_trapezoid": ("ffff", lambda x0, x1, y0, y1: mul(mul(x1 - x0, y1 + y0), 0.5), "f"),
        "average_precision_term": ("ff", lambda p, r: mul(r, p), "f"),
        "ndcg_gain": ("f", lambda r: eexp(r * LN2) - 1, "f"),
        "ndcg_discount": ("f", ndcg_discount, "f"),
        "map_term": ("ff", lambda p, r: mul(r, p), "f"),
        "f_beta_score": ("fff", f_beta, "f"),
        "matthews_corr_coeff": ("ffff", mcc, "f"),
        "cohen_kappa": ("ff", kappa, "f"),
        "brier_score_term": ("ff", lambda p, o: brier(p, o), "f"),
        "calibration_ece_term": ("ffff", ece, "f"),
    },
    "ml.preprocessing": {
        "normalize_minmax": ("F", minmax, "F"),
        "normalize_zscore": ("F", zscore, "F"),
        "one_hot_encode": ("Ii", one_hot, "M"),
        "polynomial_features": ("Fi", powers, "M"),
        "train_test_split": ("FFf", train_test_split, lambda v: record("SplitResult", [e_floats(x) for x in v])),
        "normalize_robust": ("F", robust, "F"),
    },
    "model_selection": {
        "walk_forward_splits": ("iiib", walk_forward, e_splits),
        "purged_walk_forward_splits": ("iiiii", purged, e_splits),
        "stratified_kfold_splits": ("Iii", stratified, e_splits),
        "kfold_splits": ("iiib", kfold, e_splits),
        "train_test_split_temporal": ("if", temporal, lambda v: record("SplitIndices", [e_ints(v[0]), e_ints(v[1])])),
    },
    "ml.random_forest": {
        "bootstrap_indices": ("ii", bootstrap_wire, "I"),
        "feature_subsample": ("ii", subsample_wire, "I"),
        "tree_predict_simple": ("MFFI", lambda r, *a: stump_checked(*a), "f"),
        "random_forest_predict": ("MFFii", forest_checked, "f"),
        "random_forest_predict_batch": ("MFMii", batch, "F"),
        "oob_score": ("MFii", oob, "f"),
        "feature_importance_rf": ("MFii", importance, "F"),
        "bagging_variance": ("M", lambda r, m: bagging_variance(m), "F"),
    },
}
DRAWS = {"ml.random_forest"}


def rf_training(function, x_train, y_train):
    fn = "ml.random_forest." + function
    if not x_train:
        raise Refused(fn + ": x_train has no rows")
    if len(y_train) < len(x_train):
        raise Refused("%s: y_train has %d values, fewer than the %d rows of x_train" % (fn, len(y_train), len(x_train)))


def rf_query(function, name, x, x_train):
    if len(x) < len(x_train[0]):
        raise Refused("ml.random_forest.%s: %s has %d values, fewer than the %d features of x_train's row 0" %
                      (function, name, len(x), len(x_train[0])))


def rf_refusals(function, f):
    """f with the refusals of ml.random_forest's wire functions ahead of it."""
    fn = "ml.random_forest." + function

    def checked(rng, *a):
        if function == "bootstrap_indices":
            count_checked(fn, "n_samples", a[0])
            count_checked(fn, "n_draws", a[1])
        elif function == "feature_subsample":
            count_checked(fn, "n_features", a[0])
            count_checked(fn, "max_features", a[1])
        elif function == "tree_predict_simple":
            rf_training(function, a[0], a[1])
            rf_query(function, "x", a[2], a[0])
        elif function == "random_forest_predict_batch" and not a[2]:
            pass
        elif function in ("random_forest_predict", "random_forest_predict_batch", "oob_score",
                          "feature_importance_rf"):
            trees_checked(a[-2])
            count_checked(fn, "max_features", a[-1])
            if function != "feature_importance_rf":
                rf_training(function, a[0], a[1])
            if function == "random_forest_predict":
                rf_query(function, "x", a[2], a[0])
            if function == "random_forest_predict_batch":
                for q in a[2]:
                    rf_query(function, "a row of x_query", q, a[0])
        return f(rng, *a)
    return checked


def ms_refusals(function, names, f):
    """f with model_selection's refusal of a negative count among names (argument positions)."""
    def checked(*a):
        for pos, name in names:
            count_checked("model_selection." + function, name, a[pos])
        return f(*a)
    return checked


for _name, _counts in (("walk_forward_splits", [(0, "n_samples"), (1, "n_splits"), (2, "train_size")]),
                       ("purged_walk_forward_splits", [(0, "n_samples"), (1, "n_splits"), (2, "train_size")]),
                       ("stratified_kfold_splits", [(1, "n_splits")]),
                       ("kfold_splits", [(0, "n_samples"), (1, "n_splits")]),
                       ("train_test_split_temporal", [(0, "n_samples")])):
    _kinds, _f, _out = MODULES["model_selection"][_name]
    MODULES["model_selection"][_name] = (_kinds, ms_refusals(_name, _counts, _f), _out)
for _name, (_kinds, _f, _out) in list(MODULES["ml.random_forest"].items()):
    if _name != "bagging_variance":
        MODULES["ml.random_forest"][_name] = (_kinds, rf_refusals(_name, _f), _out)


def answer(rng, module, function, args):
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, f, result = table[function]
    tokens = split_array(args)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        vals = [DECODE[k](t) for k, t in zip(kinds, tokens)]
        out = f(rng, *vals) if module in DRAWS else f(*vals)
        if result == "f":
            return "ok " + repr(float(out)) if math.isfinite(out) else "nonfinite"
        if result == "F":
            return "ok " + e_floats(out)
        if result == "I":
            return "ok " + e_ints(out)
        if result == "M":
            return "ok " + e_matrix(out)
        if result == "IM":
            return "ok " + e_int_matrix(out)
        return "ok " + result(out)
    except Generic:
        return "generic"
    except Refused as e:
        return "error invalid_arguments " + str(e)
    except TooLarge as e:
        return too_large(e.size)


MODULE_NAMES = ["ml.metrics", "ml_metrics_extended", "ml.preprocessing", "model_selection", "ml.random_forest"]


def case_path(module):
    return os.path.join(TESTS_DIR, "library", "s014", module + ".cases")


def fill(path, module):
    out, pending, rng = [], None, RandomState(0)
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("== "):
                rng = RandomState(0)
            elif line.startswith("module "):
                module = line[7:].strip()
            elif not line.strip() or line.startswith("#"):
                pass
            elif pending is None:
                pending = line.partition(" ")[::2]
            else:
                got = answer(rng, module, *pending)
                if line.strip() == "?":
                    line = got
                pending = None
            out.append(line)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


# ---------------------------------------------------------------- scikit-learn

def sklearn_checks(c, calls):
    """calls: [(module, function, args, expectation)] of every ok row."""
    import numpy as np
    from sklearn import metrics as skm
    from sklearn.model_selection import KFold
    from sklearn.preprocessing import MinMaxScaler, OneHotEncoder, PolynomialFeatures

    def close(a, b):
        return all(math.isclose(x, y, rel_tol=1e-12, abs_tol=1e-15) for x, y in zip(a, b)) and len(a) == len(b)

    def labels_for(tp, tn, fp, fn):
        t = [1] * int(tp) + [0] * int(tn) + [0] * int(fp) + [1] * int(fn)
        p = [1] * int(tp) + [0] * int(tn) + [1] * int(fp) + [0] * int(fn)
        return t, p

    import json
    for module, function, args, expectation in calls:
        where = "sklearn %s.%s %s" % (module, function, args if len(args) < 60 else args[:57] + "...")
        got = json.loads(expectation[3:])
        toks = split_tokens(args)
        if module == "ml.metrics":
            if function in ("mse", "mae", "r2_score"):
                p, t = d_floats(toks[0]), d_floats(toks[1])
                n = min(len(p), len(t))
                if n == 0 or (function == "r2_score" and len(set(t[:n])) < 2):
                    continue
                ref = {"mse": skm.mean_squared_error, "mae": skm.mean_absolute_error,
                       "r2_score": skm.r2_score}[function](t[:n], p[:n])
                c.true(where, close([got], [ref]), got, ref)
            elif function == "confusion_matrix":
                p, t, k = d_ints(toks[0]), d_ints(toks[1]), d_int(toks[2])
                if k < 1:
                    continue
                n = min(len(p), len(t))
                keep = [i for i in range(n) if 0 <= p[i] < k and 0 <= t[i] < k]
                ref = skm.confusion_matrix([t[i] for i in keep], [p[i] for i in keep],
                                           labels=list(range(k))).tolist() if keep else [[0] * k for _ in range(k)]
                c.true(where, got == ref, got, ref)
            elif function == "precision_recall_f1":
                p, t = d_ints(toks[0]), d_ints(toks[1])
                n = min(len(p), len(t))
                keep = [i for i in range(n) if p[i] in (0, 1) and t[i] in (0, 1)]
                if not keep:
                    continue
                # pairs with another label count nowhere; (1, 1) pairs are all there is of them
                pr, rc, f1, _ = skm.precision_recall_fscore_support(
                    [t[i] for i in keep] + [0], [p[i] for i in keep] + [0], labels=[1], zero_division=0)
                ref = [float(pr[0]), float(rc[0]), float(f1[0])]
                c.true(where, close(got["v"], ref), got["v"], ref)
        elif module == "ml_metrics_extended":
            v = [d_float(x) for x in toks]
            if function == "f_beta_score" and all(0 < x <= 1 for x in v[:2]):
                # precision 3/4 and recall 3/5 from tp 3, fp 1, fn 2; and the same swapped
                cand = {(0.75, 0.6): (3, 1, 2), (0.6, 0.75): (3, 2, 1), (0.5, 0.5): (1, 1, 1)}
                if (v[0], v[1]) not in cand:
                    continue
                tp, fp, fn = cand[(v[0], v[1])]
                t = [1] * tp + [0] * fp + [1] * fn
                p = [1] * tp + [1] * fp + [0] * fn
                ref = skm.fbeta_score(t, p, beta=v[2])
                c.true(where, close([got], [ref]), got, ref)
            elif function == "matthews_corr_coeff" and all(x == int(x) and x >= 0 for x in v):
                t, p = labels_for(*v)
                ref = skm.matthews_corrcoef(t, p)
                c.true(where, close([got], [ref]), got, ref)
            elif function == "brier_score_term" and v[1] in (0.0, 1.0) and 0 <= v[0] <= 1:
                ref = skm.brier_score_loss([int(v[1])], [v[0]])
                c.true(where, close([got], [ref]), got, ref)
        elif module == "ml.preprocessing":
            if function == "normalize_minmax":
                v = d_floats(toks[0])
                if not v:
                    continue
                ref = MinMaxScaler().fit_transform(np.array(v).reshape(-1, 1)).ravel().tolist()
                c.true(where, close(got, ref), got, ref)
            elif function == "normalize_zscore":
                v = d_floats(toks[0])
                if len(v) < 2 or len(set(v)) < 2:
                    continue
                m, sd = statistics.fmean(v), statistics.stdev(v)
                ref = [(x - m) / sd for x in v]
                c.true(where, close(got, ref), got, ref)
            elif function == "one_hot_encode":
                labs, k = d_ints(toks[0]), d_int(toks[1])
                if not labs or k < 1:
                    continue
                enc = OneHotEncoder(categories=[list(range(k))], handle_unknown="ignore")
                ref = enc.fit_transform(np.array(labs).reshape(-1, 1)).toarray().tolist()
                c.true(where, got == ref, got, ref)
            elif function == "polynomial_features":
                v, deg = d_floats(toks[0]), d_int(toks[1])
                if not v or deg < 1:
                    continue
                ref = PolynomialFeatures(degree=deg, include_bias=False).fit_transform(
                    np.array(v).reshape(-1, 1)).tolist()
                c.true(where, all(close(a, b) for a, b in zip(got, ref)), got, ref)
        elif module == "model_selection" and function == "kfold_splits":
            n, k, shuf = d_int(toks[0]), d_int(toks[1]), toks[3].strip() == "true"
            if shuf or not got:
                continue
            ref = [{"__corvane_struct": "SplitIndices", "v": [a.tolist(), b.tolist()]}
                   for a, b in KFold(n_splits=k, shuffle=False).split(np.zeros(n))]
            c.true(where, got == ref, got, ref)


def cohen_kappa_check(c):
    """cohen_kappa(p_o, p_e) against cohen_kappa_score on labels whose observed
    and expected agreement are those figures."""
    from sklearn.metrics import cohen_kappa_score
    # two raters, 20 items: agree 17 (p_o 0.85); marginals (10, 10) each: p_e 0.5
    a = [1] * 10 + [0] * 10
    b = [1] * 8 + [0] * 2 + [1] * 1 + [0] * 9  # 8 + 9 agreements
    po = sum(x == y for x, y in zip(a, b)) / 20
    pe = (sum(a) * sum(b) + (20 - sum(a)) * (20 - sum(b))) / 400
    ref = cohen_kappa_score(a, b)
    got = kappa(po, pe)
    c.true("sklearn cohen_kappa_score (p_o %r, p_e %r)" % (po, pe), math.isclose(got, ref, rel_tol=1e-12), got, ref)
    c.true("cohen_kappa [0.85,0.5] row present", c.in_tests("cohen_kappa [0.85,0.5]") and (po, pe) == (0.85, 0.5),
           (po, pe), (0.85, 0.5))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        module = os.path.basename(sys.argv[2])[:-len(".cases")]
        fill(sys.argv[2], module)
        return
    files = ["library/s014/%s.cases" % m for m in MODULE_NAMES]
    c = Checker(files)
    oks = []
    for module in MODULE_NAMES:
        for suite, calls in read_cases(case_path(module), module):
            rng = RandomState(0)
            for no, mod, function, args, expectation in calls:
                if function == "raw":
                    continue
                got = answer(rng, mod, function, args)
                if expectation.split(" ")[0] not in ("ok", "nonfinite", "generic", "arity", "unknown", "error",
                                                     "prefix"):
                    c.true("%s:%d %s has an expectation" % (module, no, function), False, expectation, "a reply")
                    continue
                where = "%s:%d %s %s" % (module, no, function, args if len(args) < 60 else args[:57] + "...")
                c.true(where, answers(got, expectation), got, expectation)
                if expectation.startswith("ok "):
                    oks.append((mod, function, args, expectation))
    sklearn_checks(c, oks)
    cohen_kappa_check(c)
    c.finish()


if __name__ == "__main__":
    main()
