"""Brute-force answers for finite normal-form games (itertools over every
profile): pure equilibria within tolerance 0 with the least-regret profile,
strict dominance by a pure action, sequential best-response walks, pure
security levels of two-player zero-sum games, and the mixed value of such a
game from GLPK (glpsol), plus NumPy's expected payoffs of a mixed profile.

Games are (players, actions, payoffs) with payoffs player-major: player p's
payoff at the profile with actions a sits at p * A^N + index(a), index(a)
the base-A number with player 0 as the most significant digit. Standalone it
checks itself on small games whose answers are known by hand; the C++ test
strategy_equilibrium_test.cpp calls `report` and the others on generated
games."""
import itertools
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker  # noqa: E402


def profiles(n, a):
    return list(itertools.product(range(a), repeat=n))


def index_of(prof, a):
    i = 0
    for x in prof:
        i = i * a + x
    return i


def payoff(g, p, prof):
    n, a, pay = g
    return pay[p * a ** n + index_of(prof, a)]


def gains(g, prof):
    n, a, _ = g
    out = []
    for p in range(n):
        own = payoff(g, p, prof)
        best = max(payoff(g, p, prof[:p] + (k,) + prof[p + 1:]) for k in range(a))
        out.append(max(best - own, 0.0))
    return out


def pure_nash(g):
    """(count, first, least regret, its profile, equilibrium indexes)."""
    n, a, _ = g
    eq, least, least_at = [], None, -1
    for i, prof in enumerate(profiles(n, a)):
        k = max(gains(g, prof))
        if least is None or k < least:
            least, least_at = k, i
        if k == 0:
            eq.append(i)
    return len(eq), (eq[0] if eq else -1), least, least_at, eq


def dominated(g, q):
    n, a, _ = g
    others = list(itertools.product(range(a), repeat=n - 1))
    at = lambda r, o: payoff(g, q, o[:q] + (r,) + o[q:])  # noqa: E731
    return [any(all(at(r, o) < at(t, o) for o in others) for t in range(a) if t != r) for r in range(a)]


def walk(g, start, max_sweeps):
    """(capped, sweeps, switches, final index, exploitability)."""
    n, a, _ = g
    prof = list(profiles(n, a)[start])
    sweeps = switches = 0
    capped = True
    while sweeps < max_sweeps:
        sweeps += 1
        changed = False
        for p in range(n):
            values = [payoff(g, p, tuple(prof[:p] + [k] + prof[p + 1:])) for k in range(a)]
            best = max(values)
            if values[prof[p]] < best:
                prof[p] = values.index(best)
                switches += 1
                changed = True
        if not changed:
            capped = False
            break
    return capped, sweeps, switches, index_of(prof, a), max(gains(g, tuple(prof)))


def security_levels(m):
    """(max over rows of the row minimum, min over columns of the column maximum)."""
    return max(min(r) for r in m), min(max(col) for col in zip(*m))


def glpk_value(m):
    """The row player's mixed value of the zero-sum matrix m, solved by glpsol."""
    rows, cols = len(m), len(m[0])
    lines = ["Maximize", " obj: v", "Subject To"]
    for c in range(cols):
        terms = " ".join("%s %r x%d" % ("-" if m[r][c] < 0 else "+", abs(float(m[r][c])), r) for r in range(rows))
        lines.append(" c%d: %s - v >= 0" % (c, terms))
    lines.append(" sum: " + " + ".join("x%d" % r for r in range(rows)) + " = 1")
    lines += ["Bounds", " v free", "End"]
    with tempfile.TemporaryDirectory() as d:
        lp, out = os.path.join(d, "game.lp"), os.path.join(d, "game.out")
        with open(lp, "w") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run(["glpsol", "--lp", lp, "-o", out], check=True, capture_output=True)
        with open(out) as f:
            text = f.read()
    return float(re.search(r"Objective:\s+obj = (\S+)", text).group(1))


def mixed_payoffs(g, sigma):
    """NumPy: every player's expected payoff and its best pure deviation."""
    import numpy as np
    n, a, pay = g
    own, best = [], []
    for p in range(n):
        t = np.array(pay[p * a ** n:(p + 1) * a ** n], dtype=float).reshape((a,) * n)
        for q in reversed(range(n)):
            if q != p:
                t = np.tensordot(t, np.array(sigma[q * a:(q + 1) * a]), axes=([q], [0]))
        own.append(float(np.dot(t, sigma[p * a:(p + 1) * a])))
        best.append(float(t.max()))
    return own, best


def self_check():
    c = Checker()
    mp = (2, 2, [1, -1, -1, 1, -1, 1, 1, -1])
    coord = (2, 2, [2, 0, 0, 1, 1, 0, 0, 2])
    pd = (2, 2, [3, 0, 5, 1, 3, 5, 0, 1])
    c.equal("matching pennies has no pure equilibrium", pure_nash(mp), (0, -1, 2, 0, []))
    c.equal("coordination", pure_nash(coord), (2, 0, 0, 0, [0, 3]))
    c.equal("prisoner's dilemma, player 0", dominated(pd, 0), [True, False])
    c.equal("prisoner's dilemma, player 1", dominated(pd, 1), [True, False])
    c.equal("walk on coordination from (0,1)", walk(coord, 1, 10), (False, 2, 1, 3, 0))
    c.equal("walk on matching pennies, 3 sweeps", walk(mp, 0, 3), (True, 3, 5, 1, 2))
    c.equal("matching pennies security levels", security_levels([[1, -1], [-1, 1]]), (-1, 1))
    c.true("matching pennies value 0", abs(glpk_value([[1, -1], [-1, 1]])) < 1e-9,
           glpk_value([[1, -1], [-1, 1]]), 0.0)
    c.true("rock-paper-scissors value 0", abs(glpk_value([[0, -1, 1], [1, 0, -1], [-1, 1, 0]])) < 1e-9,
           glpk_value([[0, -1, 1], [1, 0, -1], [-1, 1, 0]]), 0.0)
    try:
        own, best = mixed_payoffs(mp, [1, 0, 1, 0])
        c.equal("pure profile as mixed", (own, best), ([1.0, -1.0], [1.0, 1.0]))
    except ImportError:
        print("numpy not installed: mixed payoffs not checked")
    c.finish()


if __name__ == "__main__":
    self_check()
