"""optimization.quadratic of worker_s016 against independent references.

- The module's stream number: FNV-1a 64 of eight zero bytes and the module
  name, modulo 65527, plus 8.
- The path digest of the one-variable solves written out whole in the case
  table: the seeded row order (Fisher-Yates over keyed Philox-4x64-10 words)
  and the search's decisions folded through Philox-4x64-10 words, from the
  Random123-checked model of s011_resampling.
- The solve records themselves: x from the closed form of a one-variable
  convex quadratic on an interval, the multipliers from Qx + c = A^T y +
  z_l + z_u, objectives in exact rational arithmetic.
- Convexity reports: max |Q_ij - Q_ji|, (Q + Q^T)/2, and semidefiniteness
  and rank from numpy.linalg.eigvalsh / matrix_rank of the Jacobi-scaled
  matrix.
- Objective and gradient rows, and the objective and stationarity residual
  of the KKT rows, in exact rational arithmetic (fractions).
"""
import json
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, expected_of, read_cases, typed_arguments  # noqa: E402
from s011_resampling import philox4x64_10  # noqa: E402
from simcore import ftext  # noqa: E402

CASES = "library/s016/optimization.quadratic.cases"
M64 = (1 << 64) - 1


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) & M64
    return h


STREAM = fnv1a64(bytes(8) + b"optimization.quadratic") % 65527 + 8


def word(k0, k1):
    """Word 0 of the block with key (k0, k1) and counter (0, stream, 0, 0)."""
    return philox4x64_10([0, STREAM, 0, 0], [k0, k1])[0]


def keyed_permutation(n, seed):
    out = list(range(n))
    for i in range(n - 1, 0, -1):
        pos = n - 1 - i
        w = philox4x64_10([0, STREAM, pos >> 2, 0], [seed, 0])[pos & 3]
        j = min(int((w >> 11) * 2.0 ** -53 * (i + 1)), i)
        out[i], out[j] = out[j], out[i]
    return out


NO_ROW = (1 << 63) + 1


def digest(seed, rows, events):
    """The digest field after folding the row order and the search's
    (kind, value) events."""
    d = seed
    for r in keyed_permutation(rows, seed):
        d ^= word(d, r)
    for kind, value in events:
        t = d ^ word(d, kind)
        d = t ^ word(t, value)
    return d >> 1


def num(x):
    return ftext(float(x))


def lst(v):
    return "[" + ",".join(num(x) for x in v) + "]"


def bools(v):
    return "[" + ",".join("true" if b else "false" for b in v) + "]"


def one_variable_solve(q, c, lo, up, kind, row, seed, max_iter, path):
    """Whole QPSolution of min q/2 x^2 + c x with at most one row (a, sense, b)
    and bounds, optimal at the interval's clipped stationary point or the
    row's bound. path: (iterations, rows_added, ray_steps, working rows,
    events). Every value here is exact in binary64."""
    q, c = Fraction(q), Fraction(c)
    lo_f = Fraction(lo) if kind & 1 else None
    up_f = Fraction(up) if kind & 2 else None
    if row:
        a, sense, b = row
        if sense == 2:
            lo_f = Fraction(b, a) if lo_f is None else max(lo_f, Fraction(b, a))
        else:
            up_f = Fraction(b, a) if up_f is None else min(up_f, Fraction(b, a))
    x = -c / q if q else (lo_f if c > 0 else up_f)
    if lo_f is not None and x < lo_f:
        x = lo_f
    if up_f is not None and x > up_f:
        x = up_f
    g = q * x + c
    y, zl, zu = [], [Fraction(0)], [Fraction(0)]
    if row:
        # g = a y at an active row, else the bound carries it.
        y = [g / row[0]]
    elif g > 0:
        zl = [g]
    elif g < 0:
        zu = [g]
    f = q * x * x / 2 + c * x
    iterations, added, rays, working, events = path
    n_rows = (1 if row else 0) + (1 if kind & 1 else 0) + (1 if kind & 2 else 0)
    fields = [0, "true", "true", "true", "true", "true", "true", num(f), "true", num(f), "true", "0.0", 0, 1,
              1 if row else 0, iterations, added, 0, rays, working, working, "false", "0.0",
              num(q) if q else "0.0", 1 if q else 0, -1, "0.0", "0.0", "0.0", "0.0", "true", "true", "true", "true",
              0, digest(seed, n_rows, events), lst([x])]
    out = ",".join(str(v) for v in fields)
    out += "," + lst(y) + "," + lst(zl) + "," + lst(zu)
    if row:
        act = row[0] * x
        slack = act - row[2] if row[1] == 2 else row[2] - act
        out += "," + lst([act]) + "," + lst([slack]) + ",[true],[true]"
    else:
        out += ",[],[],[],[]"
    out += "," + bools([zl[0] != 0]) + "," + bools([zu[0] != 0]) + ",[],\"\""
    return '{"__corvane_struct":"QPSolution","v":[' + out + "]}"


def check_solves(c, expectations):
    # (args, q, c, lower, upper, kind, row, seed, max_iter, path)
    solves = [
        ("qp_solve", 2, -2, 0, 0, 0, None, 7, 1000, (2, 0, 0, 0, [(0, NO_ROW)])),
        ("qp_solve", 2, -2, 0, 0, 0, None, 7, 1, (1, 0, 0, 0, [(0, NO_ROW)])),
        ("qp_solve", 2, 4, -1, 3, 3, None, 7, 1000, (2, 1, 0, 1, [(0, 0)])),
        ("qp_solve", 2, -8, -1, 3, 3, None, 7, 1000, (2, 1, 0, 1, [(0, 1)])),
        ("qp_solve_default", 2, 0, 0, 0, 0, (1, 2, 1), 7, 1000, (1, 0, 0, 1, [])),
        ("qp_solve_default", 0, -1, 0, 0, 0, (1, 0, 2), 7, 1000, (2, 1, 1, 1, [(0, 0)])),
    ]
    for fn, q, cc, lo, up, kind, row, seed, max_iter, path in solves:
        record = one_variable_solve(q, cc, lo, up, kind, row, seed, max_iter, path)
        c.true("%s q %s c %s kind %s row %s" % (fn, q, cc, kind, row), "ok " + record in expectations, record,
               "the same record in the table")
    # Two variables, one row: the step to (1, 1) is blocked at (0.5, 0.5) by the row, which enters.
    record = ('{"__corvane_struct":"QPSolution","v":[0,true,true,true,true,true,true,-0.75,true,-0.75,true,0.0,0,2,'
              '1,2,1,0,0,1,1,false,0.0,1.0,2,-1,0.0,0.0,0.0,0.0,true,true,true,true,0,%d,[0.5,0.5],[-0.5],[0.0,0.0],'
              '[0.0,0.0],[1.0],[0.0],[true],[true],[false,false],[false,false],[],""]}' % digest(7, 1, [(0, 0)]))
    c.true("two variables under one row", "ok " + record in expectations, record, "the same record in the table")
    # A breakdown on the first pass, one row (the lower bound) and no event.
    stop = ",0,%d,[],[],[],[],[],[],[],[],[],[],[],\"the gradient overflowed at iteration 1\"]}" % digest(7, 1, [])
    c.true("breakdown digest", any(e.endswith(stop) for e in expectations), stop, "the end of a row")
    # The ray of a linear objective with nothing in its way: no event at all.
    ray = "false,false,false,false,0,%d," % digest(7, 0, [])
    c.true("unbounded ray digest", any(e.startswith("prefix") and e.endswith(ray) for e in expectations), ray,
           "the end of a prefix row")


def check_convexity(c, q, n, got):
    import numpy as np
    status, symmetric, convex = got[0], got[2], got[3]
    if status not in (0, 110, 111) or n == 0:
        return
    Q = np.array(q, dtype=float).reshape(n, n)
    c.true("max asymmetry n=%d %s" % (n, q), got[5] == float(np.max(np.abs(Q - Q.T))), got[5],
           float(np.max(np.abs(Q - Q.T))))
    if not symmetric:
        return
    G = (Q + Q.T) * 0.5
    c.true("q_sym %s" % q, got[10] == [float(v) for v in G.reshape(-1)], got[10], G.reshape(-1).tolist())
    d = np.abs(np.diag(G))
    s = np.where(d > 0, 1.0 / np.sqrt(np.where(d > 0, d, 1.0)), 1.0)
    with np.errstate(over="ignore"):
        S = G * s[:, None] * s[None, :]
    if not np.all(np.isfinite(S)):
        c.true("overflowing scale refused %s" % q, status == 111 and not convex, got, "111")
        return
    ev = np.linalg.eigvalsh(S)
    psd = bool(ev.min() >= -1e-12 * max(1.0, abs(ev).max()))
    c.true("semidefinite %s" % q, convex == psd, convex, psd)
    if psd:
        rank = int(np.linalg.matrix_rank(S, tol=1e-9))
        c.true("rank %s" % q, got[6] == rank, got[6], rank)


def frac(v):
    return [Fraction(x) for x in v]


def objective(q, n, cv, x):
    Q, C, X = frac(q), frac(cv), frac(x)
    qx = [sum(Q[i * n + j] * X[j] for j in range(n)) for i in range(n)]
    return sum(X[i] * qx[i] for i in range(n)) / 2 + sum(C[i] * X[i] for i in range(n)), qx


# Each checked function's parameters as checks.decode_typed kinds.
KINDS = {
    "qp_convexity_flat": "LI",
    "qp_objective_flat": "LILL",
    "qp_gradient_flat": "LILL",
    "qp_kkt_check": "LILLINLLLNLLLLFF",
}


def finite(v):
    return all(abs(x) < float("inf") for x in v)


def main():
    c = Checker([CASES])
    c.true("module stream", STREAM == 28379, STREAM, 28379)
    suites = read_cases(os.path.join(TESTS_DIR, CASES), "optimization.quadratic")
    check_solves(c, [call[4] for _, calls in suites for call in calls])
    for suite, calls in suites:
        for no, _, fn, args, expectation in calls:
            e = expected_of(expectation)
            if not e or e[0] != "ok":
                continue
            if fn not in KINDS:
                continue
            where = "line %d %s" % (no, fn)
            try:
                tok = typed_arguments(KINDS[fn], args)  # read as the library reads them
            except Refused:
                c.true(where + " arguments read", False, "refused", expectation)
                continue
            got = json.loads(e[1])
            if isinstance(got, dict):
                got = got["v"]
            if fn == "qp_convexity_flat":
                check_convexity(c, tok[0], tok[1], got)
            elif fn in ("qp_objective_flat", "qp_gradient_flat") and got[0] == 0:
                q, n, cv, x = tok
                f, qx = objective(q, n, cv, x)
                if fn == "qp_objective_flat":
                    c.true(where, Fraction(got[2]) == f, got[2], float(f))
                else:
                    grad = [qx[i] + Fraction(cv[i]) for i in range(n)]
                    c.true(where, frac(got[3]) == grad, got[3], [float(v) for v in grad])
            elif fn == "qp_kkt_check" and got[0] in (0, 116) and finite(tok[0] + tok[10] + tok[11]):
                q, n, cv, a, m = tok[0], tok[1], tok[2], tok[3], tok[4]
                x, y, zl, zu = tok[10], tok[11], tok[12], tok[13]
                f, qx = objective(q, n, cv, x)
                if abs(f) < 1e300:
                    c.true(where + " objective", got[17] and Fraction(got[18]) == f, got[18], float(f))
                r = [qx[j] + Fraction(cv[j]) - Fraction(zl[j]) - Fraction(zu[j])
                     - sum(Fraction(a[i * n + j]) * Fraction(y[i]) for i in range(m)) for j in range(n)]
                worst = max([abs(v) for v in r], default=Fraction(0))
                if worst < 1e300:
                    c.true(where + " stationarity residual", Fraction(got[8]) == worst, got[8], float(worst))
    c.finish()


if __name__ == "__main__":
    main()
