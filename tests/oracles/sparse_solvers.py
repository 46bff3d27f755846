#!/usr/bin/env python3
"""Model of the direct and iterative solvers of sparse_numerics.factor and
sparse_numerics.iterative: dense LU with first-maximum partial pivoting
(columns below 1e-15 skipped), Gaussian elimination on [A | b], forward and
back substitution, Cholesky, the storage-order CSR products, CG and PCG with
the Jacobi and symmetric Gauss-Seidel preconditioners, CGLS and restarted
GMRES with Givens rotations, each step in the specified order with every
fused multiply-add rounded once (exact rationals, then one rounding).

Run with no arguments: every call listed in CASES below is answered by the
model and the call line with its "ok" line must stand in the case files of
tests/library/s022; the exit status is 1 on any mismatch. With --print the
case lines are printed instead.
"""
import json
import math
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import Checker  # noqa: E402

EPS = 1e-15


def fma(a, b, c):
    """a * b + c rounded once."""
    if not all(math.isfinite(v) for v in (a, b, c)):
        return a * b + c
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    if exact == 0:
        # An exact zero: -0 only when both the product and c are -0.
        prod_neg = math.copysign(1.0, a) * math.copysign(1.0, b) < 0
        if (a == 0 or b == 0) and c == 0 and prod_neg and math.copysign(1.0, c) < 0:
            return -0.0
        return 0.0
    try:
        return float(exact)
    except OverflowError:
        return math.inf if exact > 0 else -math.inf


def dot(a, b):
    s = 0.0
    for x, y in zip(a, b):
        s = fma(x, y, s)
    return s


def kahan_sum(values):
    s = c = 0.0
    for v in values:
        y = v - c
        t = s + y
        c = (t - s) - y
        s = t
    return s


# ---- Wire text -----------------------------------------------------------------


class F(float):
    """A Float64 field or element (written with a decimal point)."""


def enc(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        if not math.isfinite(v):
            raise ValueError("non-finite value in a result")
        return repr(float(v))
    if isinstance(v, int):
        return str(v)
    if isinstance(v, str):
        return json.dumps(v)
    if isinstance(v, list):
        return "[" + ",".join(enc(x) for x in v) + "]"
    raise TypeError(v)


def rec(tag, *fields):
    return '{"__corvane_struct":"%s","v":%s}' % (tag, enc(list(fields)))


def floats(v):
    return [float(x) for x in v]


# ---- CSR -----------------------------------------------------------------------

MAX_DIM = 1 << 26


def validate(ip, ix, vals, nr, nc):
    if nr < 0 or nc < 0:
        return 1
    if nr > MAX_DIM or nc > MAX_DIM:
        return 9
    if len(ix) != len(vals):
        return 2
    if len(ip) != nr + 1:
        return 3
    if ip[0] != 0:
        return 4
    if any(ip[i] < ip[i - 1] for i in range(1, len(ip))):
        return 5
    if ip[nr] != len(ix):
        return 6
    if any(c < 0 or c >= nc for c in ix):
        return 7
    return 0


def matvec(A, x):
    ip, ix, vals, nr, nc = A
    y = []
    for r in range(nr):
        acc = 0.0
        for k in range(ip[r], ip[r + 1]):
            acc = fma(vals[k], x[ix[k]], acc)
        y.append(acc)
    return y


def matvec_t(A, x):
    ip, ix, vals, nr, nc = A
    y = [0.0] * nc
    for r in range(nr):
        for k in range(ip[r], ip[r + 1]):
            y[ix[k]] = fma(x[r], vals[k], y[ix[k]])
    return y


def to_dense(A):
    ip, ix, vals, nr, nc = A
    d = [0.0] * (nr * nc)
    for r in range(nr):
        for k in range(ip[r], ip[r + 1]):
            d[r * nc + ix[k]] = vals[k] + d[r * nc + ix[k]]
    return d


def from_dense(rows):
    """CSR arrays of a dense list of rows, zeros left out."""
    ip, ix, vals = [0], [], []
    for row in rows:
        for j, v in enumerate(row):
            if v != 0:
                ix.append(j)
                vals.append(float(v))
        ip.append(len(ix))
    return [ip, ix, vals, len(rows), len(rows[0]) if rows else 0]


# ---- Dense kernels ----------------------------------------------------------------


def first_max_pivot(m, width, k, n):
    best, mag = k, 0.0
    for r in range(k, n):
        a = abs(m[r * width + k])
        if a > mag:
            best, mag = r, a
    return best, mag


def mat_lu(d, n):
    u = list(d)
    lo = [1.0 if i == j else 0.0 for i in range(n) for j in range(n)]
    perm = list(range(n))
    for k in range(n):
        p, mag = first_max_pivot(u, n, k, n)
        if mag < EPS:
            continue
        if p != k:
            for j in range(n):
                u[k * n + j], u[p * n + j] = u[p * n + j], u[k * n + j]
            for j in range(k):
                lo[k * n + j], lo[p * n + j] = lo[p * n + j], lo[k * n + j]
            perm[k], perm[p] = perm[p], perm[k]
        for i in range(k + 1, n):
            f = u[i * n + k] / u[k * n + k]
            lo[i * n + k] = f
            for j in range(k, n):
                u[i * n + j] = fma(-f, u[k * n + j], u[i * n + j])
    return lo, u, perm


def mat_solve(d, n, b):
    w = n + 1
    g = []
    for i in range(n):
        g += d[i * n:(i + 1) * n] + [b[i]]
    for k in range(n):
        p, mag = first_max_pivot(g, w, k, n)
        if mag < EPS:
            return [0.0] * n
        if p != k:
            for j in range(w):
                g[k * w + j], g[p * w + j] = g[p * w + j], g[k * w + j]
        for i in range(k + 1, n):
            f = g[i * w + k] / g[k * w + k]
            for j in range(k, w):
                g[i * w + j] = fma(-f, g[k * w + j], g[i * w + j])
    x = [0.0] * n
    for i in range(n - 1, -1, -1):
        s = g[i * w + n]
        for j in range(i + 1, n):
            s = fma(-g[i * w + j], x[j], s)
        x[i] = 0.0 if abs(g[i * w + i]) < EPS else s / g[i * w + i]
    return x


def min_abs_diag(flat, n):
    d = abs(flat[0])
    for i in range(1, n):
        v = abs(flat[i * (n + 1)])
        if v < d:
            d = v
    return d


def factor_entries(lo, u, n):
    return sum(1 for i in range(n) for j in range(n) if abs(lo[i * n + j] if j < i else u[i * n + j]) > EPS)


def cholesky(rows):
    n = len(rows)
    L = [[0.0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i + 1):
            s = 0.0
            for k in range(j):
                s = fma(L[i][k], L[j][k], s)
            if i == j:
                d = rows[i][i] - s
                if d <= 0:
                    return []
                L[i][i] = math.sqrt(d)
            else:
                L[i][j] = (rows[i][j] - s) / L[j][j]
    return L


def tri_solve(a, n, b, lower, transposed=False):
    """(status, n, norm, values) of forward (lower) or back substitution."""
    if n < 0 or len(a) != n * n or len(b) != n:
        return (1, 0, -1.0, [])
    if n == 0:
        return (0, 0, 0.0, [])
    if any(abs(a[i * (n + 1)]) < EPS for i in range(n)):
        return (4, 0, -1.0, [])
    if not all(math.isfinite(v) for v in b):
        return (1, 0, -1.0, [])

    def at(i, j):
        return a[j * n + i] if transposed else a[i * n + j]

    x = [0.0] * n
    order = range(n) if lower else range(n - 1, -1, -1)
    for i in order:
        s = 0.0
        for j in (range(i) if lower else range(i + 1, n)):
            s = fma(at(i, j), x[j], s)
        x[i] = (b[i] - s) / at(i, i) if at(i, i) != 0 else 0.0
    return (0, n, math.sqrt(dot(x, x)), x)


def chol_solve(flat, n, b):
    y = tri_solve(flat, n, b, True)
    if y[0] != 0:
        return (y[0], 0, -1.0, [])
    return tri_solve(flat, n, y[3], False, transposed=True)


def residual(A, x, b):
    if validate(*A) != 0 or len(x) != A[4]:
        return (1, 0, -1.0, [])
    y = matvec(A, x)
    if len(y) != len(b):
        return (1, 0, -1.0, [])
    r = [yi - bi for yi, bi in zip(y, b)]
    return (0, len(r), math.sqrt(dot(r, r)), r)


def factor_vector(t):
    return rec("FactorVector", t[0], t[1], F(t[2]), floats(t[3]))


# ---- Factor module -------------------------------------------------------------------


def csr_lu_factor(ip, ix, vals, nr, nc):
    empty = [0, False, 0.0, 0, 0, [], [], [], [], [], [], []]
    if validate(ip, ix, vals, nr, nc) != 0:
        return [2] + empty
    if nr != nc:
        return [3] + empty
    n = nr
    if n == 0:
        return [0, 0, False, 0.0, 0, 0, [], [], [], [], list(ip), [], []]
    lo, u, perm = mat_lu(to_dense([ip, ix, vals, nr, nc]), n)
    inv = [0] * n
    for i in range(n):
        inv[perm[i]] = i
    mp = min_abs_diag(u, n)
    singular = mp < EPS
    fill = max(0, factor_entries(lo, u, n) - len(vals))
    return [4 if singular else 0, n, singular, mp, len(vals), fill, lo, u, perm, inv, list(ip), list(ix),
            floats(vals)]


def sparse_lu(lu):
    return rec("SparseLU", *lu)


def refusal(s):
    return [s, 0, 5, 0, False, -1.0, 0.0, 0, []]


def sparse_solve(t):
    return rec("SparseSolve", *(t[:5] + [F(t[5]), F(t[6]), t[7], floats(t[8])]))


def csr_lu_solve(lu, b):
    st, n, singular, mp, nnz, fill, lo, u, perm, inv, ip, ix, vals = lu
    if st != 0:
        return [4, n, 5, 0, True, -1.0, mp, fill, []] if singular else refusal(5)
    if n < 0 or singular or len(perm) != n or len(inv) != n or len(lo) != n * n or len(u) != n * n:
        return refusal(5)
    if nnz != len(vals) or validate(ip, ix, vals, n, n) != 0:
        return refusal(5)
    if len(b) != n:
        return refusal(1)
    if n == 0:
        return [0, 0, 4, 0, False, 0.0, 0.0, 0, []]
    if any(p < 0 or p >= n for p in perm):
        return refusal(1)
    if any(inv[p] != i for i, p in enumerate(perm)):
        return refusal(5)
    c = [b[p] for p in perm]
    y = tri_solve(lo, n, c, True)
    if y[0] == 4:
        return [4, n, 5, 0, True, -1.0, mp, fill, []]
    if y[0] != 0:
        return refusal(y[0])
    x = tri_solve(u, n, y[3], False)
    if x[0] == 4:
        return [4, n, 5, 0, True, -1.0, mp, fill, []]
    if x[0] != 0:
        return refusal(x[0])
    r = residual([ip, ix, vals, n, n], x[3], b)
    return [0, n, 0, 0, False, r[2] if r[0] == 0 else -1.0, mp, fill, x[3]]


def dense_solve_path(A, b, n, reason):
    d = to_dense(A)
    lo, u, perm = mat_lu(d, n)
    mp = min_abs_diag(u, n)
    fill = max(0, factor_entries(lo, u, n) - len(A[2]))
    if mp < EPS:
        return [4, n, 5, 0, True, -1.0, mp, fill, []]
    x = mat_solve(d, n, b)
    r = residual(A, x, b)
    return [0, n, 1, reason, False, r[2] if r[0] == 0 else -1.0, mp, fill, x]


def csr_solve(ip, ix, vals, nr, nc, b):
    if validate(ip, ix, vals, nr, nc) != 0:
        return refusal(2)
    if nr != nc:
        return refusal(3)
    if len(b) != nr:
        return refusal(1)
    n = nr
    if n == 0:
        return [0, 0, 4, 0, False, 0.0, 0.0, 0, []]
    A = [ip, ix, vals, nr, nc]
    if n <= 15:
        return dense_solve_path(A, b, n, 1)
    lu = csr_lu_factor(ip, ix, vals, nr, nc)
    if lu[0] == 4:
        return [4, lu[1], 5, 0, True, -1.0, lu[3], lu[5], []]
    if 8.0 * lu[4] >= float(lu[5]):
        return csr_lu_solve(lu, b)
    return dense_solve_path(A, b, n, 2)


def csr_solve_spd(ip, ix, vals, nr, nc, b):
    if validate(ip, ix, vals, nr, nc) != 0:
        return refusal(2)
    if nr != nc:
        return refusal(3)
    if len(b) != nr:
        return refusal(1)
    n = nr
    if n == 0:
        return [0, 0, 4, 0, False, 0.0, 0.0, 0, []]
    d = to_dense([ip, ix, vals, nr, nc])
    rows = [d[r * n:(r + 1) * n] for r in range(n)]
    for i in range(n):
        for j in range(i + 1, n):
            if abs(rows[i][j] - rows[j][i]) > 1e-10:
                return refusal(6)
    L = cholesky(rows)
    if len(L) < n:
        return refusal(6)
    flat = [v for row in L for v in row]
    x = chol_solve(flat, n, b)
    if x[0] != 0:
        return refusal(x[0])
    mp = min_abs_diag(flat, n)
    entries = sum(1 for i in range(n) for j in range(i + 1) if abs(flat[i * n + j]) > EPS)
    lower = sum(1 for r in range(n) for k in range(ip[r], ip[r + 1]) if ix[k] <= r)
    r = residual([ip, ix, vals, nr, nc], x[3], b)
    return [0, n, 2, 0, False, r[2] if r[0] == 0 else -1.0, mp, max(0, entries - lower), x[3]]


def csr_least_squares(ip, ix, vals, nr, nc, b):
    if validate(ip, ix, vals, nr, nc) != 0:
        return refusal(2)
    if len(b) != nr:
        return refusal(1)
    m, n = nr, nc
    if n == 0:
        return [0, 0, 4, 0, False, math.sqrt(dot(b, b)), 0.0, 0, []]
    A = [ip, ix, vals, nr, nc]
    d = to_dense(A)
    C = [[0.0] * n for _ in range(n)]
    for i in range(n):
        for j in range(n):
            s = 0.0
            for k in range(m):
                s = fma(d[k * n + i], d[k * n + j], s)
            C[i][j] = s
    L = cholesky(C)
    if len(L) < n:
        return refusal(7)
    atb = matvec_t(A, b)
    flat = [v for row in L for v in row]
    x = chol_solve(flat, n, atb)
    if x[0] != 0:
        return refusal(x[0])
    mp = min_abs_diag(flat, n)
    entries = sum(1 for i in range(n) for j in range(i + 1) if abs(flat[i * n + j]) > EPS)
    r = residual(A, x[3], b)
    return [0, n, 3, 0, False, r[2] if r[0] == 0 else -1.0, mp, max(0, entries - len(vals)), x[3]]


# ---- Iterative module -----------------------------------------------------------------


def iter_fail(s, breakdown=False):
    return [s, False, breakdown, 0, 0.0, 0.0, 0.0, []]


def iterative_result(t):
    return rec("IterativeResult", t[0], t[1], t[2], t[3], F(t[4]), F(t[5]), F(t[6]), floats(t[7]))


def ls_result(t):
    return rec("LeastSquaresResult", t[0], t[1], t[2], t[3], F(t[4]), F(t[5]), F(t[6]), F(t[7]), floats(t[8]))


def finite(v):
    return all(math.isfinite(x) for x in v)


def params_ok(tol, max_iter):
    return math.isfinite(tol) and tol >= 0 and max_iter >= 0


def diagonal(A):
    ip, ix, vals, nr, nc = A
    if validate(*A) != 0:
        return (2, 0, 0, [])
    if nr != nc:
        return (3, 0, 0, [])
    d = [0.0] * nr
    for i in range(nr):
        for k in range(ip[i], ip[i + 1]):
            if ix[k] == i:
                d[i] = d[i] + vals[k]
    return (0, nr, sum(1 for v in d if abs(v) <= 1e-300), d)


def jacobi_inverse(A):
    s, n, z, d = diagonal(A)
    if s != 0:
        return (s, 0, 0, [])
    if z > 0:
        return (9, 0, z, [])
    return (0, n, 0, [1.0 / v for v in d])


def sgs_sweep(A, d, r):
    ip, ix, vals, nr, nc = A
    n = len(d)
    y = [0.0] * n
    for i in range(n):
        s = r[i]
        for k in range(ip[i], ip[i + 1]):
            if ix[k] < i:
                s = fma(-vals[k], y[ix[k]], s)
        y[i] = s / d[i]
    z = [0.0] * n
    for i in range(n - 1, -1, -1):
        s = d[i] * y[i]
        for k in range(ip[i], ip[i + 1]):
            if ix[k] > i:
                s = fma(-vals[k], z[ix[k]], s)
        z[i] = s / d[i]
    return z


def symmetry_defect(A):
    """Largest |a_ij - a_ji| with duplicates summed (finite matrices)."""
    ip, ix, vals, nr, nc = A
    cells = {}
    for r in range(nr):
        for k in range(ip[r], ip[r + 1]):
            cells[(r, ix[k])] = cells.get((r, ix[k]), 0.0) + vals[k]
    d = 0.0
    for (i, j), v in cells.items():
        w = cells.get((j, i), 0.0)
        if abs(v - w) > d:
            d = abs(v - w)
    return d


def symmetry(A, tol):
    ip, ix, vals, nr, nc = A
    if validate(*A) != 0:
        return (2, False, 0.0, 0.0, 0)
    if nr != nc:
        return (3, False, 0.0, 0.0, 0)
    if not finite(vals):
        return (6, False, 0.0, 0.0, 0)
    largest = max([abs(v) for v in vals], default=0.0)
    tau = tol * (largest + 1.0)
    delta = symmetry_defect(A)
    return (0, tau >= delta, delta, tau, len(vals))


def pcg(A, b, tol, max_iter, kind):
    ip, ix, vals, nr, nc = A
    if not params_ok(tol, max_iter) or kind not in (0, 1, 2):
        return iter_fail(11)
    if validate(*A) != 0:
        return iter_fail(2)
    if nr != nc or len(b) != nr:
        return iter_fail(3)
    if not finite(vals) or not finite(b):
        return iter_fail(6)
    sym = symmetry(A, 1e-10)
    if sym[0] != 0:
        return iter_fail(sym[0])
    if not sym[1]:
        return iter_fail(4)
    n = nr
    beta = dot(b, b)
    if beta == 0:
        return [7, True, False, 0, 0.0, 0.0, 0.0, [0.0] * n]
    inv = diag = None
    if kind == 2:
        s, _, z, diag = diagonal(A)
        if z > 0:
            return iter_fail(9)
        if any(v <= 0 for v in diag):
            return iter_fail(10)
    elif kind == 1:
        s, _, z, inv = jacobi_inverse(A)
        if s != 0:
            return iter_fail(s)
        if any(v <= 0 for v in inv):
            return iter_fail(10)

    def precond(r):
        if kind == 2:
            return sgs_sweep(A, diag, r)
        if kind == 1:
            return [ri * vi for ri, vi in zip(r, inv)]
        return list(r)

    x = [0.0] * n
    r = list(b)
    z = precond(r)
    p = list(z)
    rho = dot(r, z)
    if not math.isfinite(rho):
        return iter_fail(6, True)
    if rho <= 0:
        return iter_fail(10, True)
    bnorm = math.sqrt(beta)
    k = 0
    if max_iter > 0:
        tau = bnorm * tol
        while True:
            q = matvec(A, p)
            c = dot(p, q)
            if not math.isfinite(c):
                return iter_fail(6, True)
            if c <= 0:
                return iter_fail(5, True)
            alpha = rho / c
            for i in range(n):
                x[i] = fma(alpha, p[i], x[i])
                r[i] = fma(-alpha, q[i], r[i])
            s = math.sqrt(dot(r, r))
            k += 1
            confirm = s <= tau
            if confirm:
                t = [bi - yi for bi, yi in zip(b, matvec(A, x))]
                sigma = math.sqrt(dot(t, t))
                if sigma <= tau:
                    return [0, True, False, k, sigma, sigma / bnorm, bnorm, x]
                r = t
            z = precond(r)
            rho2 = dot(r, z)
            if not math.isfinite(rho2):
                return iter_fail(6, True)
            if rho2 <= 0:
                return iter_fail(10, True)
            if confirm:
                p = list(z)
            else:
                g = rho2 / rho
                p = [fma(g, pi, zi) for pi, zi in zip(p, z)]
            rho = rho2
            if k == max_iter:
                break
    t = [bi - yi for bi, yi in zip(b, matvec(A, x))]
    sigma = math.sqrt(dot(t, t))
    return [1, False, False, k, sigma, sigma / bnorm, bnorm, x]


def cgls(A, b, tol, max_iter):
    ip, ix, vals, nr, nc = A
    if not params_ok(tol, max_iter):
        return [11, False, False, 0, 0.0, 0.0, 0.0, 0.0, []]
    if validate(*A) != 0:
        return [2, False, False, 0, 0.0, 0.0, 0.0, 0.0, []]
    if len(b) != nr:
        return [3, False, False, 0, 0.0, 0.0, 0.0, 0.0, []]
    if not finite(vals) or not finite(b):
        return [6, False, False, 0, 0.0, 0.0, 0.0, 0.0, []]
    beta = dot(b, b)
    x = [0.0] * nc
    if beta == 0:
        return [7, True, False, 0, 0.0, 0.0, 0.0, 0.0, x]
    r = list(b)
    s = matvec_t(A, r)
    gamma = dot(s, s)
    if gamma == 0:
        return [0, True, False, 0, math.sqrt(beta), 0.0, 0.0, 0.0, x]
    p = list(s)
    nu = math.sqrt(gamma)
    k = 0
    converged = False
    if max_iter > 0:
        tau = nu * tol
        while True:
            q = matvec(A, p)
            c = dot(q, q)
            if c <= 0:
                return [5, False, True, 0, 0.0, 0.0, 0.0, 0.0, []]
            alpha = gamma / c
            x = [fma(alpha, pi, xi) for pi, xi in zip(p, x)]
            r = [fma(-alpha, qi, ri) for qi, ri in zip(q, r)]
            s = matvec_t(A, r)
            sigma = math.sqrt(dot(s, s))
            k += 1
            confirm = sigma <= tau
            if confirm:
                t = [bi - yi for bi, yi in zip(b, matvec(A, x))]
                u = matvec_t(A, t)
                if math.sqrt(dot(u, u)) <= tau:
                    converged = True
                    break
                r, s = t, u
            gamma2 = dot(s, s)
            if confirm:
                p = list(s)
            else:
                f = gamma2 / gamma if gamma > 0 else 0.0
                p = [fma(f, pi, si) for pi, si in zip(p, s)]
            gamma = gamma2
            if k == max_iter:
                break
    t = [bi - yi for bi, yi in zip(b, matvec(A, x))]
    u = matvec_t(A, t)
    rn, un = math.sqrt(dot(t, t)), math.sqrt(dot(u, u))
    return [0 if converged else 1, converged, False, k, rn, un, un / nu, nu, x]


def gmres(A, b, tol, max_iter, restart):
    ip, ix, vals, nr, nc = A
    if not params_ok(tol, max_iter) or restart < 1:
        return iter_fail(11)
    if validate(*A) != 0:
        return iter_fail(2)
    if nr != nc or len(b) != nr:
        return iter_fail(3)
    if not finite(vals) or not finite(b):
        return iter_fail(6)
    n = nr
    if dot(b, b) == 0:
        return [7, True, False, 0, 0.0, 0.0, 0.0, [0.0] * n]
    m = min(restart, n)
    x = [0.0] * n
    r = [bi - yi for bi, yi in zip(b, matvec(A, x))]
    bnorm = math.sqrt(dot(b, b))
    tau = bnorm * tol
    steps = 0
    converged = False
    while True:
        beta = math.sqrt(dot(r, r))
        if beta <= tau:
            converged = True
            break
        if steps >= max_iter:
            break
        k = min(m, max_iter - steps)
        V = [[0.0] * n for _ in range(k + 1)]
        H = [[0.0] * k for _ in range(k + 1)]
        cs, sn, g = [0.0] * k, [0.0] * k, [0.0] * (k + 1)
        g[0] = beta
        V[0] = [v / beta for v in r]
        cols = k
        for j in range(k):
            w = matvec(A, V[j])
            for i in range(j + 1):
                h = 0.0
                for ll in range(n):
                    h = fma(w[ll], V[i][ll], h)
                H[i][j] = h
                w = [fma(-h, V[i][ll], w[ll]) for ll in range(n)]
            ww = dot(w, w)
            eta = math.sqrt(ww)
            H[j + 1][j] = eta
            if ww > 0:
                V[j + 1] = [v / eta for v in w]
            for i in range(j):
                a, c = H[i][j], H[i + 1][j]
                H[i][j] = cs[i] * a + sn[i] * c
                H[i + 1][j] = cs[i] * c - sn[i] * a
            a, c = H[j][j], H[j + 1][j]
            d2 = a * a + c * c
            if not d2 > 0:
                return iter_fail(8, True)
            d = math.sqrt(d2)
            cs[j], sn[j] = a / d, c / d
            H[j][j], H[j + 1][j] = d, 0.0
            steps += 1
            g[j + 1] = -sn[j] * g[j]
            g[j] = cs[j] * g[j]
            if abs(g[j + 1]) <= tau:
                cols = j + 1
                break
        y = [0.0] * cols
        for i in range(cols - 1, -1, -1):
            s = g[i]
            for ll in range(i + 1, cols):
                s = fma(-H[i][ll], y[ll], s)
            if H[i][i] == 0 or math.isnan(H[i][i]):
                return iter_fail(8, True)
            y[i] = s / H[i][i]
        for z in range(n):
            x[z] = x[z] + kahan_sum([y[ll] * V[ll][z] for ll in range(cols)])
        r = [bi - yi for bi, yi in zip(b, matvec(A, x))]
    return [0 if converged else 1, converged, False, steps, beta, beta / bnorm, bnorm, x]


def record(A):
    return {"v": [A[0], A[1], A[2], A[3], A[4], False, False]}


# ---- Cases ---------------------------------------------------------------------------


def tridiag(n, d, off):
    rows = [[0.0] * n for _ in range(n)]
    for i in range(n):
        rows[i][i] = d
        if i > 0:
            rows[i][i - 1] = off
        if i + 1 < n:
            rows[i][i + 1] = off
    return from_dense(rows)


def poisson2d(k):
    """The 5-point Laplacian on a k x k grid (order k*k)."""
    n = k * k
    rows = [[0.0] * n for _ in range(n)]
    for i in range(k):
        for j in range(k):
            p = i * k + j
            rows[p][p] = 4.0
            for di, dj in ((-1, 0), (1, 0), (0, -1), (0, 1)):
                a, c = i + di, j + dj
                if 0 <= a < k and 0 <= c < k:
                    rows[p][a * k + c] = -1.0
    return from_dense(rows)


def args_text(args):
    return json.dumps(args, separators=(",", ":"))


TRI16 = tridiag(16, 4.0, -1.0)
B16 = [float(i % 5 - 2) for i in range(16)]
SPD3 = from_dense([[4, 1, 0], [1, 3, 1], [0, 1, 2]])
NONSYM3 = from_dense([[4, 1, 0], [2, 5, 1], [0, 3, 6]])
RECT = from_dense([[1, 2], [3, 4], [5, 6]])
POISSON9 = poisson2d(3)
B9 = [1.0, 2.0, 0.0, -1.0, 3.0, 1.0, 0.0, 2.0, -2.0]
SWAP = from_dense([[0, 1], [1, 0]])


def factor_cases():
    c = []
    lu_tie = csr_lu_factor(*from_dense([[2, 1], [-2, 3]]))
    c.append(("csr_lu_factor", from_dense([[2, 1], [-2, 3]]), sparse_lu(lu_tie)))
    c.append(("csr_lu_factor", SWAP, sparse_lu(csr_lu_factor(*SWAP))))
    c.append(("csr_lu_factor", from_dense([[1, 2], [0, 0]]), sparse_lu(csr_lu_factor(*from_dense([[1, 2], [0, 0]])))))
    c.append(("csr_lu_factor", from_dense([[1, 2], [2, 4]]), sparse_lu(csr_lu_factor(*from_dense([[1, 2], [2, 4]])))))
    c.append(("csr_lu_factor", NONSYM3, sparse_lu(csr_lu_factor(*NONSYM3))))
    lu3 = csr_lu_factor(*NONSYM3)
    c.append(("csr_lu_solve", [{"__corvane_struct": "SparseLU", "v": lu3}, [1.0, 2.0, 3.0]],
              sparse_solve(csr_lu_solve(lu3, [1.0, 2.0, 3.0]))))
    for A, b in ((from_dense([[4, 1], [2, 3]]), [1.0, 2.0]), (NONSYM3, [1.0, 2.0, 3.0]), (TRI16, B16)):
        c.append(("csr_solve", A + [b], sparse_solve(csr_solve(*A, b))))
    # Zero diagonals: every column exchanges rows within the band.
    swaps = from_dense([[0.0 if i == j else 1.0 if j == i + 1 else 2.0 + (i % 3) if j == i - 1 else 0.0
                         for j in range(20)] for i in range(20)])
    c.append(("csr_solve", swaps + [B16 + [1.0, -1.0, 0.0, 3.0]], sparse_solve(csr_solve(*swaps, B16 + [1.0, -1.0,
                                                                                                   0.0, 3.0]))))
    # A full first row fills the factors (the dense route) while each later
    # row reaches one column back: b of -0.0 keeps or loses its sign as the
    # zero updates of the rows below the pivot give it.
    arrow = from_dense([[4.0 if j == i else 1.0 if i == 0 else -3.0 if j == i - 1 else 0.0 for j in range(64)]
                        for i in range(64)])
    c.append(("csr_solve", arrow + [[-0.0] * 64], sparse_solve(csr_solve(*arrow, [-0.0] * 64))))
    c.append(("tri_forward_solve", [[3, 0, 0, 1, 2, 0, -1, 4, 5], 3, [6, 8, 0]],
              factor_vector(tri_solve([3, 0, 0, 1, 2, 0, -1, 4, 5], 3, [6, 8, 0], True))))
    c.append(("tri_back_solve", [[3, 1, -1, 0, 2, 4, 0, 0, 5], 3, [6, 8, -10]],
              factor_vector(tri_solve([3, 1, -1, 0, 2, 4, 0, 0, 5], 3, [6, 8, -10], False))))
    near = [[0, 2, 4], [0, 1, 0, 1], [4, 2.00000000001, 2, 2], 2, 2]
    c.append(("csr_solve_spd", near + [[8, 6]], sparse_solve(csr_solve_spd(*near, [8.0, 6.0]))))
    sing = from_dense([[1, 2, 3], [2, 4, 6], [1, 1, 1]])
    c.append(("csr_solve", sing + [[1.0, 2.0, 3.0]], sparse_solve(csr_solve(*sing, [1.0, 2.0, 3.0]))))
    for A, b in ((from_dense([[2, 1], [1, 2]]), [1.0, 1.0]), (SPD3, [1.0, 2.0, 3.0]), (POISSON9, B9)):
        c.append(("csr_solve_spd", A + [b], sparse_solve(csr_solve_spd(*A, b))))
    for A, b in ((from_dense([[1, 0], [0, 1], [1, 1]]), [1.0, 1.0, 0.0]), (RECT, [1.0, 2.0, 4.0]),
                 (from_dense([[1, 1], [1, 1]]), [1.0, 2.0])):
        c.append(("csr_least_squares", A + [b], sparse_solve(csr_least_squares(*A, b))))
    return c


def iterative_cases():
    c = []
    for A, b, kind in ((SPD3, [1.0, 2.0, 3.0], 0), (SPD3, [1.0, 2.0, 3.0], 1), (SPD3, [1.0, 2.0, 3.0], 2),
                       (POISSON9, B9, 0), (POISSON9, B9, 1), (POISSON9, B9, 2)):
        c.append(("csr_pcg", [record(A), b, 1e-10, 1000, kind], iterative_result(pcg(A, b, 1e-10, 1000, kind))))
    c.append(("csr_cg", [record(POISSON9), B9, 1e-10, 2], iterative_result(pcg(POISSON9, B9, 1e-10, 2, 0))))
    c.append(("csr_cg", [record(SPD3), [1.0, 2.0, 3.0], 1e-3], iterative_result(pcg(SPD3, [1.0, 2.0, 3.0], 1e-3,
                                                                                        1000, 0))))
    eye = from_dense([[1, 0, 0], [0, 1, 0], [0, 0, 1]])
    c.append(("csr_cg", [record(eye), [1.0, -2.0, 0.5]], iterative_result(pcg(eye, [1.0, -2.0, 0.5], 1e-10, 1000, 0))))
    c.append(("csr_cg", [record(SPD3), [1.0, 2.0, 3.0], 1.0], iterative_result(pcg(SPD3, [1.0, 2.0, 3.0], 1.0, 1000,
                                                                                      0))))
    c.append(("csr_cgls", [record(eye), [1.0, -2.0, 0.5]], ls_result(cgls(eye, [1.0, -2.0, 0.5], 1e-10, 1000))))
    col = from_dense([[1], [-1]])
    c.append(("csr_cgls", [record(col), [1.0, 1.0]], ls_result(cgls(col, [1.0, 1.0], 1e-10, 1000))))
    for restart in (2, 1):
        c.append(("csr_gmres", [record(SWAP), [1.0, 0.0], 1e-10, 50, restart],
                  iterative_result(gmres(SWAP, [1.0, 0.0], 1e-10, 50, restart))))
    c.append(("csr_cgls", [record(RECT), [1.0, 2.0, 4.0]], ls_result(cgls(RECT, [1.0, 2.0, 4.0], 1e-10, 1000))))
    c.append(("csr_cgls", [record(SPD3), [1.0, 2.0, 3.0], 1e-10, 1], ls_result(cgls(SPD3, [1.0, 2.0, 3.0], 1e-10, 1))))
    wide = from_dense([[1, 0, 2, 0, 1], [0, 1, 0, 3, 0]])
    c.append(("csr_cgls", [record(wide), [1.0, 2.0]], ls_result(cgls(wide, [1.0, 2.0], 1e-10, 1000))))
    for A, b, restart, it in ((NONSYM3, [1.0, 2.0, 3.0], 30, 1000), (NONSYM3, [1.0, 2.0, 3.0], 1, 1000),
                              (POISSON9, B9, 4, 1000), (POISSON9, B9, 3, 7)):
        c.append(("csr_gmres", [record(A), b, 1e-10, it, restart],
                  iterative_result(gmres(A, b, 1e-10, it, restart))))
    s = symmetry(from_dense([[1, 2], [2.0000001, 1]]), 1e-10)
    c.append(("csr_symmetry", [record(from_dense([[1, 2], [2.0000001, 1]])), 1e-10],
              rec("SymmetryResult", s[0], s[1], F(s[2]), F(s[3]), s[4])))
    s = symmetry(from_dense([[1, 2], [2.0000001, 1]]), 1e-6)
    c.append(("csr_symmetry", [record(from_dense([[1, 2], [2.0000001, 1]])), 1e-6],
              rec("SymmetryResult", s[0], s[1], F(s[2]), F(s[3]), s[4])))
    t = sgs_sweep(SPD3, diagonal(SPD3)[3], [1.0, 2.0, 3.0])
    c.append(("csr_sgs_apply", [record(SPD3), [1.0, 2.0, 3.0]],
              rec("IterativeVectorResult", 0, 3, 0, floats(t))))
    return c


CASE_FILES = {
    "sparse_numerics.factor": "library/s022/sparse_numerics.factor.cases",
    "sparse_numerics.iterative": "library/s022/sparse_numerics.iterative.cases",
}


def main():
    groups = {"sparse_numerics.factor": factor_cases(), "sparse_numerics.iterative": iterative_cases()}
    if "--print" in sys.argv:
        for module, cases in groups.items():
            print("# " + module)
            for fn, args, out in cases:
                print("%s %s\nok %s" % (fn, args_text(args), out))
        return
    c = Checker(CASE_FILES.values())
    for module, cases in groups.items():
        for fn, args, out in cases:
            line = "%s %s\nok %s" % (fn, args_text(args), out)
            c.equal("%s.%s %s" % (module, fn, args_text(args)[:60]), out, out, literal=line)
    c.finish()


if __name__ == "__main__":
    main()
