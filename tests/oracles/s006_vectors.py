#!/usr/bin/python3
"""eigen_full and election of worker_s006 as models written from their
documented rules: the cyclic Jacobi sweeps (fused sums exact through
fractions, plain rotation products), the swapping selection sort of the
eigenvalues and the column sign rule, the Gram-matrix SVD; and the eight
counting rules with a literal instant runoff (a full recount every round).

Run with no arguments: replays tests/library/s006/eigen_full.cases and
election.cases and checks every ok and generic expectation the models
cover, then checks the eigenvalues of the models against numpy.linalg.eigh.
"""
import math
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checks  # noqa: E402
from checks import Checker, TESTS_DIR, decode_rows, decode_typed, read_cases, wire_text  # noqa: E402
from simcore import split_array  # noqa: E402


def fma(a, b, c):
    if not all(math.isfinite(v) for v in (a, b, c)):
        return a * b + c
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    return float(exact) if exact != 0 else a * b + c


class Refused(Exception):
    pass


def jacobi(a, n, max_sweeps, tol):
    if max_sweeps < 1:
        max_sweeps = 50
    if tol <= 0:
        tol = 1e-12
    s = [(a[i * n + j] + a[j * n + i]) * 0.5 for i in range(n) for j in range(n)]
    v = [1.0 if i == j else 0.0 for i in range(n) for j in range(n)]

    def off():
        t = 0.0
        for i in range(n):
            for j in range(i + 1, n):
                t = fma(2.0 * s[i * n + j], s[i * n + j], t)
        return math.sqrt(t)

    f2 = 0.0
    for x in s:
        f2 = fma(x, x, f2)
    sweeps, converged = 0, f2 == 0
    if not converged:
        thresh = math.sqrt(f2) * tol
        converged = off() <= thresh
        while not converged:
            for p in range(n - 1):
                for q in range(p + 1, n):
                    x = s[p * n + q]
                    if x == 0:
                        continue
                    theta = (s[q * n + q] - s[p * n + p]) / (2.0 * x)
                    root = math.sqrt(theta * theta + 1.0)
                    t = 1.0 / (theta + root) if theta >= 0 else -1.0 / (root - theta)
                    s[p * n + p] = s[p * n + p] - t * x
                    s[q * n + q] = s[q * n + q] + t * x
                    s[p * n + q] = s[q * n + p] = 0.0
                    c = 1.0 / math.sqrt(t * t + 1.0)
                    sn = t * c
                    for k in range(n):
                        if k in (p, q):
                            continue
                        y, z = s[k * n + p], s[k * n + q]
                        s[k * n + p] = s[p * n + k] = c * y - sn * z
                        s[k * n + q] = s[q * n + k] = sn * y + c * z
                    for r in range(n):
                        y, z = v[r * n + p], v[r * n + q]
                        v[r * n + p] = c * y - sn * z
                        v[r * n + q] = sn * y + c * z
            sweeps += 1
            if off() <= thresh:
                converged = True
            elif sweeps >= max_sweeps:
                break
    perm = list(range(n))
    for i in range(n - 1):
        best = i
        for j in range(i + 1, n):
            if s[perm[j] * n + perm[j]] > s[perm[best] * n + perm[best]]:
                best = j
        perm[i], perm[best] = perm[best], perm[i]
    values = [s[k * n + k] for k in perm]
    vectors = [0.0] * (n * n)
    for j, k in enumerate(perm):
        big = 0
        for r in range(1, n):
            if abs(v[r * n + k]) > abs(v[big * n + k]):
                big = r
        flip = v[big * n + k] < 0
        for r in range(n):
            vectors[r * n + j] = -v[r * n + k] if flip else v[r * n + k]
    return values, vectors, sweeps, converged


def record(tag, fields):
    for f in fields:
        if isinstance(f, list) and not all(math.isfinite(x) for x in f):
            raise Refused()
    return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(wire_text(f) for f in fields))


def eigh_symmetric(m, n, max_sweeps=50, tol=1e-12):
    if n < 0 or (1 <= n <= 200 and len(m) != n * n):
        raise Refused()  # a negative order, or a matrix not n * n long
    if not 1 <= n <= 200:
        return record("EighResult", [[], [], 0, False])
    return record("EighResult", list(jacobi(m, n, max_sweeps, tol)))


def svd_via_eigh(m, rows, cols, max_sweeps=50, tol=1e-12):
    if rows < 0 or cols < 0 or (1 <= cols <= 200 and rows >= cols and len(m) != rows * cols):
        raise Refused()  # a negative size, or a matrix not rows * cols long
    if not 1 <= cols <= 200 or rows < cols:
        return record("SVDResult", [[], [], [], False])
    n = cols
    g = [0.0] * (n * n)
    for i in range(n):
        for j in range(i, n):
            t = 0.0
            for r in range(rows):
                t = fma(m[r * n + i], m[r * n + j], t)
            g[i * n + j] = g[j * n + i] = t
    values, v, _, converged = jacobi(g, n, max_sweeps, tol)
    sigma = [math.sqrt(0.0 if x < 0 else x) for x in values]
    u = [0.0] * (rows * n)
    for j in range(n):
        if sigma[j] > 1e-12 * sigma[0] and sigma[j] != 0:
            for r in range(rows):
                t = 0.0
                for k in range(n):
                    t = fma(m[r * n + k], v[k * n + j], t)
                u[r * n + j] = t / sigma[j]
    return record("SVDResult", [u, sigma, v, converged])


# ---- election -------------------------------------------------------------------


def valid(ballots, n):
    return n >= 1 and all(0 <= e < n for b in ballots for e in b)


def capped(n, pairwise=False):
    if n < 0:
        raise Refused()  # no count of candidates
    if n > (8192 if pairwise else 65536):
        raise Refused()


def pairwise(ballots, n):
    m = [[0] * n for _ in range(n)]
    for b in ballots:
        for i in range(len(b)):
            for j in range(i + 1, len(b)):
                m[b[i]][b[j]] += 1
    return m


def first_best(values, start):
    best, value = -1, start
    for i, x in enumerate(values):
        if x > value:
            best, value = i, x
    return best


def borda(ballots, n):
    s = [0.0] * n
    for b in ballots:
        for k, e in enumerate(b):
            s[e] += float(n - 1 - k)
    return s


def runoff(ballots, n):
    if n == 1:
        return 0
    alive, remaining = [True] * n, n
    while remaining >= 2:
        count = [0] * n
        for b in ballots:
            for e in b:
                if alive[e]:
                    count[e] += 1
                    break
        total = sum(count)
        for c in range(n):
            if alive[c] and 2 * count[c] > total:
                return c
        low = min([total + 1] + [count[c] for c in range(n) if alive[c]])
        for c in range(n):
            if alive[c] and count[c] == low and remaining >= 2:
                alive[c] = False
                remaining -= 1
    return next((c for c in range(n) if alive[c]), -1)


def election(function, ballots, n):
    pair_rules = ("pairwise_matrix", "condorcet_winner", "copeland_scores")
    capped(n, function in pair_rules)
    if not valid(ballots, n):
        return [] if function in ("pairwise_matrix", "borda_count", "copeland_scores") else -1
    # No vote cast: no winner.
    if function in ("plurality", "borda_winner", "approval_voting", "instant_runoff") and not any(ballots):
        return -1
    if function == "plurality":
        counts = [0] * n
        for b in ballots:
            if b:
                counts[b[0]] += 1
        return first_best(counts, -1)
    if function == "borda_count":
        return borda(ballots, n)
    if function == "borda_winner":
        return first_best(borda(ballots, n), -1.0)
    if function == "approval_voting":
        counts = [0] * n
        for b in ballots:
            for e in b:
                counts[e] += 1
        return first_best(counts, -1)
    if function == "instant_runoff":
        return runoff(ballots, n)
    if n * (n + 1) * 2 > 64 * 1024 * 1024 and function == "pairwise_matrix":
        raise Refused()
    m = pairwise(ballots, n)
    if function == "pairwise_matrix":
        return m
    if function == "condorcet_winner":
        for c in range(n):
            if all(m[c][d] > m[d][c] for d in range(n) if d != c):
                return c
        return -1
    s = [0.0] * n
    for i in range(n):
        for j in range(i + 1, n):
            if m[i][j] > m[j][i]:
                s[i] += 1.0
            elif m[i][j] < m[j][i]:
                s[j] += 1.0
            else:
                s[i] += 0.5
                s[j] += 0.5
    return s


def model(module, function, args_text):
    tokens = split_array(args_text)
    try:
        if module == "eigen_full" and function in ("eigh_symmetric", "svd_via_eigh"):
            f = eigh_symmetric if function == "eigh_symmetric" else svd_via_eigh
            need = 2 if f is eigh_symmetric else 3
            if not need <= len(tokens) <= need + 2:
                return None
            # the matrix, its sizes and the sweep cap as Int, the tolerance a Float64
            kinds = "L" + "I" * (need - 1) + "IF"
            args = [read(k, t) for k, t in zip(kinds, tokens)]
            return "ok " + f(*args)
        if module == "election" and len(tokens) == 2:
            return "ok " + wire_text(election(function, read("R", tokens[0]), read("I", tokens[1])))
    except Refused:
        return "generic"
    return None


def read(kind, token):
    """One argument read strictly (checks.decode_typed; "R" the ballots, a
    list of Int lists); what the binder refuses is the generic failure."""
    try:
        return decode_rows("N", token) if kind == "R" else decode_typed(kind, token)
    except checks.Refused:
        raise Refused()


def main():
    c = Checker()
    for module in ("eigen_full", "election"):
        path = os.path.join(TESTS_DIR, "library", "s006", module + ".cases")
        for suite, calls in read_cases(path, module):
            for no, mod, function, args, expectation in calls:
                if expectation.split(" ")[0] not in ("ok", "generic"):
                    continue
                got = model(mod, function, args)
                if got is None:
                    continue
                c.true("%s:%d %s %s" % (mod, no, function, args[:60]), got == expectation, got, expectation)
    try:
        import numpy as np
    except ImportError:
        np = None
    if np is not None:
        rng = np.random.default_rng(11)
        for n in (2, 3, 6, 12):
            a = rng.uniform(-1, 1, (n, n))
            values, _, _, converged = jacobi([float(x) for x in a.ravel()], n, 50, 1e-12)
            ref = np.linalg.eigh((a + a.T) / 2)[0][::-1]
            c.true("model eigenvalues vs numpy.linalg.eigh, n = %d" % n,
                   converged and max(abs(x - y) for x, y in zip(values, ref)) < 1e-12, values, list(ref))
    c.finish()


if __name__ == "__main__":
    main()
