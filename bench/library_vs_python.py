#!/usr/bin/python3
"""The whole call, side by side: the worker's round trip for a prebuilt
library_execute request text beside the Python service a user would write
instead (json.loads of the same text, conversion to NumPy / SciPy /
scikit-learn / statsmodels / networkx / Levenshtein inputs, the call,
.tolist(), json.dumps), for a few dozen functions at two sizes each.

  library_vs_python.py [--build-dir build-rel] [--rounds 5] [--cores 2-4] [--only NAME]

The script pins itself to --cores before it starts the workers
(worker_sNNN from --build-dir, each on a Unix socket; they inherit the
affinity) and sets OPENBLAS_NUM_THREADS=1 before NumPy loads. Each round
times every case once on both sides in turns (ours first in even rounds,
the peer's first in odd ones);
a case whose round trip takes under 2 ms is timed over as many calls back
to back as make about 2 ms (at most 200) on both sides, and each side's
turn starts with a ping so that the worker is awake; the figures are
medians over the rounds, and the ratio is the median of the per-round
ratios ours / peer.

Call alone: the peer's call without json and conversion; ours is the
round trip of the same call as a one-item batch_execute whose large
arguments are resident datasets (dataset_open first, then "@ds_N" in the
item), so request parsing and argument decoding fall out while the
reply's encoding stays in (an item reply that differs from the inline
call's reply prints "-").

Every case's replies are checked once against the peer's result before
timing, exactly or within the row's tolerance (see the row table below);
a disagreement is printed and marks the row "DIFF".

--only NAME keeps the rows whose name contains NAME. --markdown prints the
table in the README's form.
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time
import zlib

os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "1"
os.environ["MKL_NUM_THREADS"] = "1"
# Settings some machines carry that hold OpenBLAS to older kernels: the peer
# runs at the machine's full speed (the workers use no BLAS).
HELD_BACK = {k: os.environ.pop(k) for k in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE") if k in os.environ}

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer import Worker, parse_cores, request  # noqa: E402

NAMED = "named"


class Row:
    """One function: build(size, rng) gives the argument list; conv(args)
    the peer's inputs from the decoded args; call(inputs) the peer's raw
    result; out(raw) its JSON form; pick(result) the comparable part of our
    decoded result, pk(out) of the peer's; tol None for exact, (rtol, atol),
    or ("scaled", eps) for |ours - peer| <= eps * max |peer|; ref(args), where
    given, the value checked instead of the peer's (a row whose peer answers
    otherwise); resident the argument positions kept as datasets for the call
    alone; mark "named" or "pinned: reason"."""

    def __init__(self, name, worker, sizes, build, conv, call, out=None, pick=None, pk=None, tol=None,
                 resident=(0,), mark="", note="", ref=None):
        self.name, self.worker, self.sizes = name, worker, sizes
        self.build, self.conv, self.call = build, conv, call
        self.out = out or tolist
        self.pick = pick or (lambda r: r)
        self.pk = pk or (lambda o: o)
        self.tol, self.resident, self.mark, self.note = tol, resident, mark, note
        self.ref = ref

    @property
    def module(self):
        return self.name.rsplit(".", 1)[0]

    @property
    def function(self):
        return self.name.rsplit(".", 1)[1]


def tolist(x):
    if isinstance(x, np.ndarray):
        return x.tolist()
    if isinstance(x, (np.floating,)):
        return float(x)
    if isinstance(x, (np.integer,)):
        return int(x)
    if isinstance(x, (tuple, list)):
        return [tolist(v) for v in x]
    return x


def v(rec):
    """A record's field list."""
    return rec["v"]


# ---- inputs ---------------------------------------------------------------

def floats(rng, n, scale=1.0):
    return (rng.standard_normal(n) * scale).tolist()


def matrix_rec(a):
    return {"v": [a.ravel().tolist(), a.shape[0], a.shape[1]]}


def letters(rng, n):
    """n random ASCII letters and digits, as one str."""
    alphabet = np.frombuffer(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", np.uint8)
    return alphabet[rng.integers(0, alphabet.size, n)].tobytes().decode()


def spd(rng, n):
    a = rng.standard_normal((n, n))
    return a @ a.T + n * np.eye(n)


def sym(rng, n):
    a = rng.standard_normal((n, n))
    return (a + a.T) / 2


def text_pair(rng, n):
    alphabet = np.array(list("abcdefghijklmnopqrstuvwxyz"))
    a = rng.choice(alphabet, n)
    b = a.copy()
    idx = rng.choice(n, n // 5, replace=False)
    b[idx] = rng.choice(alphabet, idx.size)
    return "".join(a), "".join(b)


def prose(rng, n):
    """n bytes of ASCII words, a line break every 80 bytes or so."""
    letters = np.frombuffer(b"etaoinshrdlcumwfgypbvkjxqzETAOINSHRDL", np.uint8)
    b = rng.choice(letters, n)
    b[rng.random(n) < 0.18] = ord(" ")
    b[rng.random(n) < 1 / 80] = ord("\n")
    return b.tobytes().decode()


def accented_prose(rng, n):
    """About n bytes of words in which one letter in six is past ASCII
    (Latin letters of two bytes, CJK and the euro sign of three), a line
    break every 80 characters or so."""
    pool = np.array(list("etaoinshrdlcumwfgypbvkjxqz") + list("éüßñøçå") + list("日本語中文€"))
    weights = np.array([5.0] * 26 + [2.0] * 7 + [1.0] * 6)
    weights /= weights.sum()
    mean_bytes = float(np.sum(weights * np.array([len(c.encode()) for c in pool])))
    k = int(n / (mean_bytes * 0.82 + 0.18))
    c = rng.choice(pool, k, p=weights)
    c[rng.random(k) < 0.18] = " "
    c[rng.random(k) < 1 / 80] = "\n"
    return "".join(c.tolist())


def csr_graph(rng, n, deg, symmetric=False):
    """A random graph with a ring (so that every node reaches every other),
    as row_ptr, targets, weights."""
    adj = [set() for _ in range(n)]
    for i in range(n):
        adj[i].add((i + 1) % n)
        if symmetric:
            adj[(i + 1) % n].add(i)
        for j in rng.choice(n, deg, replace=False).tolist():
            if j != i:
                adj[i].add(j)
                if symmetric:
                    adj[j].add(i)
    row_ptr, targets = [0], []
    for i in range(n):
        targets += sorted(adj[i])
        row_ptr.append(len(targets))
    return row_ptr, targets, [1.0] * len(targets)


def adjacency_graph(rng, n, deg, weighted=True):
    adj, w = [], []
    for i in range(n):
        t = sorted({(i + 1) % n} | {j for j in rng.choice(n, deg, replace=False).tolist() if j != i})
        adj.append(t)
        w.append([float(round(x, 3)) for x in rng.uniform(0.1, 10.0, len(t))] if weighted else [1.0] * len(t))
    return {"__corvane_struct": "Graph", "v": [n, adj, w]}


def labels_blobs(rng, n, d, k):
    centres = rng.standard_normal((k, d)) * 3
    lab = rng.integers(0, k, n)
    return (centres[lab] + rng.standard_normal((n, d))), lab


def weighted_edges(rng, n, per_node):
    """per_node * n directed edges with weights in [1, 10), as WeightedEdge records."""
    m = per_node * n
    src, dst, w = rng.integers(0, n, m), rng.integers(0, n, m), rng.uniform(1.0, 10.0, m)
    return [{"__corvane_struct": "WeightedEdge", "v": [int(a), int(b), float(c)]} for a, b, c in zip(src, dst, w)]


def dense_weights(n, edges):
    """The n x n table of the lightest edge per pair, inf where none (the peer's input)."""
    t = np.full((n, n), np.inf)
    e = np.array([x["v"] for x in edges], dtype=float).reshape(-1, 3)
    np.minimum.at(t, (e[:, 0].astype(int), e[:, 1].astype(int)), e[:, 2])
    return t


def logistic_data(rng, n, p):
    x = rng.standard_normal((n, p))
    beta = rng.standard_normal(p) * 0.5
    y = (rng.uniform(size=n) < 1 / (1 + np.exp(-(x @ beta + 0.3)))).astype(np.int64)
    return x, y


def grid_laplacian(k):
    """CSR arrays of the 5-point Laplacian of a k x k grid, natural order."""
    indptr, indices, values = [0], [], []
    for i in range(k):
        for j in range(k):
            p = i * k + j
            for q, ok in ((p - k, i > 0), (p - 1, j > 0), (p, True), (p + 1, j < k - 1), (p + k, i < k - 1)):
                if ok:
                    indices.append(q)
                    values.append(4.0 if q == p else -1.0)
            indptr.append(len(indices))
    return [indptr, indices, values]


def csr_from_lists(row_ptr, targets, weights, n, directed=True):
    import networkx as nx
    g = nx.DiGraph() if directed else nx.Graph()
    g.add_nodes_from(range(n))
    for i in range(n):
        for e in range(row_ptr[i], row_ptr[i + 1]):
            g.add_edge(i, targets[e], weight=weights[e])
    return g


def first_seen(labels):
    seen = {}
    return [seen.setdefault(x, len(seen)) for x in labels]


def knapsack(rng, n):
    w = rng.integers(5, 60, n)
    val = w + rng.integers(-4, 10, n)
    return [val.tolist(), w.tolist(), int(w.sum() // 2), 100000]


# ---- peers that need a few lines ------------------------------------------

def peer_milp(inp):
    from scipy.optimize import milp, LinearConstraint, Bounds
    val, w, cap = inp
    res = milp(-val, constraints=LinearConstraint(w[None, :], -np.inf, cap), integrality=np.ones(val.size),
               bounds=Bounds(0, 1))
    return -res.fun


def peer_logit(inp):
    import statsmodels.api as sm
    x, y = inp
    r = sm.Logit(y, sm.add_constant(x, prepend=False)).fit(method="newton", disp=0, tol=1e-10, maxiter=100)
    return r.params


def peer_glm(inp):
    import statsmodels.api as sm
    x, y = inp
    r = sm.GLM(y, sm.add_constant(x, prepend=False), family=sm.families.Binomial()).fit(tol=1e-10, maxiter=100)
    return r.params


def peer_knn(inp):
    from sklearn.neighbors import KNeighborsClassifier
    pts, lab, q, k = inp
    return KNeighborsClassifier(n_neighbors=k, algorithm="brute").fit(pts, lab).predict(q)


def peer_autocorr(inp):
    from scipy.signal import correlate
    x, lag = inp
    xm = x - x.mean()
    c = correlate(xm, xm, mode="full")[x.size - 1:x.size + lag]
    return c / c[0]


def peer_moving_average(inp):
    x, w = inp
    k = np.ones(w)
    return np.convolve(x, k, "same") / np.convolve(np.ones(x.size), k, "same")


def peer_dijkstra(inp):
    from scipy.sparse.csgraph import dijkstra
    g, s = inp
    return dijkstra(g, directed=True, indices=s)


def graph_csr(rec):
    from scipy.sparse import csr_matrix
    n, adj, w = rec["v"]
    indptr = np.cumsum([0] + [len(a) for a in adj])
    return csr_matrix((np.concatenate([np.asarray(x, float) for x in w]),
                       np.concatenate([np.asarray(a, np.int64) for a in adj]), indptr), shape=(n, n))


def peer_components(inp):
    from scipy.sparse.csgraph import connected_components
    return connected_components(inp, directed=True, connection="weak")[1]


def pair_lists(n, edges):
    adj = [[] for _ in range(n)]
    for u, w in edges.tolist():
        adj[u].append(w)
        adj[w].append(u)
    return adj


def shifted_power_iteration(row_ptr, targets, weights, n, passes):
    """The passes of a dense power iteration on A + shift I (shift the
    largest row sum), from 1 / sqrt(n) at every node."""
    a = np.zeros((n, n))
    for u in range(n):
        for e in range(row_ptr[u], row_ptr[u + 1]):
            a[u, targets[e]] = weights[e]
    b = a + a.sum(1).max() * np.eye(n)
    x = np.full(n, 1 / np.sqrt(n))
    for _ in range(passes):
        y = b @ x
        x = y / np.linalg.norm(y)
    return x if x.sum() >= 0 else -x


def peer_drawdown(x):
    return np.max(1 - x / np.maximum.accumulate(x))


def peer_cvar(i):
    """The negated mean of the returns at or below the lower-tail quantile."""
    x, level = i
    return -x[x <= np.quantile(x, 1 - level)].mean()


def peer_log_rank(t1, e1, t2, e2):
    """The two-sample log-rank statistic in NumPy: distinct event times, the
    numbers at risk and the events there by binary search on sorted copies."""
    g = np.unique(np.concatenate([t1[e1], t2[e2]]))
    s1, s2, v1, v2 = np.sort(t1), np.sort(t2), np.sort(t1[e1]), np.sort(t2[e2])
    r1 = s1.size - np.searchsorted(s1, g, "left")
    r2 = s2.size - np.searchsorted(s2, g, "left")
    d1 = np.searchsorted(v1, g, "right") - np.searchsorted(v1, g, "left")
    d2 = np.searchsorted(v2, g, "right") - np.searchsorted(v2, g, "left")
    r1, r2, d1, d = r1.astype(float), r2.astype(float), d1.astype(float), (d1 + d2).astype(float)
    n = r1 + r2
    u = (d1 - r1 * d / n).sum()
    m = n >= 2
    var = (r1[m] * r2[m] * d[m] * (n[m] - d[m]) / (n[m] * n[m] * (n[m] - 1))).sum()
    return u * u / var if var > 0 else 0.0


def peer_sign_test(x, mu):
    """The counts, and the two-sided binomial test a user would run on them."""
    t = x - mu
    plus, minus = int(np.count_nonzero(t > 1e-12)), int(np.count_nonzero(t < -1e-12))
    p = __import__("scipy.stats").stats.binomtest(plus, plus + minus).pvalue if plus + minus else 1.0
    return [float(plus), float(minus), float(x.size - plus - minus)], p


def censored_times(rng, n):
    """n follow-up times of one decimal (many ties), 70% of them events."""
    return [np.round(rng.exponential(10.0, n), 1).tolist(), (rng.random(n) < 0.7).tolist()]


def peer_irr(i):
    """scipy's Newton on the NumPy net present value and its derivative."""
    cf, guess = i
    t = np.arange(cf.size, dtype=float)
    with np.errstate(over="ignore"):
        return __import__("scipy.optimize").optimize.newton(
            lambda r: (cf / (1 + r) ** t).sum(), guess,
            fprime=lambda r: (-(t[1:] * cf[1:]) / (1 + r) ** (t[1:] + 1)).sum(), tol=1e-6, maxiter=100)


JARO_NOTE = "checked against the textbook Jaro (pure Python): python-Levenshtein 0.12 answers otherwise on long strings"


def textbook_jaro(s, t, winkler=None):
    m, n = len(s), len(t)
    if m == 0 and n == 0:
        return 1.0
    if m == 0 or n == 0:
        return 0.0
    w = max(max(m, n) // 2 - 1, 0)
    fs, ft, c = [0] * m, [0] * n, 0
    for i in range(m):
        for j in range(max(0, i - w), min(n, i + w + 1)):
            if not ft[j] and s[i] == t[j]:
                fs[i] = ft[j] = 1
                c += 1
                break
    if c == 0:
        return 0.0
    k = tr = 0
    for i in range(m):
        if fs[i]:
            while not ft[k]:
                k += 1
            tr += s[i] != t[k]
            k += 1
    j = (c / m + c / n + (c - tr / 2) / c) / 3
    if winkler is None:
        return j
    pre = 0
    while pre < min(4, m, n) and s[pre] == t[pre]:
        pre += 1
    return j + pre * winkler * (1 - j)


def peer_is_positive_definite(i):
    try:
        np.linalg.cholesky(i[0])
        return True
    except np.linalg.LinAlgError:
        return False


def gp_points(n, rng, d=3):
    """n points in d coordinates spread so that the RBF covariance is well conditioned."""
    x = rng.uniform(0.0, n ** (1.0 / d), (n, d))
    return [x.ravel().tolist(), rng.standard_normal(n).tolist(), d, 1.0, 1.0, 0.1, 0]


def peer_gp_fit(i):
    import scipy.linalg
    import scipy.spatial.distance
    x, y, d, ls, sv, nv = i
    k = sv * np.exp(scipy.spatial.distance.cdist(x, x, "sqeuclidean") * (-0.5 / (ls * ls)))
    k[np.diag_indices_from(k)] = sv + nv
    low = np.linalg.cholesky(k)
    alpha = scipy.linalg.cho_solve((low, True), y)
    return {"v": [low.ravel().tolist(), alpha.tolist(), len(y), d, ls, sv, nv, 0, 0.0, True]}


# ---- the rows -------------------------------------------------------------

A = np.asarray
STAT = "s022"
rows = [
    # statistics
    Row("stats.quantile", STAT, [100_000, 1_000_000], lambda n, r: [floats(r, n), n, 0.3],
        lambda a: (A(a[0]),), lambda i: np.quantile(i[0], 0.3), tol=(1e-15, 0), mark=NAMED),
    Row("stats.median", STAT, [100_000, 1_000_000], lambda n, r: [floats(r, n), n],
        lambda a: (A(a[0]),), lambda i: np.median(i[0]), tol=(1e-15, 0), mark=NAMED),
    Row("stats.compute_mean", STAT, [100_000, 1_000_000], lambda n, r: [floats(r, n), n],
        lambda a: (A(a[0]),), lambda i: np.mean(i[0]), tol=(1e-12, 1e-15)),
    Row("stats.compute_variance", STAT, [100_000, 1_000_000],
        lambda n, r: (lambda x: [x, n, float(np.mean(x))])(floats(r, n)),
        lambda a: (A(a[0]),), lambda i: np.var(i[0], ddof=1), tol=(1e-12, 0)),
    Row("stats.sort_values", STAT, [100_000, 1_000_000], lambda n, r: [floats(r, n), n],
        lambda a: (A(a[0]),), lambda i: np.sort(i[0])),
    Row("stat_tests.t_test_2sample", STAT, [10_000, 1_000_000],
        lambda n, r: [floats(r, n), (r.standard_normal(n // 2) + 0.01).tolist()],
        lambda a: (A(a[0]), A(a[1])), lambda i: __import__("scipy.stats").stats.ttest_ind(i[0], i[1], equal_var=False),
        out=lambda t: [float(t.statistic), float(t.pvalue)], pick=lambda r: v(r)[:2], tol=(1e-7, 1e-12),
        resident=(0, 1), note="Welch; t and p within 1e-7"),
    Row("stat_tests.ks_test_2sample", STAT, [10_000, 200_000],
        lambda n, r: [floats(r, n), (r.standard_normal(n // 2) * 1.02).tolist()],
        lambda a: (A(a[0]), A(a[1])), lambda i: __import__("scipy.stats").stats.ks_2samp(i[0], i[1]),
        out=lambda t: [float(t.statistic), float(t.pvalue)], pick=lambda r: v(r)[0], pk=lambda o: o[0],
        tol=(1e-12, 0), resident=(0, 1), note="statistic only (the p-value's method differs)"),
    Row("stat_tests.pearson_r", STAT, [100_000, 1_000_000],
        lambda n, r: (lambda x: [x, (A(x) * 0.3 + r.standard_normal(n)).tolist()])(floats(r, n)),
        lambda a: (A(a[0]), A(a[1])), lambda i: __import__("scipy.stats").stats.pearsonr(i[0], i[1]),
        out=lambda t: [float(t[0]), float(t[1])], pick=lambda r: v(r)[0], pk=lambda o: o[0], tol=(1e-12, 0),
        resident=(0, 1), note="r only (the p-value underflows to 0 here)"),
    Row("stat_tests.spearman_r", STAT, [10_000, 200_000],
        lambda n, r: (lambda x: [x, (A(x) * 0.3 + r.standard_normal(n)).tolist()])(floats(r, n)),
        lambda a: (A(a[0]), A(a[1])), lambda i: __import__("scipy.stats").stats.spearmanr(i[0], i[1]),
        out=lambda t: [float(t[0]), float(t[1])], pick=lambda r: v(r)[0], pk=lambda o: o[0], tol=(1e-12, 0),
        resident=(0, 1), note="rho only"),
    Row("copula.kendall_tau", "s003", [2_000, 20_000],
        lambda n, r: (lambda x: [x, (A(x) * 0.5 + r.standard_normal(n)).tolist()])(floats(r, n)),
        lambda a: (A(a[0]), A(a[1])), lambda i: __import__("scipy.stats").stats.kendalltau(i[0], i[1]),
        out=lambda t: float(t[0]), tol=(1e-12, 0), resident=(0, 1), mark=NAMED),
    Row("hypothesis.mann_whitney_u", "s011", [10_000, 200_000],
        lambda n, r: [floats(r, n), (r.standard_normal(n // 2) + 0.05).tolist()],
        lambda a: (A(a[0]), A(a[1])),
        lambda i: __import__("scipy.stats").stats.mannwhitneyu(i[0], i[1], method="asymptotic"),
        out=lambda t: float(t.statistic), pick=lambda r: r[0], tol=(1e-12, 0), resident=(0, 1),
        note="U of the first sample"),
    Row("hypothesis.kruskal_wallis", "s011", [10_000, 200_000],
        lambda n, r: [[floats(r, n // 3), (r.standard_normal(n // 3) + 0.05).tolist(), floats(r, n // 3)]],
        lambda a: [A(g) for g in a[0]], lambda i: __import__("scipy.stats").stats.kruskal(*i),
        out=lambda t: [float(t.statistic), float(t.pvalue)], pick=lambda r: r[0], pk=lambda o: o[0],
        tol=(1e-10, 0), note="H (ours answers H and the degrees of freedom)"),
    Row("hypothesis.rank_data", "s011", [10_000, 200_000],
        lambda n, r: [r.integers(0, n // 4, n).astype(float).tolist()],
        lambda a: (A(a[0]),), lambda i: __import__("scipy.stats").stats.rankdata(i[0])),
    # linear algebra
    Row("linalg.mat_mul", "s012", [100, 300],
        lambda n, r: [matrix_rec(r.standard_normal((n, n))), matrix_rec(r.standard_normal((n, n)))],
        lambda a: tuple(A(m["v"][0]).reshape(m["v"][1], m["v"][2]) for m in a), lambda i: i[0] @ i[1],
        pick=lambda r: v(r)[0], pk=lambda o: np.ravel(o), tol=(1e-12, 1e-12), resident=(0, 1)),
    Row("linalg.mat_inv", "s012", [100, 300], lambda n, r: [matrix_rec(spd(r, n))],
        lambda a: (A(a[0]["v"][0]).reshape(a[0]["v"][1], -1),), lambda i: np.linalg.inv(i[0]),
        pick=lambda r: v(r)[0], pk=lambda o: np.ravel(o), tol=(1e-10, 1e-14)),
    Row("linalg.mat_solve", "s012", [100, 300], lambda n, r: [matrix_rec(spd(r, n)), floats(r, n)],
        lambda a: (A(a[0]["v"][0]).reshape(a[0]["v"][1], -1), A(a[1])), lambda i: np.linalg.solve(i[0], i[1]),
        tol=(1e-10, 1e-14)),
    Row("linalg.mat_det", "s012", [100, 300], lambda n, r: [matrix_rec(np.eye(n) + r.standard_normal((n, n)) * 0.05)],
        lambda a: (A(a[0]["v"][0]).reshape(a[0]["v"][1], -1),), lambda i: np.linalg.det(i[0]), tol=(1e-10, 0)),
    Row("matrix_decomp.cholesky", "s013", [100, 300], lambda n, r: [spd(r, n).tolist()],
        lambda a: (A(a[0]),), lambda i: np.linalg.cholesky(i[0]), pick=np.ravel, pk=np.ravel, tol=(1e-10, 1e-12)),
    Row("matrix_decomp.is_positive_definite", "s013", [500, 1000], lambda n, r: [spd(r, n).tolist()],
        lambda a: (A(a[0]),), peer_is_positive_definite),
    Row("gaussian_process.gp_fit", "s009", [500, 2000], gp_points,
        lambda a: (A(a[0]).reshape(len(a[1]), a[2]), A(a[1]), a[2], a[3], a[4], a[5]), peer_gp_fit,
        out=lambda o: o, pick=lambda r: v(r)[0] + v(r)[1], pk=lambda o: o["v"][0] + o["v"][1],
        tol=(1e-9, 1e-11)),
    Row("eigen_full.eigh_symmetric", "s006", [50, 150], lambda n, r: [sym(r, n).ravel().tolist(), n, 100, 1e-12],
        lambda a: (A(a[0]).reshape(a[1], a[1]),), lambda i: np.linalg.eigh(i[0]),
        out=lambda t: [t[0].tolist(), t[1].tolist()], pick=lambda r: sorted(v(r)[0]), pk=lambda o: o[0],
        tol=(1e-9, 1e-12), mark="pinned: Jacobi sweeps", note="eigenvalues"),
    Row("eigen_full.svd_via_eigh", "s006", [50, 150],
        lambda n, r: [r.standard_normal((2 * n, n)).ravel().tolist(), 2 * n, n, 100, 1e-12],
        lambda a: (A(a[0]).reshape(a[1], a[2]),), lambda i: np.linalg.svd(i[0], full_matrices=False),
        out=lambda t: [t[0].tolist(), t[1].tolist(), t[2].tolist()], pick=lambda r: v(r)[1], pk=lambda o: o[1],
        tol=(1e-9, 1e-12), mark="pinned: Jacobi sweeps", note="singular values; 2n x n"),
    # optimisation, integration, interpolation
    Row("optimization.integer.milp_knapsack", "s016", [20, 35], lambda n, r: knapsack(r, n),
        lambda a: (A(a[0], float), A(a[1], float), float(a[2])), peer_milp, pick=lambda r: v(r)[5],
        tol=(1e-9, 0), resident=(0, 1), mark="pinned: a fresh LP per node", note="objective"),
    Row("optimization.assignment.assignment_solve", "s016", [100, 300],
        lambda n, r: [r.integers(0, 1000, n * n).astype(float).tolist(), n, n],
        lambda a: (A(a[0]).reshape(a[1], a[2]),),
        lambda i: (lambda rc: i[0][rc].sum())(__import__("scipy.optimize").optimize.linear_sum_assignment(i[0])),
        pick=lambda r: v(r)[6], tol=(1e-12, 0), note="total cost"),
    Row("optimize.linear_regression", "s016", [100_000, 1_000_000],
        lambda n, r: (lambda x: [x, (2 * A(x) + 1 + r.standard_normal(n)).tolist()])(floats(r, n)),
        lambda a: (A(a[0]), A(a[1])), lambda i: __import__("scipy.stats").stats.linregress(i[0], i[1]),
        out=lambda t: [float(t.slope), float(t.intercept), float(t.rvalue) ** 2], pick=v, tol=(1e-10, 1e-12),
        resident=(0, 1)),
    Row("integrate.trapezoid", "s011", [100_001, 1_000_001], lambda n, r: [floats(r, n), 0.01],
        lambda a: (A(a[0]), a[1]), lambda i: __import__("scipy.integrate").integrate.trapezoid(i[0], dx=i[1]),
        tol=(1e-10, 1e-12)),
    Row("integrate.simpson", "s011", [100_001, 1_000_001], lambda n, r: [floats(r, n), 0.01],
        lambda a: (A(a[0]), a[1]), lambda i: __import__("scipy.integrate").integrate.simpson(i[0], dx=i[1]),
        tol=(1e-9, 1e-12), note="odd lengths"),
    Row("interpolate.interp_array", "s012", [100_000, 1_000_000],
        lambda n, r: [np.arange(n, dtype=float).tolist(), floats(r, n), r.uniform(0, n - 1, n).tolist(), "linear"],
        lambda a: (A(a[0]), A(a[1]), A(a[2])), lambda i: np.interp(i[2], i[0], i[1]), tol=(1e-12, 1e-12),
        resident=(0, 1, 2)),
    # machine learning
    Row("ml.knn.knn_predict_batch", "s014", [(5_000, 500), (50_000, 1_000)],
        lambda s, r: (lambda xl: [xl[0][:s[0]].tolist(), xl[1][:s[0]].tolist(), xl[0][s[0]:].tolist(), 5])(
            labels_blobs(r, s[0] + s[1], 8, 2)),
        lambda a: (A(a[0]), A(a[1]), A(a[2]), a[3]), peer_knn, resident=(0, 1, 2), mark=NAMED,
        note="8 features, k = 5, two classes"),
    Row("ml.metrics.accuracy", "s014", [100_000, 1_000_000],
        lambda n, r: [r.integers(0, 3, n).astype(float).tolist(), r.integers(0, 3, n).astype(float).tolist()],
        lambda a: (A(a[1]), A(a[0])), lambda i: __import__("sklearn.metrics").metrics.accuracy_score(*i),
        tol=(1e-15, 0), resident=(0, 1)),
    Row("ml.metrics.mse", "s014", [100_000, 1_000_000], lambda n, r: [floats(r, n), floats(r, n)],
        lambda a: (A(a[1]), A(a[0])), lambda i: __import__("sklearn.metrics").metrics.mean_squared_error(*i),
        tol=(1e-12, 0), resident=(0, 1)),
    Row("ml.metrics.r2_score", "s014", [100_000, 1_000_000],
        lambda n, r: (lambda y: [(A(y) + r.standard_normal(n) * 0.3).tolist(), y])(floats(r, n)),
        lambda a: (A(a[1]), A(a[0])), lambda i: __import__("sklearn.metrics").metrics.r2_score(*i),
        tol=(1e-12, 0), resident=(0, 1)),
    Row("ml.metrics.confusion_matrix", "s014", [100_000, 1_000_000],
        lambda n, r: [r.integers(0, 4, n).tolist(), r.integers(0, 4, n).tolist(), 4],
        lambda a: (A(a[1]), A(a[0])),
        lambda i: __import__("sklearn.metrics").metrics.confusion_matrix(i[0], i[1], labels=[0, 1, 2, 3]),
        resident=(0, 1), note="ours[true][pred]"),
    Row("ml.preprocessing.normalize_zscore", "s014", [100_000, 1_000_000], lambda n, r: [floats(r, n, 3.0)],
        lambda a: (A(a[0]),), lambda i: __import__("scipy.stats").stats.zscore(i[0], ddof=1), tol=(1e-10, 1e-12),
        note="sample deviation"),
    Row("ml.preprocessing.normalize_minmax", "s014", [100_000, 1_000_000], lambda n, r: [floats(r, n, 3.0)],
        lambda a: (A(a[0]),), lambda i: __import__("sklearn.preprocessing").preprocessing.minmax_scale(i[0]),
        tol=(1e-12, 1e-15)),
    Row("ml.clustering.silhouette_score", "s014", [1_000, 4_000],
        lambda n, r: (lambda xl: [xl[0].tolist(), xl[1].tolist()])(labels_blobs(r, n, 4, 3)),
        lambda a: (A(a[0]), A(a[1])), lambda i: __import__("sklearn.metrics").metrics.silhouette_score(*i),
        tol=(1e-10, 0), resident=(0, 1)),
    Row("linear_models.logistic_fit", "s012", [(10_000, 10), (100_000, 10)],
        lambda s, r: (lambda xy: [xy[0].ravel().tolist(), xy[1].tolist(), 0.0, 100, 1e-10])(logistic_data(r, *s)),
        lambda a: (A(a[0]).reshape(len(a[1]), -1), A(a[1])), peer_logit,
        pick=lambda r: v(r)[0] + [v(r)[1]], tol=(1e-6, 1e-8), resident=(0, 1), mark=NAMED,
        note="no penalty; peer statsmodels Logit (Newton)"),
    Row("inference.glm.glm_logistic_fit_flat", "s011", [(10_000, 10), (100_000, 10)],
        lambda s, r: (lambda xy: [xy[0].ravel().tolist(), xy[1].astype(float).tolist(), s[0], s[1], 0.0, 50,
                                  1e-10])(logistic_data(r, *s)),
        lambda a: (A(a[0]).reshape(a[2], a[3]), A(a[1])), peer_glm,
        pick=lambda r: v(r)[8] + [v(r)[7]], tol=(1e-6, 1e-8), resident=(0, 1), mark=NAMED,
        note="peer statsmodels GLM binomial (IRLS)"),
    # sparse direct solves
    Row("sparse_numerics.factor.csr_solve", STAT, [32, 64],
        lambda k, r: grid_laplacian(k) + [k * k, k * k, floats(r, k * k)],
        lambda a: (__import__("scipy.sparse").sparse.csr_matrix((A(a[2]), A(a[1]), A(a[0])), shape=(a[3], a[4])),
                   A(a[5])),
        lambda i: __import__("scipy.sparse.linalg").sparse.linalg.spsolve(i[0], i[1]),
        pick=lambda r: v(r)[8], tol=(1e-9, 1e-12), resident=(0, 1, 2, 5),
        note="5-point Laplacian of a k x k grid (k = size); peer scipy.sparse.linalg.spsolve"),
    # graphs
    Row("graph_analytics.centrality.graph_pagerank", "s010", [1_000, 20_000],
        lambda n, r: list(csr_graph(r, n, 4)) + [n, 0.85, 200, 1e-12, True],
        lambda a: (csr_from_lists(a[0], a[1], a[2], a[3]),),
        lambda i: __import__("networkx").pagerank(i[0], alpha=0.85, tol=1e-12, max_iter=200),
        out=lambda d: [d[k] for k in sorted(d)], pick=lambda r: v(r)[9], tol=(1e-7, 1e-10), resident=(0, 1, 2)),
    Row("graph_analytics.centrality.graph_betweenness_unweighted", "s010", [200, 600],
        lambda n, r: list(csr_graph(r, n, 3)) + [n, False],
        lambda a: (csr_from_lists(a[0], a[1], a[2], a[3]),),
        lambda i: __import__("networkx").betweenness_centrality(i[0], normalized=False),
        out=lambda d: [d[k] for k in sorted(d)], pick=lambda r: v(r)[-1], tol=(1e-10, 1e-10),
        resident=(0, 1, 2)),
    Row("graph_analytics.centrality.graph_closeness_centrality", "s010", [300, 1_000],
        lambda n, r: list(csr_graph(r, n, 2, symmetric=True)) + [n, False],
        lambda a: (csr_from_lists(a[0], a[1], a[2], a[3], directed=False),),
        lambda i: __import__("networkx").closeness_centrality(i[0]),
        out=lambda d: [d[k] for k in sorted(d)], pick=lambda r: v(r)[6], tol=(1e-12, 0), resident=(0, 1, 2),
        note="undirected"),
    Row("graph.algorithms.dijkstra", "s010", [10_000, 100_000], lambda n, r: [adjacency_graph(r, n, 4), 0],
        lambda a: (graph_csr(a[0]), a[1]), peer_dijkstra, tol=(1e-12, 1e-12), note="peer scipy csgraph"),
    Row("graph.algorithms.connected_components", "s010", [10_000, 100_000],
        lambda n, r: [{"__corvane_struct": "Graph",
                       "v": [n, [[int(j)] if i % 7 else [] for i, j in enumerate(r.integers(0, n, n))],
                             [[1.0] if i % 7 else [] for i in range(n)]]}],
        lambda a: graph_csr(a[0]), peer_components, pick=first_seen, pk=first_seen,
        note="labels up to renumbering"),
    # text
    Row("text.fuzzy.levenshtein_distance", "s024", [1_000, 10_000], lambda n, r: list(text_pair(r, n)),
        lambda a: (a[0], a[1]), lambda i: __import__("Levenshtein").distance(*i), resident=(0, 1), mark=NAMED,
        note="peer python-Levenshtein"),
    Row("text.fuzzy.jaro_similarity", "s024", [1_000, 10_000], lambda n, r: list(text_pair(r, n)),
        lambda a: (a[0], a[1]), lambda i: __import__("Levenshtein").jaro(*i), tol=(1e-12, 0), resident=(0, 1),
        ref=lambda a: textbook_jaro(a[0], a[1]), note=JARO_NOTE),
    Row("text.fuzzy.jaro_winkler_similarity", "s024", [1_000, 10_000], lambda n, r: list(text_pair(r, n)) + [0.1],
        lambda a: (a[0], a[1]), lambda i: __import__("Levenshtein").jaro_winkler(*i), tol=(1e-12, 0),
        resident=(0, 1), ref=lambda a: textbook_jaro(a[0], a[1], a[2]), note=JARO_NOTE),
    Row("text.fuzzy.hamming_distance", "s024", [10_000, 1_000_000], lambda n, r: list(text_pair(r, n)),
        lambda a: (a[0], a[1]), lambda i: __import__("Levenshtein").hamming(*i), resident=(0, 1)),
    # signal processing
    Row("fft.fft", "s008", [4_096, 65_536, 262_144], lambda n, r: [floats(r, n)], lambda a: (A(a[0]),),
        lambda i: np.fft.fft(i[0]), out=lambda z: np.stack([z.real, z.imag], 1).tolist(),
        pick=lambda r: [v(c) for c in r], tol=("scaled", 1e-13),
        note="within 1e-13 of the largest magnitude"),
    Row("fft.power_spectrum", "s008", [4_096, 65_536, 262_144], lambda n, r: [floats(r, n)], lambda a: (A(a[0]),),
        lambda i: np.abs(np.fft.fft(i[0])) ** 2 / i[0].size, tol=("scaled", 1e-13),
        note="|X|^2 / n, within 1e-13 of the largest"),
    Row("signal.dsp.convolve", "s021", [(10_000, 64), (100_000, 256)],
        lambda s, r: [floats(r, s[0]), floats(r, s[1])], lambda a: (A(a[0]), A(a[1])),
        lambda i: np.convolve(i[0], i[1]), tol=(1e-9, 1e-11), resident=(0, 1)),
    Row("signal.dsp.cumsum", "s021", [100_000, 1_000_000], lambda n, r: [floats(r, n)], lambda a: (A(a[0]),),
        lambda i: np.cumsum(i[0]), tol=(1e-9, 1e-9)),
    Row("signal.dsp.diff", "s021", [100_000, 1_000_000], lambda n, r: [floats(r, n)], lambda a: (A(a[0]),),
        lambda i: np.diff(i[0])),
    Row("signal.dsp.moving_average", "s021", [100_000, 1_000_000], lambda n, r: [floats(r, n), 9],
        lambda a: (A(a[0]), a[1]), peer_moving_average, tol=(1e-9, 1e-12), note="centred, edges shrink"),
    Row("signal.dsp.autocorrelation", "s021", [10_000, 100_000], lambda n, r: [floats(r, n), 50],
        lambda a: (A(a[0]), a[1]), peer_autocorr, tol=(1e-9, 1e-12), note="50 lags"),
    Row("signal.dsp.detrend_linear", "s021", [100_000, 1_000_000], lambda n, r: [floats(r, n)],
        lambda a: (A(a[0]),), lambda i: __import__("scipy.signal").signal.detrend(i[0]), tol=(1e-8, 1e-9)),
    Row("signal.filter.rms", "s021", [100_000, 1_000_000], lambda n, r: [floats(r, n)], lambda a: (A(a[0]),),
        lambda i: np.sqrt(np.mean(i[0] ** 2)), tol=(1e-12, 0)),
    Row("sorting.quicksort", "s021", [100_000, 1_000_000], lambda n, r: [floats(r, n)], lambda a: (A(a[0]),),
        lambda i: np.sort(i[0])),
    Row("sorting.counting_sort_int", "s021", [100_000, 1_000_000], lambda n, r: [r.integers(0, 1000, n).tolist()],
        lambda a: (A(a[0]),), lambda i: np.sort(i[0])),
    # finance
    Row("finance.npv", "s008", [1_000, 100_000], lambda n, r: [0.001, (r.standard_normal(n) * 100).tolist()],
        lambda a: (a[0], A(a[1])), lambda i: (i[1] / (1 + i[0]) ** np.arange(i[1].size)).sum(), tol=(1e-9, 1e-9),
        resident=(1,), note="first flow at t = 0"),
    Row("finance.sharpe_ratio", "s008", [100_000, 1_000_000],
        lambda n, r: [(r.standard_normal(n) * 0.01 + 0.001).tolist(), 0.0002],
        lambda a: (A(a[0]), a[1]), lambda i: (i[0].mean() - i[1]) / i[0].std(), tol=(1e-10, 0),
        note="population deviation"),
    Row("finance.max_drawdown", "s008", [100_000, 1_000_000],
        lambda n, r: [(100 * np.exp(np.cumsum(r.standard_normal(n) * 0.01))).tolist()],
        lambda a: (A(a[0]),), lambda i: peer_drawdown(i[0]), tol=(1e-12, 0)),
    Row("risk.value_at_risk", "s020", [100_000, 1_000_000],
        lambda n, r: [(r.standard_normal(n) * 0.01).tolist(), 0.95],
        lambda a: (A(a[0]), a[1]), lambda i: -np.quantile(i[0], 1 - i[1]), tol=(1e-12, 1e-15), mark=NAMED),
    Row("risk.conditional_var", "s020", [100_000, 1_000_000],
        lambda n, r: [(r.standard_normal(n) * 0.01).tolist(), 0.95],
        lambda a: (A(a[0]), a[1]), lambda i: peer_cvar(i), tol=(1e-12, 1e-15), mark=NAMED),
    # robust statistics
    Row("anomaly.percentile", "s000", [100_000, 1_000_000], lambda n, r: [floats(r, n), 30.0],
        lambda a: (A(a[0]), a[1]), lambda i: np.percentile(i[0], i[1]), tol=(1e-15, 0), mark=NAMED),
    Row("anomaly.mad", "s000", [100_000, 1_000_000], lambda n, r: [floats(r, n)],
        lambda a: (A(a[0]),), lambda i: __import__("scipy.stats").stats.median_abs_deviation(i[0]),
        tol=(1e-15, 0), mark=NAMED, note="no consistency factor"),
    Row("inference.robust.robust_scale_mad", "s011", [100_000, 1_000_000], lambda n, r: [floats(r, n), n],
        lambda a: (A(a[0]),), lambda i: __import__("scipy.stats").stats.median_abs_deviation(i[0], scale="normal"),
        tol=(1e-15, 0), mark=NAMED),
    # checksums and message authentication, over text
    Row("crypto.crc32.crc32", "s004", [1_000_000, 16_000_000], lambda n, r: [letters(r, n)],
        lambda a: (a[0].encode(),), lambda i: __import__("zlib").crc32(i[0]), note="peer zlib.crc32"),
    Row("crypto.hmac.hmac_sha256", "s004", [1_000_000, 16_000_000], lambda n, r: [letters(r, 32), letters(r, n)],
        lambda a: (a[0].encode(), a[1].encode()),
        lambda i: __import__("hmac").new(i[0], i[1], __import__("hashlib").sha256).hexdigest(), resident=(1,),
        note="peer hmac + hashlib; a 32-byte key"),
    # graph kernels: components of adjacency lists, eigenvector centrality
    Row("network_analysis.connected_components", "s015", [(100_000, 75_000), (1_000_000, 750_000)],
        lambda s, r: [pair_lists(s[0], r.integers(0, s[0], (s[1], 2)))],
        lambda a: (__import__("networkx").from_dict_of_lists(dict(enumerate(a[0]))),),
        lambda i: sorted(sorted(c) for c in __import__("networkx").connected_components(i[0])),
        pick=lambda r: [x for c in r for x in c + [-1]], pk=lambda o: [x for c in o for x in c + [-1]],
        note="undirected: each edge in both lists; peer networkx"),
    Row("graph_analytics.centrality.graph_eigenvector_centrality", "s010", [(1_000, 100), (2_000, 1_000)],
        lambda s, r: list(csr_graph(r, s[0], 4)) + [s[0], s[1], 1e-9],
        lambda a: (csr_from_lists(a[0], a[1], a[2], a[3]).reverse(copy=False), a[4]),
        lambda i: __import__("networkx").eigenvector_centrality(i[0], max_iter=i[1], tol=1e-6),
        out=lambda d: [d[k] for k in sorted(d)], pick=lambda r: v(r)[9], tol=(1e-9, 1e-12), resident=(0, 1, 2),
        ref=lambda a: shifted_power_iteration(a[0], a[1], a[2], a[3], a[4]),
        note="n x passes, about 5n edges; peer networkx on the reverse (stops at tol 1e-6); checked: NumPy, same passes"),
    # survival and rank statistics
    Row("survival.log_rank_statistic", "s023", [100_000, 1_000_000],
        lambda n, r: censored_times(r, n) + censored_times(r, n),
        lambda a: (A(a[0]), A(a[1], bool), A(a[2]), A(a[3], bool)), lambda i: peer_log_rank(*i), tol=(1e-9, 0),
        resident=(0, 1, 2, 3), note="n subjects in each group, times of one decimal; peer NumPy searchsorted"),
    Row("hypothesis.sign_test", "s011", [100_000, 1_000_000], lambda n, r: [np.round(floats(r, n), 2).tolist(), 0.0],
        lambda a: (A(a[0]), a[1]), lambda i: peer_sign_test(*i), out=lambda o: o[0],
        note="values of 2 decimals (ties at 0); peer NumPy counts and scipy.stats.binomtest"),
    Row("hypothesis.fisher_exact_2x2", "s011", [10_000, 1_000_000],
        lambda n, r: [n // 4 + n // 50, n // 4 - n // 50, n // 4 - n // 50, n // 4 + n // 50],
        lambda a: tuple(a), lambda i: __import__("scipy.stats").stats.hypergeom.pmf(i[0], sum(i), i[0] + i[1], i[0] + i[2]),
        tol=(1e-7, 0), resident=(), mark="pinned: the log sum's order",
        note="a table of n, rows and columns of n / 2; peer scipy.stats.hypergeom.pmf"),
    # string replies
    Row("text.string_utils.str_upper", "s024", [1_000_000, 8_000_000], lambda n, r: [prose(r, n)],
        lambda a: (a[0],), lambda i: i[0].upper(), note="words, a line break every 80 bytes or so"),
    Row("text.string_utils.str_reverse", "s024", [1_000_000, 8_000_000], lambda n, r: [prose(r, n)],
        lambda a: (a[0],), lambda i: i[0][::-1], note="words, a line break every 80 bytes or so; peer s[::-1]"),
    Row("crypto.base64.b64_encode", "s004", [750_000, 6_000_000], lambda n, r: [prose(r, n)],
        lambda a: (a[0],), lambda i: __import__("base64").b64encode(i[0].encode()).decode(),
        note="reply 4/3 of the text"),
    Row("crypto.base64.b64_url_decode", "s004", [750_000, 6_000_000],
        lambda n, r: [__import__("base64").urlsafe_b64encode(r.integers(0, 256, n, np.uint8).tobytes()).decode()],
        lambda a: (a[0],), lambda i: __import__("base64").urlsafe_b64decode(i[0]).decode("latin-1"),
        note="n random bytes, all 256 values: a reply dense with escapes and two-byte characters"),
    # texts that are only read
    Row("text.string_utils.str_contains", "s024", [1_000_000, 8_000_000], lambda n, r: (lambda t: [t, t[n // 2:n // 2 + 12]])(prose(r, n)),
        lambda a: (a[0], a[1]), lambda i: i[1] in i[0], note="a part of 12 bytes from the middle of the text"),
    Row("text.string_utils.str_pad_left", "s024", [1_000_000, 8_000_000], lambda n, r: [prose(r, n), n + 8, "*"],
        lambda a: (a[0], a[1], a[2]), lambda i: i[0].rjust(i[1], i[2]), note="eight bytes of fill before the text"),
    Row("pattern.trim", "s017", [1_000_000, 8_000_000], lambda n, r: ["  \n" + prose(r, n) + "\t "],
        lambda a: (a[0],), lambda i: i[0].strip(" \t\n\r"), note="blanks at both ends"),
    # fused multiply-add loops
    Row("polynomial.poly_multiply", "s018", [2_000, 20_000], lambda n, r: [floats(r, n), floats(r, n)],
        lambda a: (A(a[0]), A(a[1])), lambda i: np.polynomial.polynomial.polymul(i[0], i[1]),
        tol=("scaled", 1e-12), resident=(0, 1), note="ascending coefficients, two of n"),
    Row("dimensionality.covariance_matrix", "s005", [(1_000, 50), (10_000, 100)],
        lambda s, r: [(lambda x: x - x.mean(axis=0))(r.standard_normal(s)).tolist()],
        lambda a: (A(a[0]),), lambda i: np.cov(i[0], rowvar=False), pick=np.ravel, pk=np.ravel,
        tol=("scaled", 1e-12), note="n rows x p columns, centred"),
    # Newton's method on the net present value
    Row("finance.irr", "s008", [10_000, 100_000], lambda n, r: [[-30.0] + r.uniform(1, 2, n - 1).tolist(), 0.04],
        lambda a: (A(a[0]), a[1]), peer_irr, tol=(1e-9, 1e-12),
        note="root near 0.05, from a guess below it; peer scipy.optimize.newton"),
    # greedy trees
    Row("regression_tree.build_tree", "s019", [(1_000, 5), (5_000, 5)],
        lambda s, r: (lambda x: [x.tolist(), (x @ np.arange(1.0, s[1] + 1) + 0.1 * r.standard_normal(s[0])).tolist(),
                                 6, 2])(r.standard_normal(s)),
        lambda a: (A(a[0]), A(a[1])),
        lambda i: __import__("sklearn.tree").tree.DecisionTreeRegressor(max_depth=6, random_state=0).fit(*i).tree_,
        out=lambda t: sorted(t.value.ravel()[t.feature < 0].tolist()),
        pick=lambda r: sorted(val for f, val in zip(v(r)[0], v(r)[4]) if f == -1), tol=(1e-9, 1e-12), resident=(0, 1),
        note="depth 6, n rows x p features; leaf values (tied cuts may name other features)"),
    # nested lists decoded: many tiny rows, short rows of numbers, a flat list
    Row("json.writer.json_build_object", "s012", [1_000_000, 4_000_000], lambda n, r: [[[""]] * n],
        lambda a: (a[0],), lambda i: "{" + ",".join(json.dumps(p[0]) + ":" + p[1] for p in i[0] if len(p) >= 2) + "}",
        note='rows [""] (pairs of one string are skipped); peer the same join over the lists'),
    Row("matrix_ops.matrix_norm_inf", "s013", [(200_000, 4), (2_000_000, 4)],
        lambda s, r: [np.round(r.uniform(0, 1, s), 3).tolist()],
        lambda a: (A(a[0]),), lambda i: np.abs(i[0]).sum(axis=1).max(), tol=(1e-12, 0),
        note="n rows of 4 values of 3 decimals; the largest absolute row sum"),
    Row("linalg.vec_norm", "s012", [400_000, 4_000_000], lambda n, r: [np.round(r.uniform(0, 1, n), 6).tolist()],
        lambda a: (A(a[0]),), lambda i: np.linalg.norm(i[0]), tol=(1e-12, 0), note="values of 6 decimals"),
    # a logarithm per value
    Row("information_theory.cross_entropy", "s011", [100_000, 1_000_000],
        lambda n, r: [(lambda p: (p / p.sum()).tolist())(r.uniform(0.01, 1, n)),
                      (lambda q: (q / q.sum()).tolist())(r.uniform(0.01, 1, n))],
        lambda a: (A(a[0]), A(a[1])), lambda i: -np.sum(i[0] * np.log2(i[1])), tol=(1e-8, 0), resident=(0, 1),
        note="two positive distributions of n"),
    Row("information_theory.mutual_information", "s011", [(100, 1_000), (1_000, 1_000)],
        lambda s, r: [(lambda j: (j / j.sum()).tolist())(r.uniform(0.01, 1, s))], lambda a: (A(a[0]),),
        lambda i: (lambda h: h(i[0].sum(axis=1)) + h(i[0].sum(axis=0)) - h(i[0].ravel()))(
            lambda p: -np.sum(p * np.log2(p))), tol=(1e-8, 1e-10),
        note="rows x columns, a positive joint distribution"),
    Row("image_similarity.psnr_flat", "s011", [100_000, 1_000_000],
        lambda n, r: [r.uniform(0, 255, n).tolist(), r.uniform(0, 255, n).tolist(), 1000, n // 1000, 255.0],
        lambda a: (A(a[0]), A(a[1]), a[4]), lambda i: 10 * np.log10(i[2] ** 2 / np.mean((i[0] - i[1]) ** 2)),
        tol=(1e-9, 0), resident=(0, 1), note="two images of 1000 x n / 1000 values in 0 ... 255, peak 255"),
    # a reversed text, a product of linear factors, a common subsequence
    Row("string_distance.string_reverse", "s023", [1_000_000, 8_000_000], lambda n, r: [accented_prose(r, n)],
        lambda a: (a[0],), lambda i: i[0][::-1],
        note="n bytes of words, one letter in six of two or three bytes; by code points, peer s[::-1]"),
    Row("polynomial.poly_from_roots", "s018", [1_000, 4_000], lambda n, r: [r.uniform(-0.1, 0.1, n).tolist()],
        lambda a: (A(a[0]),), lambda i: np.poly(i[0])[::-1], tol=("scaled", 1e-12),
        note="n roots in [-0.1, 0.1]; peer numpy.poly, reversed to ascending"),
    Row("text.fuzzy.fuzzy_ratio", "s024", [1_000, 10_000], lambda n, r: list(text_pair(r, n)),
        lambda a: (a[0], a[1]), lambda i: __import__("Levenshtein").ratio(*i), resident=(0, 1),
        note="2 LCS / (|a| + |b|); peer python-Levenshtein's ratio (the same quotient)"),
    # dense kernels: an inverse, all-pairs distances, Lloyd's passes
    Row("linalg_ext.mat_condition_number", "s012", [100, 300], lambda n, r: [matrix_rec(r.standard_normal((n, n)))],
        lambda a: (A(a[0]["v"][0]).reshape(a[0]["v"][1], -1),), lambda i: np.linalg.cond(i[0], np.inf),
        tol=(1e-8, 0), note="n x n standard normal; infinity norm (numpy.linalg.cond(a, inf))"),
    Row("graph.weighted.floyd_warshall", "s010", [200, 500], lambda n, r: [n, weighted_edges(r, n, 4)],
        lambda a: (dense_weights(a[0], a[1]),),
        lambda i: __import__("scipy.sparse.csgraph").sparse.csgraph.floyd_warshall(i[0], directed=True),
        out=lambda d: np.where(np.isinf(d), 1e18, d).tolist(), tol=(1e-12, 0),
        note="4 n random directed edges of weight 1 ... 10; peer scipy csgraph on the dense table"),
    Row("ml.clustering.kmeans", "s014", [(10_000, 20), (50_000, 20)],
        lambda s, r: [labels_blobs(r, s[0], s[1], 10)[0].tolist(), 10, 100, 1e-6],
        lambda a: (A(a[0]), a[1], a[2]),
        lambda i: __import__("sklearn.cluster").cluster.KMeans(n_clusters=i[1], n_init=10, max_iter=i[2], tol=1e-6,
                                                               algorithm="lloyd", random_state=0).fit(i[0]),
        out=lambda km: [km.cluster_centers_.tolist(), km.labels_.tolist(), float(km.inertia_), int(km.n_iter_)],
        pick=lambda r: v(r)[2], pk=lambda o: o[2], tol=(1e-2, 0),
        note="n x d blobs, k = 10, 10 starts of at most 100 passes; peer scikit-learn KMeans (lloyd, n_init 10, "
             "its tol scaled by the data's variance); inertia within 1%"),
]


# ---- running --------------------------------------------------------------

def agree(row, ours, peer):
    a, b = row.pick(ours), row.pk(peer)
    if row.tol is None:
        if isinstance(a, (list, tuple)) or isinstance(b, (list, tuple)):
            return np.array_equal(np.asarray(a), np.asarray(b))
        return a == b
    if row.tol[0] == "scaled":
        a, b = np.asarray(a, float), np.asarray(b, float)
        return a.shape == b.shape and float(np.max(np.abs(a - b))) <= row.tol[1] * float(np.max(np.abs(b)))
    rtol, atol = row.tol
    a, b = np.asarray(a, float), np.asarray(b, float)
    return a.shape == b.shape and bool(np.allclose(a, b, rtol=rtol, atol=atol))


def peer_whole(row, text):
    args = json.loads(text)["args"]
    return json.dumps({"result": row.out(row.call(row.conv(args)))})


def batch_of(row, args):
    """A one-item batch: the requests that may name resident datasets."""
    item = json.dumps({"module": row.module, "function": row.function, "args": args}, separators=(",", ":"))
    return '{"type":"batch_execute","requests":[' + item + "]}"


def size_label(s):
    if isinstance(s, tuple):
        return " x ".join("{:,}".format(x) for x in s)
    return "{:,}".format(s)


PING = '{"type":"ping"}'


def measure(args, chosen, workers):
    """Checks every case once, then times the rounds; the table's rows."""
    cases = []  # (row, size, text, resident_text or None, ok, message)
    for row in chosen:
        w = workers[row.worker]
        for idx, size in enumerate(row.sizes):
            # Each case its own stream, so that --only draws the same inputs.
            a = row.build(size, np.random.default_rng([args.seed, zlib.crc32(row.name.encode()), idx]))
            text = request(row.function, row.module, a)
            reply = w.ask(text)
            rep = json.loads(reply)
            peer = json.loads(peer_whole(row, text))["result"]
            if row.ref is not None:
                peer = row.ref(a)
            msg = ""
            if "result" not in rep:
                ok, msg = False, "our reply: " + reply[:200]
            else:
                try:
                    ok = agree(row, rep["result"], peer)
                except Exception as e:  # a shape the pick does not fit
                    ok, msg = False, "compare: %r" % e
                if not ok and not msg:
                    msg = "ours %s / peer %s" % (str(row.pick(rep["result"]))[:120], str(row.pk(peer))[:120])
            # The same call with its large arguments resident.
            ref = list(a)
            for pos in row.resident:
                opened = json.loads(w.ask('{"type":"dataset_open","value":' + json.dumps(a[pos]) + "}"))
                ref[pos] = "@" + opened["handle"] if "handle" in opened else None
            rtext = None
            if all(x is not None for x in ref):
                rtext = batch_of(row, ref)
                if w.ask(rtext) != '{"results":[' + reply + '],"count":1,"ok":1,"failed":0,"stopped_early":false}':
                    rtext = None
            cases.append([row, size, text, rtext, ok, msg, reply])
            if not ok:
                print("DIFF %s %s: %s" % (row.name, size_label(size), msg), file=sys.stderr)

    # A call of under 2 ms is timed over as many back-to-back turns as make
    # about 2 ms (at most 200), as a caller making it in a loop sees it.
    reps = []
    for row, size, text, *_rest in cases:
        t = time.perf_counter()
        workers[row.worker].ask(text)
        reps.append(max(1, min(200, int(0.002 / max(time.perf_counter() - t, 1e-6)))))
    times = {i: {"ours": [], "ours_call": [], "peer": [], "peer_call": [], "ratio": []} for i in range(len(cases))}
    for round_no in range(args.rounds):
        for i, (row, size, text, rtext, *_rest) in enumerate(cases):
            w = workers[row.worker]
            n = reps[i]

            def our_turn():
                # A ping first: the worker is awake, and what the last
                # request gave back is settled, before the timed round trips.
                w.ask(PING)
                t = time.perf_counter()
                for _ in range(n):
                    w.ask(text)
                ours = (time.perf_counter() - t) / n
                if rtext is not None:
                    w.ask(PING)
                    t = time.perf_counter()
                    for _ in range(n):
                        w.ask(rtext)
                    times[i]["ours_call"].append((time.perf_counter() - t) / n)
                return ours

            def peer_turn():
                t = time.perf_counter()
                for _ in range(n):
                    peer_whole(row, text)
                peer = (time.perf_counter() - t) / n
                inp = row.conv(json.loads(text)["args"])
                t = time.perf_counter()
                for _ in range(n):
                    row.call(inp)
                times[i]["peer_call"].append((time.perf_counter() - t) / n)
                return peer

            # The side that goes first alternates by round, so that neither
            # always starts right after the other side's large case before.
            if round_no % 2 == 0:
                ours = our_turn()
                peer = peer_turn()
            else:
                peer = peer_turn()
                ours = our_turn()
            times[i]["ours"].append(ours)
            times[i]["peer"].append(peer)
            times[i]["ratio"].append(ours / peer)

    med = lambda xs: statistics.median(xs) if xs else None  # noqa: E731
    table = []
    for i, (row, size, text, rtext, ok, msg, reply) in enumerate(cases):
        t = times[i]
        ours, peer, ratio = med(t["ours"]), med(t["peer"]), med(t["ratio"])
        oc, pc = med(t["ours_call"]), med(t["peer_call"])
        table.append((row, size, len(text), ours, peer, ratio, oc / pc if oc is not None and pc else None, ok))
    return table


def blas_kernel():
    """The BLAS the peer's NumPy runs, its kernel and threads, and the settings unset for it."""
    try:
        from threadpoolctl import threadpool_info
        found = ["%s %s (%s, %s threads)" % (i.get("internal_api"), i.get("version"), i.get("architecture"),
                                             i.get("num_threads")) for i in threadpool_info()]
    except ImportError:
        found = []
    unset = ", unset " + ", ".join("%s=%s" % kv for kv in sorted(HELD_BACK.items())) if HELD_BACK else ""
    return (", ".join(found) or "BLAS not reported by threadpoolctl") + unset


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build-dir", default="build-rel")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--cores", default="2-4")
    ap.add_argument("--only", default=None, help="rows whose name holds one of these comma-separated texts")
    ap.add_argument("--markdown", action="store_true")
    ap.add_argument("--seed", type=int, default=20261231)
    args = ap.parse_args()

    os.sched_setaffinity(0, parse_cores(args.cores))
    print("peer: %s" % blas_kernel(), file=sys.stderr)
    chosen = [r for r in rows if args.only is None or any(part in r.name for part in args.only.split(","))]
    if not chosen:
        raise SystemExit("no row matches %r" % args.only)

    tmp = tempfile.mkdtemp(prefix="vorn_lib_vs_py_")
    workers = {}
    try:
        for b in sorted({r.worker for r in chosen}):
            binary = os.path.join(args.build_dir, "worker_" + b)
            if not os.path.exists(binary):
                raise SystemExit("missing %s (build it: cmake --build %s --target worker_%s)" %
                                 (binary, args.build_dir, b))
            workers[b] = Worker(binary, os.path.join(tmp, b + ".sock"))
        table = measure(args, chosen, workers)
    finally:
        for w in workers.values():
            w.close()
        shutil.rmtree(tmp, ignore_errors=True)


    fmt_ms = lambda s: "%.3f" % (s * 1e3) if s < 0.01 else "%.1f" % (s * 1e3)  # noqa: E731
    if args.markdown:
        print("| function | size | request | ours ms | peer ms | ours / peer | call alone | agree | mark |")
        print("|---|---|---|---|---|---|---|---|---|")
    else:
        print("%-56s %-16s %9s %9s %9s %7s %7s %5s  %s" %
              ("function", "size", "req KB", "ours ms", "peer ms", "ratio", "call", "agree", "mark"))
    for row, size, nbytes, ours, peer, ratio, call, ok in table:
        cells = (row.name, size_label(size), "%.0f" % (nbytes / 1024), fmt_ms(ours), fmt_ms(peer), "%.2f" % ratio,
                 "%.2f" % call if call is not None else "-", "yes" if ok else "DIFF", row.mark)
        if args.markdown:
            print("| `%s` | %s | %s KB | %s | %s | %s | %s | %s | %s |" % cells)
        else:
            print("%-56s %-16s %9s %9s %9s %7s %7s %5s  %s" % cells)
    bad = sum(1 for r in table if not r[7])
    print("\n%d cases, %d rounds, cores %s; %d disagree" % (len(table), args.rounds, args.cores, bad),
          file=sys.stderr)


if __name__ == "__main__":
    main()
