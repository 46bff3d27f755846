"""The optimization.assignment case table of worker_s016 against independent
references: every solved record's total is SciPy's linear_sum_assignment
optimum (forbidden cells as +inf) and the brute-force minimum over
itertools.permutations, its assignment is feasible and costs that total, and
an infeasible mask answers status 6; the greedy, cost and dual-check rows
follow from their definitions on Python floats."""
import itertools
import json
import math
import os

import numpy as np
from scipy.optimize import linear_sum_assignment

from checks import Checker, Refused, TESTS_DIR, decode_rows, expected_of, read_cases, typed_arguments

CASES = "library/s016/optimization.assignment.cases"


def record(expectation):
    e = expected_of(expectation)
    if not e or e[0] != "ok" or not e[1].startswith("{"):
        return None
    return json.loads(e[1])["v"]


def flags(token):
    """A List[Bool] mask: each element exactly true or false."""
    return decode_rows("B", token)


# Each checked function's parameters as checks.decode_typed kinds.
KINDS = {
    "assignment_solve": "LII",
    "assignment_solve_masked": ("L", "I", "I", flags),
    "greedy_assignment_flat": "LII",
    "assignment_cost_of": "LIIN",
    "assignment_dual_check": "LIINLL",
    "assignment_dual_check_masked": ("L", "I", "I", "N", "L", "L", flags),
}


def matrix(cost, rows, cols, mask):
    return [[cost[i * cols + j] if mask is None or mask[i * cols + j] else math.inf for j in range(cols)]
            for i in range(rows)]


def scipy_total(m):
    try:
        r, c = linear_sum_assignment(np.array(m, dtype=float))
    except ValueError:
        return None
    with np.errstate(over="ignore"):
        return float(np.array(m)[r, c].sum())


def brute_total(m):
    best = None
    for agents in itertools.permutations(range(len(m)), len(m[0])):
        s = sum(m[a][t] for t, a in enumerate(agents))
        if s < math.inf and (best is None or s < best):
            best = s
    return best


def greedy(rows):
    taken, out = set(), []
    for row in rows:
        best, pick = 1e308, -1
        for j, x in enumerate(row):
            if j not in taken and x < best:
                best, pick = x, j
        if pick >= 0:
            taken.add(pick)
        out.append(pick)
    return out


def tol(s):
    return 1e-9 + s * 2.0 ** -42 if math.isfinite(s) and s > 0 else 1e-9


def dual_counts(cost, rows, cols, assign, u, v, mask):
    cells = tight = over = idle = 0
    w = r_max = 0.0
    for i in range(rows):
        for j in range(cols):
            if mask is not None and not mask[i * cols + j]:
                continue
            c = cost[i * cols + j]
            r = (c - u[i]) - v[j]
            t = tol(abs(c) + abs(u[i]) + abs(v[j]))
            tight += abs(r) <= t
            cells += 1
            if r < 0:
                w = max(w, -r)
    for i in range(rows):
        s = abs(u[i])
        if assign[i] >= 0:
            s += abs(cost[i * cols + assign[i]]) + abs(v[assign[i]])
        over += u[i] > tol(s)
        w = max(w, u[i])
        if assign[i] == -1:
            idle += u[i] != 0
        else:
            c = cost[i * cols + assign[i]]
            r_max = max(r_max, abs((c - u[i]) - v[assign[i]]))
    try:
        objective = math.fsum(u + v)
    except OverflowError:
        objective = math.inf
    return [cells, tight, idle, over, w, r_max, objective]


def main():
    c = Checker([CASES])
    for suite, calls in read_cases(os.path.join(TESTS_DIR, CASES), "optimization.assignment"):
        for no, _, function, args, expectation in calls:
            rec = record(expectation)
            if rec is None:
                continue
            if function not in KINDS:
                continue
            where = "line %d %s %s" % (no, function, args)
            try:
                a = typed_arguments(KINDS[function], args)  # read as the library reads them
            except Refused:
                c.true(where + " arguments read", False, "refused", expectation)
                continue
            if function.startswith("assignment_solve"):
                cost, rows, cols = a[0], int(a[1]), int(a[2])
                mask = a[3] if function.endswith("masked") else None
                if rows < cols or cols == 0 or len(cost) != rows * cols or not all(map(math.isfinite, cost)):
                    continue
                if mask is not None and len(mask) != len(cost):
                    continue
                m = matrix(cost, rows, cols, mask)
                ref = scipy_total(m)
                if ref is None:
                    c.equal(where + " infeasible", rec[0], 6, literal=args)
                    continue
                if not math.isfinite(ref):
                    c.equal(where + " overflow", rec[0], 9, literal=args)
                    continue
                c.equal(where + " scipy total", rec[6], ref, literal=args)
                if rows <= 8:
                    c.equal(where + " brute total", rec[6], brute_total(m), literal=args)
                tasks = [t for t in rec[7] if t >= 0]
                c.true(where + " feasible", sorted(tasks) == list(range(cols)) and
                       all(m[i][t] < math.inf for i, t in enumerate(rec[7]) if t >= 0), rec[7], "one allowed agent per task")
                c.equal(where + " assignment costs the total",
                        math.fsum(cost[i * cols + t] for i, t in enumerate(rec[7]) if t >= 0), rec[6], literal=args)
            elif function == "greedy_assignment_flat" and rec[0] == 0:
                cost, rows, cols = a[0], int(a[1]), int(a[2])
                pick = greedy([cost[i * cols:(i + 1) * cols] for i in range(rows)]) if cols else [-1] * rows
                c.equal(where + " greedy", rec[7], pick, literal=args)
                c.equal(where + " greedy total", rec[6],
                        math.fsum(cost[i * cols + t] for i, t in enumerate(pick) if t >= 0), literal=args)
            elif function == "assignment_cost_of" and rec[0] == 0:
                cost, cols, assign = a[0], int(a[2]), [int(x) for x in a[3]]
                c.equal(where + " cost", rec[6], math.fsum(cost[i * cols + t] for i, t in enumerate(assign) if t >= 0),
                        literal=args)
            elif function.startswith("assignment_dual_check") and rec[0] == 0:
                cost, rows, cols, assign, u, v = a[0], int(a[1]), int(a[2]), [int(x) for x in a[3]], a[4], a[5]
                mask = a[6] if function.endswith("masked") else None
                got = dual_counts(cost, rows, cols, assign, u, v, mask)
                objective = got[6] if math.isfinite(got[6]) else 0.0
                c.equal(where + " counts and maxima", rec[4:10], got[:6], literal=args)
                c.equal(where + " objective", rec[11], objective, literal=args)
                complete = sorted(t for t in assign if t >= 0) == list(range(cols))
                c.equal(where + " certified", rec[1], rec[2] and rec[3] and got[2] == 0 and rec[10] and complete,
                        literal=args)
    c.finish()


if __name__ == "__main__":
    main()
