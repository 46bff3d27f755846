#!/usr/bin/python3
"""The analysis modules dimensionality, decision_analysis,
decision_ml_fusion, dependency and differentiate of worker_s005, modelled
from their documented rules with Python floats: fused multiply-adds exact
through fractions, the runtime's e^x and ln from simcore, plain sums as
explicit left-to-right loops.

Run with no arguments: it checks the documented worked examples against the
model, anchors the model on independent references (numpy.linalg.eigh and
numpy.cov for the components, numpy.gradient for the finite differences,
numpy's polyder, networkx for the dependency walks, math.exp
and math.log for the utilities), and replays
tests/library/s005/<module>.cases: every ok, nonfinite, generic, arity and
unknown expectation must equal the model's. With --fill <file> it writes the
model's expectation after each call whose expectation line is a lone "?" (a
drafting aid; review what it writes).
"""
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_record, decode_rows, decode_typed, div, fill_cases, replay_cases  # noqa: E402
from simcore import eexp, eln, fma, ftext, split_array  # noqa: E402

# Refusals past the sizes a call may take: a result must fit the 64 MB reply
# frame (every value at least "0.0," or an id at least "0,"), and a call
# spends at most 2^32 steps: WORK counts the multiply-adds of covariance sums,
# projections and sensitivity rows, 4 steps each.
REPLY_CAP = 64 * 1024 * 1024
BUDGET = 2 ** 32
WORK = BUDGET // 4


def plain_sum(values):
    s = 0.0
    for v in values:
        s += v
    return s


def fma_dot(xs, ys):
    s = 0.0
    for x, y in zip(xs, ys):
        s = fma(x, y, s)
    return s


# ---------------------------------------------------------- dimensionality

def need_width(rows, width):
    if any(len(r) < width for r in rows):
        raise Refused()


def column_means(data):
    if not data or not data[0]:
        return []
    p = len(data[0])
    need_width(data, p)
    return [div(plain_sum(r[j] for r in data), float(len(data))) for j in range(p)]


def center_data(data):
    if not data:
        return []
    means = column_means(data)
    return [[r[j] - means[j] for j in range(len(means))] for r in data]


def covariance_matrix(x):
    if len(x) < 2 or not x[0]:
        return []
    p = len(x[0])
    need_width(x, p)
    if len(x) * p * p > WORK:
        raise Refused()
    d = float(len(x) - 1)
    return [[div(fma_dot((r[i] for r in x), (r[j] for r in x)), d) for j in range(p)] for i in range(p)]


def step_cost(n):
    """Steps of one iteration pass on an n x n matrix: n + 4 dot products of
    length n, 2n + 8 steps each."""
    return (n + 4) * (2 * n + 8)


def power_iteration_call(m, iterations=100):
    v, passes = power_iteration(m, iterations)
    if passes * step_cost(len(m)) > BUDGET:
        raise Refused()
    return v


def power_iteration(m, iterations):
    """The iterate and the passes begun (each paid as it begins)."""
    n = len(m)
    if n == 0:
        return [], 0
    need_width(m, n)
    v = [1.0 / math.sqrt(n)] * n
    key = lambda x: struct.pack("<%dd" % n, *x)  # noqa: E731
    history, seen = [v], {key(v): 0}
    for t in range(1, max(iterations, 0) + 1):
        if t * step_cost(n) > BUDGET:
            return v, t  # refused as this pass begins
        w = [fma_dot(m[i][:n], v) for i in range(n)]
        norm = math.sqrt(fma_dot(w, w))
        if norm < 1e-15:
            return v, t
        nv = [div(x, norm) for x in w]
        if key(nv) == key(v):  # a fixed point repeats
            return nv, t
        if key(nv) in seen:
            # A cycle: no later pass stops, so all `iterations` run.
            s = seen[key(nv)]
            return history[s + (iterations - s) % (t - s)], iterations
        seen[key(nv)] = t
        history.append(nv)
        v = nv
    return v, max(iterations, 0)


def eigenvalue_from_vector(m, v):
    k = len(v)
    if k == 0 or len(m) < k or any(len(m[i]) < k for i in range(k)):
        raise Refused()  # no vector, or no k x k block to take it through
    vv = vw = 0.0
    for i in range(k):
        w = fma_dot(m[i][:k], v)
        vv = fma(v[i], v[i], vv)
        vw = fma(v[i], w, vw)
    if vv < 1e-30:
        return 0.0
    q = div(vw, vv)
    return q if math.isfinite(q) else 0.0


def deflate_matrix(m, eigenvalue, v):
    n = len(m)
    if n == 0 or len(v) < n or any(len(r) < n for r in m):
        return []
    out = []
    for c in range(n):
        t = v[c] * eigenvalue
        out.append([fma(-v[b], t, m[c][b]) for b in range(n)])
    return out


def pca(data, n_components):
    if n_components < 0:
        raise Refused()
    if len(data) < 2:
        return [[], [], [], []]
    p = len(data[0])
    k = max(0, min(n_components, p))
    need_width(data, p)
    means = column_means(data)
    c = covariance_matrix(center_data(data))  # 4 steps a multiply-add of its sums
    spent = 4 * len(data) * p * p
    total = plain_sum(c[i][i] for i in range(p))
    comps, eig = [], []
    m = c
    for _ in range(k):
        # Each component pays its quotient and deflation (3p^2) as it
        # begins, then its iteration's passes.
        v, passes = power_iteration(m, 200)
        spent += 3 * p * p + passes * step_cost(p)
        if spent > BUDGET:
            raise Refused()
        lam = eigenvalue_from_vector(m, v)
        lam = lam if lam > 0 else 0.0
        comps.append(v)
        eig.append(lam)
        m = deflate_matrix(m, lam, v)
    if k >= 1:
        ratio = [div(e, total) for e in eig] if total > 1e-15 else [0.0] * k
    else:
        ratio = []
    return [comps, eig, ratio, means]


def transform_pca(data, model):
    comps, means = model[0], model[3]
    if not data or not comps:
        return []
    m = len(means)
    if len(data) * len(comps) * m > WORK:
        raise Refused()
    need_width(data, m)
    need_width(comps, m)
    if m == 0:
        return [[0.0] * len(comps) for _ in data]
    out = []
    for r in data:
        centred = [r[j] - means[j] for j in range(m)]
        out.append([fma_dot(centred, comp[:m]) for comp in comps])
    return out


def pca_record(value):
    return '{"__corvane_struct":"PCAResult","v":[%s]}' % ",".join(enc(f) for f in value)


def pca_arg(token):
    """A PCAResult argument: the tagged record (the tag may be left out) of
    exactly four fields, each read as its type."""
    return decode_record("PCAResult", "MLLL", token)


# ------------------------------------------------------- decision_analysis

def paired(a, b):
    """Paired lists of one value per state; unequal lengths are refused."""
    if len(a) != len(b):
        raise Refused()


def alternatives(payoffs):
    """A choice needs an alternative: a matrix with no row is refused."""
    if not payoffs:
        raise Refused()


def expected_value(values, probs):
    paired(values, probs)
    if not values:
        return 0.0
    return fma_dot(values, probs)


def utility(x, eta, exp=eexp, ln=eln):
    x = 1e-15 if x <= 0 else x
    if abs(eta - 1.0) < 1e-12:
        return ln(x)
    t = min(max((1.0 - eta) * ln(x), -20.0), 20.0)
    return div(exp(t), 1.0 - eta)


def expected_utility(outcomes, probs, eta, exp=eexp, ln=eln):
    paired(outcomes, probs)
    if not outcomes:
        return 0.0
    return fma_dot([utility(x, eta, exp, ln) for x in outcomes], probs)


def row_ev(payoffs, row, probs):
    return fma_dot(payoffs[row], probs) if probs else 0.0


def first_best(scores, better):
    best, choice = scores[0], 0
    for i, s in enumerate(scores):
        if better(s, best):
            best, choice = s, i
    return choice, best


def decision_matrix_best(payoffs, probs):
    alternatives(payoffs)
    if any(len(r) < len(probs) for r in payoffs):
        return -1
    return first_best([row_ev(payoffs, i, probs) for i in range(len(payoffs))], lambda a, b: a > b)[0]


def minimax_regret(payoffs):
    alternatives(payoffs)
    m = len(payoffs[0])
    if any(len(r) < m for r in payoffs):
        return -1
    best = [first_best([r[j] for r in payoffs], lambda a, b: a > b)[1] for j in range(m)]
    regrets = []
    for r in payoffs:
        g = 0.0
        for j in range(m):
            if best[j] - r[j] > g:
                g = best[j] - r[j]
        regrets.append(g)
    least, choice = 1e300, 0
    for i, g in enumerate(regrets):
        if g < least:
            least, choice = g, i
    return choice


def scan(payoffs, score):
    # No alternative is refused; Laplace passes over empty rows, so only
    # empty rows leave no row to choose: -1.
    alternatives(payoffs)
    if score is laplace_score and not any(payoffs):
        return -1
    choice, best = 0, -1e300
    for i, r in enumerate(payoffs):
        s = score(r)
        if s > best:
            best, choice = s, i
    return choice


def rmin(r):
    if not r:
        raise Refused()
    return first_best(r, lambda a, b: a < b)[1]


def rmax(r):
    if not r:
        raise Refused()
    return first_best(r, lambda a, b: a > b)[1]


def hurwicz_criterion(payoffs, alpha):
    return scan(payoffs, lambda r: fma(1.0 - alpha, rmin(r), alpha * rmax(r)))


def laplace_score(r):
    return div(plain_sum(r), float(len(r)))


def value_of_perfect_info(payoffs, probs):
    alternatives(payoffs)
    if any(len(r) < len(probs) for r in payoffs):
        return 0.0
    best_ev = first_best([row_ev(payoffs, i, probs) for i in range(len(payoffs))], lambda a, b: a > b)[1]
    if not probs:
        return 0.0
    cols = [first_best([r[j] for r in payoffs], lambda a, b: a > b)[1] for j in range(len(probs))]
    return fma_dot(cols, probs) - best_ev


def sensitivity_range(payoffs, state, steps=100):
    if not payoffs:
        return []
    m = len(payoffs[0])
    if state < 0 or state >= m or any(len(r) < m for r in payoffs) or steps <= 0:
        return []
    if steps * 8 > REPLY_CAP or steps * (len(payoffs) + 1) * m > WORK:
        raise Refused()
    out = []
    for k in range(steps):
        q = 0.5 if steps < 2 else k / (steps - 1)
        rest = (1.0 - q) / (m - 1) if m > 1 else 0.0
        probs = [q if j == state else rest for j in range(m)]
        out.append([q, float(decision_matrix_best(payoffs, probs))])
    return out


# ------------------------------------------------------ decision_ml_fusion

def value_under_model(a, b, c, d):
    if not 0 <= d <= 1:
        raise Refused()  # p is no probability
    return a * fma(d, b, (1 - d) * c)


def weight(a, b, exp=eexp, ln=eln):
    if a < 0 or a > 1 or b < 0:
        raise Refused()  # p is no probability, or a negative temperature
    if a > 0 and b > 0:
        return exp(div(ln(a), b))
    if a == 0:
        return 0.0
    return 0.0 if a < 1 else 1.0  # the limit at temperature 0


def exploration(a, b, c, d, ln=eln):
    if b < 0:
        raise Refused()
    if b == 0:
        return math.inf  # the untried arm's bonus: refused as non-finite
    if c <= 0:
        raise Refused()  # an arm with visits lies within a positive total
    q = div(ln(c), b)
    return fma(d, math.sqrt(q), a) if q >= 0 else math.nan


FUSION = {
    "ml_to_simulation_weight": (2, weight),
    "simulation_to_objective": (3, lambda a, b, c: fma(-b, c, a)),
    "expected_value_under_model": (4, value_under_model),
    "regret_from_prediction": (3, lambda a, b, c: abs(a - b) * c),
    "counterfactual_utility": (2, lambda a, b: a - b),
    "policy_gradient_advantage": (2, lambda a, b: a - b),
    "reward_shaping_potential": (3, lambda a, b, c: fma(a, b, -c)),
    "multi_objective_scalarize": (4, lambda a, b, c, d: div(abs(a - b) * c, positive(d - b))),
    "model_confidence_gate": (4, lambda a, b, c, d: a if c <= b else d),
    "adaptive_exploration_rate": (4, exploration),
}


# --------------------------------------------------------------- dependency

def order_text_bytes(n):
    """Bytes of "0,1,...,n-1," (each id with its separator)."""
    total, low, width = 0, 0, 2
    while low < n:
        high = low * 10 if low else 10
        total += (min(n, high) - low) * width
        low, width = high, width + 1
    return total


def resolve_order(n, edges):
    if n < 1:
        return []
    if order_text_bytes(n) > REPLY_CAP:
        raise Refused()
    indeg, dependents = [0] * n, [[] for _ in range(n)]
    for e in edges:
        if len(e) >= 2 and 0 <= e[0] < n and 0 <= e[1] < n:
            dependents[e[1]].append(e[0])
            indeg[e[0]] += 1
    queue = [i for i in range(n) if indeg[i] == 0]
    head = 0
    while head < len(queue):
        u = queue[head]
        head += 1
        for a in dependents[u]:
            indeg[a] -= 1
            if indeg[a] == 0:
                queue.append(a)
    return queue if len(queue) == n else []


def dep_lists(edges):
    lists = {}
    for e in edges:
        if len(e) >= 2:
            if e[0] < 0:
                raise Refused()
            lists.setdefault(e[0], []).append(e[1])
    return lists


def transitive_deps(pid, edges):
    lists = dep_lists(edges)
    if pid < 0:
        return []
    seen, out, work = set(), [], [pid]
    head = 0
    while head < len(work):
        u = work[head]
        head += 1
        for v in lists.get(u, []):
            if v < 0:
                raise Refused()
            if v not in seen:
                seen.add(v)
                out.append(v)
                work.append(v)
    return out


def dependency_depth(pid, edges):
    lists = dep_lists(edges)
    if pid < 0:
        return 0
    memo, active = {}, set()

    def longest(u):
        if u in memo:
            return memo[u]
        if u in active:
            raise Refused()
        active.add(u)
        best = 0
        for v in lists.get(u, []):
            if v < 0:
                raise Refused()
            best = max(best, longest(v) + 1)
        active.discard(u)
        memo[u] = best
        return best

    return longest(pid)


def find_conflicts(constraints):
    out = []
    for i, a in enumerate(constraints):
        for j in range(i + 1, len(constraints)):
            b = constraints[j]
            if len(a) >= 3 and len(b) >= 3 and a[0] == b[0] and not (a[2] >= b[1] and b[2] >= a[1]):
                out.append([i, j])
    return out


def nonneg_n(n):
    if n < 0:
        raise Refused()  # a negative package count
    return n


def install_plan(n, edges, target):
    deps = transitive_deps(target, edges)
    order = resolve_order(n, edges)
    needed = {d for d in deps if 0 <= d < n}
    if 0 <= target < n:
        needed.add(target)
    return [i for i in order if i in needed]


def reverse_deps(pid, edges):
    out = []
    for e in edges:
        if len(e) >= 2 and e[1] == pid and e[0] not in out:
            out.append(e[0])
    return out


# ------------------------------------------------------------ differentiate

def forward(y, h):
    return [div(y[i + 1] - y[i], h) for i in range(len(y) - 1)]


def central(y, h):
    n = len(y)
    if n < 2:
        return [0.0] * n
    h2 = h + h
    return [div(y[1] - y[0], h)] + [div(y[i + 1] - y[i - 1], h2) for i in range(1, n - 1)] + \
        [div(y[n - 1] - y[n - 2], h)]


def second(y, h):
    hh = h * h
    return [div(fma(y[i], -2.0, y[i + 1]) + y[i - 1], hh) for i in range(1, len(y) - 1)]


def finite_or_zero(v):
    return v if math.isfinite(v) else 0.0


def positive(v):
    if not v > 0:
        raise Refused()
    return v


def gradient(y, x):
    n = len(y)
    if n < 2:
        return [0.0] * n
    if len(x) < n:
        raise Refused()  # an x for every y
    if any(x[i + 1] - x[i] == 0 for i in range(n - 1)) or any(x[i + 1] - x[i - 1] == 0 for i in range(1, n - 1)):
        raise Refused()  # no slope across a zero spacing

    def end(a, b):
        return div(y[b] - y[a], x[b] - x[a])

    g = [end(0, 1)]
    for i in range(1, n - 1):
        span = x[i + 1] - x[i - 1]
        hs, hd = x[i] - x[i - 1], x[i + 1] - x[i]
        hs2, hd2 = hs * hs, hd * hd
        u = fma(hs2, y[i + 1], (hd2 - hs2) * y[i])
        g.append(div(fma(-hd2, y[i - 1], u), (hs * hd) * span))
    g.append(end(n - 2, n - 1))
    return g


# ------------------------------------------------------------ the interface

F, I, FL, FM, IM, PCA = "f", "i", "fl", "fm", "im", "pca"

MODULES = {
    "dimensionality": {
        "column_means": ([FM], column_means, FL),
        "center_data": ([FM], center_data, FM),
        "covariance_matrix": ([FM], covariance_matrix, FM),
        "power_iteration": ([FM, I], power_iteration_call, FL),
        "eigenvalue_from_vector": ([FM, FL], eigenvalue_from_vector, F),
        "deflate_matrix": ([FM, F, FL], deflate_matrix, FM),
        "pca": ([FM, I], pca, PCA),
        "transform_pca": ([FM, PCA], transform_pca, FM),
    },
    "decision_analysis": {
        "expected_value": ([FL, FL], expected_value, F),
        "expected_utility": ([FL, FL, F], expected_utility, F),
        "decision_matrix_best": ([FM, FL], decision_matrix_best, I),
        "minimax_regret": ([FM], minimax_regret, I),
        "hurwicz_criterion": ([FM, F], hurwicz_criterion, I),
        "value_of_perfect_info": ([FM, FL], value_of_perfect_info, F),
        "sensitivity_range": ([FM, I, I], sensitivity_range, FM),
        "maximin": ([FM], lambda p: scan(p, rmin), I),
        "maximax": ([FM], lambda p: scan(p, rmax), I),
        "laplace_criterion": ([FM], lambda p: scan(p, laplace_score), I),
    },
    "decision_ml_fusion": {name: ([F] * count, f, F) for name, (count, f) in FUSION.items()},
    "dependency": {
        "resolve_order": ([I, IM], lambda n, e: resolve_order(nonneg_n(n), e), "il"),
        "has_cycle": ([I, IM], lambda n, e: nonneg_n(n) >= 1 and not resolve_order(n, e), "b"),
        "transitive_deps": ([I, IM], transitive_deps, "il"),
        "dependency_depth": ([I, IM], dependency_depth, I),
        "is_compatible": ([I, I, I], lambda v, lo, hi: lo <= v <= hi, "b"),
        "find_conflicts": ([IM], find_conflicts, IM),
        "install_plan": ([I, IM, I], lambda n, e, t: install_plan(nonneg_n(n), e, t), "il"),
        "reverse_deps": ([I, IM], reverse_deps, "il"),
    },
    "differentiate": {
        "derivative_forward": ([FL, F], forward, FL),
        "derivative_backward": ([FL, F], forward, FL),
        "derivative_central": ([FL, F], central, FL),
        "second_derivative": ([FL, F], second, FL),
        "gradient": ([FL, FL], gradient, FL),
        "poly_derivative_coeffs": ([FL], lambda c: [float(i + 1) * c[i + 1] for i in range(len(c) - 1)], FL),
    },
}

# Trailing defaults: (module, function) -> the value of the last argument.
DEFAULTS = {("dimensionality", "power_iteration"): 100, ("decision_analysis", "sensitivity_range"): 100}


def decode(kind, token):
    """One argument read strictly from its token (checks.decode_typed): a
    Float64 a finite JSON number, an Int the whole number its token is, a
    list a JSON array (null empty; a Float64 list also the "@u8:" form)."""
    if kind == PCA:
        return pca_arg(token)
    if kind == IM:
        return decode_rows("N", token)
    return decode_typed({F: "F", I: "I", FL: "L", FM: "M"}[kind], token)


def enc(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if not math.isfinite(value):
            raise OverflowError()
        return ftext(value)
    return "[" + ",".join(enc(v) for v in value) + "]"


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, f, result = table[function]
    args = split_array(args_text)
    default = DEFAULTS.get((module, function))
    if len(args) != len(kinds) and not (default is not None and len(args) == len(kinds) - 1):
        want = "%d or %d" % (len(kinds) - 1, len(kinds)) if default is not None else str(len(kinds))
        return "arity %d %s" % (len(args), want)
    try:
        values = [decode(k, a) for k, a in zip(kinds, args)]
        out = f(*(values + [default] if len(args) < len(kinds) else values))
        if result == F:
            out = float(out)
            return "ok " + ftext(out) if math.isfinite(out) else "nonfinite"
        text = pca_record(out) if result == PCA else enc(out)
    except (Refused, OverflowError):
        return "generic"
    return "ok " + text


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s005", module + ".cases")


# ------------------------------------------------------- worked examples

def stated(c):
    s2 = 1 / math.sqrt(2)
    comps, eig, ratio, means = pca([[1, 2], [3, 4], [5, 6]], 2)
    c.true("pca example: means (3, 4)", means == [3.0, 4.0], means, [3.0, 4.0])
    c.true("pca example: both components (1/sqrt 2, 1/sqrt 2)",
           all(abs(x - s2) < 1e-15 for v in comps for x in v), comps, s2)
    c.true("pca example: eigenvalues 8 and 0, ratios 1 and 0",
           abs(eig[0] - 8) < 1e-12 and eig[1] == 0.0 and abs(ratio[0] - 1) < 1e-12 and ratio[1] == 0.0,
           (eig, ratio), ([8, 0], [1, 0]))
    u = expected_utility([math.exp(21)], [1.0], 2.0)
    c.true("utility at eta 2, outcome >= e^20: -e^-20", abs(u + math.exp(-20)) <= 1e-9 * math.exp(-20), u,
           -math.exp(-20))
    u = expected_utility([0.0], [1.0], 2.0)
    c.true("utility at eta 2, outcome 0: -e^20", abs(u + math.exp(20)) <= 1e-9 * math.exp(20), u, -math.exp(20))
    u = expected_utility([0.0], [1.0], 1.0)
    c.true("utility at eta 1, outcome 0: ln 1e-15 ~ -34.54", abs(u - math.log(1e-15)) < 1.2e-9, u, -34.54)
    w = weight(0.25, 2.0)
    c.true("ml_to_simulation_weight(0.25, 2) ~ 0.5", abs(w - 0.5) < 1e-9, w, 0.5)
    for args, want in [((4, [[1, 0], [2, 0], [3, 1], [3, 2]]), [0, 1, 2, 3]), ((3, [[2, 0], [1, 0]]), [0, 2, 1]),
                       ((3, [[5, 0]]), [0, 1, 2]), ((2, [[1, 1]]), []), ((3, [[0, 1], [1, 0]]), [])]:
        got = resolve_order(*args)
        c.true("resolve_order%r" % (args,), got == want, got, want)
    got = install_plan(4, [[1, 0], [2, 1], [3, 0]], 2)
    c.true("install_plan example", got == [0, 1, 2], got, [0, 1, 2])
    got = find_conflicts([[7, 1, 3], [7, 4, 6], [7, 2, 5], [8, 1, 1]])
    c.true("find_conflicts example", got == [[0, 1]], got, [[0, 1]])
    try:
        got = gradient([0, 1, 4], [0, 0, 2])
    except Refused:
        got = "refused"
    c.true("gradient with a zero spacing", got == "refused", got, "refused")


# --------------------------------------------------- independent anchors

def anchors(c):
    import numpy as np
    rng = random.Random(5)
    # Components: eigenvalues and the spanned directions of numpy's eigh on
    # numpy's covariance (well separated spectra, so the iteration converges).
    for trial in range(4):
        p, n = 3 + trial % 2, 12 + 5 * trial
        scales = [4.0 / (1 + 2 * j) for j in range(p)]
        data = [[rng.gauss(0, 1) * scales[j] + 0.3 * j for j in range(p)] for _ in range(n)]
        comps, eig, ratio, means = pca(data, p)
        cov = np.cov(np.array(data), rowvar=False)
        c.true("covariance vs numpy.cov (%d)" % trial,
               np.allclose(np.array(covariance_matrix(center_data(data))), cov, rtol=1e-12, atol=1e-12), "", "")
        w, vecs = np.linalg.eigh(cov)
        w, vecs = w[::-1], vecs[:, ::-1]
        c.true("eigenvalues vs eigh (%d)" % trial, np.allclose(eig, w, rtol=1e-7, atol=1e-9), eig, list(w))
        dots = [abs(float(np.dot(comps[j], vecs[:, j]))) for j in range(p)]
        c.true("components span eigh's vectors (%d)" % trial, all(abs(d - 1) < 1e-6 for d in dots), dots, 1.0)
        c.true("ratios vs eigh (%d)" % trial, np.allclose(ratio, w / np.trace(cov), rtol=1e-7), ratio, "")
        proj = transform_pca(data, [comps, eig, ratio, means])
        ref = (np.array(data) - np.array(data).mean(axis=0)) @ np.array(comps).T
        c.true("transform vs numpy projection (%d)" % trial, np.allclose(proj, ref, rtol=1e-12, atol=1e-12), "", "")
    # Finite differences against numpy.gradient and polyder.
    for trial in range(4):
        n = 4 + 3 * trial
        x = sorted(rng.uniform(-3, 3) for _ in range(n))
        y = [rng.uniform(-5, 5) for _ in range(n)]
        ref = np.gradient(np.array(y), np.array(x), edge_order=1)
        c.true("gradient vs numpy.gradient (%d)" % trial, np.allclose(gradient(y, x), ref, rtol=1e-11, atol=1e-11),
               gradient(y, x), list(ref))
        ref = np.gradient(np.array(y), 0.25, edge_order=1)
        c.true("central vs numpy.gradient (%d)" % trial, np.allclose(central(y, 0.25), ref, rtol=1e-12), "", "")
        ref = np.diff(np.array(y)) / 0.25
        c.true("forward vs numpy.diff (%d)" % trial, np.allclose(forward(y, 0.25), ref, rtol=1e-12), "", "")
        ref = np.polynomial.polynomial.polyder(np.array(y))
        got = MODULES["differentiate"]["poly_derivative_coeffs"][1](y)
        c.true("poly derivative vs polyder (%d)" % trial, list(ref) == got, got, list(ref))
    # Utilities against the C library's exp and log.
    for eta in (0.5, 2.0, 3.5, -1.0, 1.0):
        xs = [rng.uniform(0.1, 1e5) for _ in range(5)]
        ps = [rng.random() for _ in xs]
        got = expected_utility(xs, ps, eta)
        ref = expected_utility(xs, ps, eta, math.exp, math.log)
        c.true("expected_utility eta %g vs libm" % eta, abs(got - ref) <= 1e-8 * abs(ref), got, ref)
    for a, b in ((0.25, 2.0), (0.9, 0.25), (0.3, 3.0), (1e-5, 0.5)):
        got, ref = weight(a, b), a ** (1 / b)
        # ln is good to 1.2e-9 absolute, which the division by b scales.
        c.true("ml_to_simulation_weight(%g, %g) vs a ** (1/b)" % (a, b), abs(got - ref) <= (1e-9 + 1.2e-9 / b) * ref, got, ref)
    for args in ((0.5, 10.0, 100.0, 2.0), (-1.0, 3.0, 7.5, 0.25)):
        got, ref = exploration(*args), exploration(*args, ln=math.log)
        c.true("adaptive_exploration_rate%r vs math.log" % (args,), abs(got - ref) <= 1e-9 * abs(ref), got, ref)
    # Dependency walks against networkx on random graphs: the order must be
    # complete and put every dependency first.
    import networkx as nx
    for trial in range(6):
        n = 8 + trial
        edges = [[rng.randrange(n), rng.randrange(n)] for _ in range(2 * n)]
        if trial % 2 == 0:  # acyclic: every edge from a higher to a lower id
            edges = [[max(a, b), min(a, b)] for a, b in edges if a != b]
        g = nx.DiGraph()
        g.add_nodes_from(range(n))
        g.add_edges_from((a, b) for a, b in edges)
        order = resolve_order(n, edges)
        acyclic = nx.is_directed_acyclic_graph(g)
        c.true("cycle test vs networkx (%d)" % trial, (not order) == (not acyclic), order, acyclic)
        if order:
            pos = {v: i for i, v in enumerate(order)}
            c.true("order valid and complete (%d)" % trial,
                   sorted(order) == list(range(n)) and all(pos[b] < pos[a] for a, b in edges), order, "")
        for v in range(n):
            deps = transitive_deps(v, edges)
            want = nx.descendants(g, v) | ({v} if any(v in cyc for cyc in nx.simple_cycles(g)) else set())
            c.true("transitive_deps(%d) vs descendants (%d)" % (v, trial), set(deps) == want and len(deps) == len(want),
                   deps, sorted(want))
            if acyclic:
                sub = g.subgraph(nx.descendants(g, v) | {v})
                want = nx.dag_longest_path_length(sub)
                got = dependency_depth(v, edges)
                c.true("dependency_depth(%d) vs networkx (%d)" % (v, trial), got == want, got, want)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    stated(c)
    anchors(c)
    replay_cases(c, MODULES, case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
