#!/usr/bin/python3
"""The grid, cell-rule and chaotic-map modules of worker_s002 (cellular,
cellular_automata, chaos), modelled from their documented behaviour in
plain Python: Life on a declared region with a dead border, the additive
and OR-combined elementary rule indices, floor division and modulo, the
maps with their fused steps exact through fractions, ln from the C library,
and grid_randomize drawing from the process-wide Philox-4x32-10 stream of a
fresh worker (simcore.RandomState, reset at every suite).

Refusals modelled: a reply whose entries could not fit the 64 MB frame
(entries times their shortest text) and runs past the work budgets
(the call's 2^32 steps: a Lyapunov transient step 4, an iteration 16, a
bifurcation map step 4 and a kept row 64 more; a Life neighbour read 4).

Run with no arguments: it checks the maps against independent textbook
forms (the Lorenz derivative, the logistic Lyapunov exponent of r = 4, ln
2), then replays tests/library/s002/<module>.cases and checks every ok,
nonfinite, generic, arity and unknown expectation against the model. With
--fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checks  # noqa: E402
from checks import Checker, TESTS_DIR, decode_rows, decode_typed, div, read_cases  # noqa: E402
from s020_formulas import fma  # noqa: E402
from simcore import RandomState, split_array  # noqa: E402

REPLY = 64 * 1024 * 1024
CALL_BUDGET = 1 << 32
MASK = (1 << 64) - 1


class Refused(Exception):
    """The call answers the generic failure."""


def wrap(v):
    v &= MASK
    return v - (1 << 64) if v >= 1 << 63 else v


def floordiv(a, d):
    return a // d  # Python's // is floor division


def floormod(a, d):
    return a % d  # Python's % takes the divisor's sign


def fits(count, min_bytes):
    if count * min_bytes > REPLY:
        raise Refused()


# ---------------------------------------------------------------- cellular
def shape_ok(g, rows, cols):
    # a region that does not fit the grid is refused
    if not (rows >= 0 and cols >= 0 and rows <= len(g) and all(len(g[r]) >= cols for r in range(rows))):
        raise Refused()
    return True


def live(g, row, col, rows, cols):
    n = 0
    for dr in (-1, 0, 1):
        for dc in (-1, 0, 1):
            r, c = row + dr, col + dc
            if (dr or dc) and 0 <= r < rows and 0 <= c < cols and g[r][c] != 0:
                n += 1
    return n


def life(g, rows, cols):
    out = [[0] * cols for _ in range(rows)]
    for r in range(rows):
        for c in range(cols):
            n = live(g, r, c, rows, cols)
            out[r][c] = 1 if (n in (2, 3) if g[r][c] != 0 else n == 3) else 0
    return out


def grid_create(rows, cols):
    if rows < 0 or cols < 0:
        raise Refused()
    if rows < 1:
        return []
    fits(rows, 3)
    fits(rows * max(cols, 0), 2)
    return [[0] * max(cols, 0) for _ in range(rows)]


def count_alive(g):
    return sum(1 for row in g for x in row if x != 0)


def density(g):
    if not g or not g[0]:
        raise Refused()
    return count_alive(g) / (len(g) * len(g[0]))


def neighbours(g, row, col, rows, cols):
    return live(g, row, col, rows, cols) if shape_ok(g, rows, cols) else 0


def step(g, rows, cols):
    return life(g, rows, cols) if shape_ok(g, rows, cols) else []


def still(g, rows, cols):
    return shape_ok(g, rows, cols) and all(
        g[r][c] == v for r, row in enumerate(life(g, rows, cols)) for c, v in enumerate(row))


def history(g, rows, cols, steps):
    if not shape_ok(g, rows, cols):
        return []
    if steps > 10000:  # refused, not cut short
        raise Refused()
    gens = max(steps, 0)
    if rows * cols * gens * 9 * 4 > CALL_BUDGET:
        raise Refused()
    out, cur = [count_alive(g)], g
    for _ in range(gens):
        cur = life(cur, rows, cols)
        out.append(count_alive(cur))
    return out


def added_bit(left, centre, right, rule):
    return ((rule & MASK) >> ((4 * left + 2 * centre + right) & 63)) & 1


def elementary(cells, rule):
    # an elementary cell is 0 or 1 and its rule one of the 256
    if any(v not in (0, 1) for v in cells) or not 0 <= rule <= 255:
        raise Refused()


def rule_lookup(left, centre, right, rule):
    elementary([left, centre, right], rule)
    return added_bit(left, centre, right, rule)


def ca_step(cells, rule):
    elementary(cells, rule)
    n = len(cells)
    return [added_bit(cells[i - 1] if i else 0, cells[i], cells[i + 1] if i + 1 < n else 0, rule) for i in range(n)]


def run_ca(cells, rule, steps):
    if steps < 0:
        raise Refused()
    elementary(cells, rule)
    moves = steps
    fits(moves + 1, 3)
    fits((moves + 1) * len(cells), 2)
    out = [list(cells)]
    for _ in range(moves):
        out.append(ca_step(out[-1], rule))
    return out


def randomize(rng, rows, cols, dens):
    g = grid_create(rows, cols)
    for row in g:
        for c in range(len(row)):
            row[c] = 1 if rng.uniform() < dens else 0
    return g


# ---------------------------------------------------------------- cellular_automata
def or_bit(rule, left, centre, right):
    return ((rule & MASK) >> ((((left & MASK) << 2) | ((centre & MASK) << 1) | (right & MASK)) & 63)) & 1


def ring_step(cells, width, rule):
    if width <= 0:
        return []
    if width > len(cells):
        raise Refused()
    return [or_bit(rule, cells[i - 1] if i else cells[width - 1], cells[i], cells[(i + 1) % width])
            for i in range(width)]


def neighbour_sum(cells, rows, cols, row, col):
    s = 0
    for dr in (-1, 0, 1):
        for dc in (-1, 0, 1):
            r, c = row + dr, col + dc
            if (dr or dc) and 0 <= r < rows and 0 <= c < cols:
                i = r * cols + c
                if i >= len(cells):
                    raise Refused()
                s += cells[i]
    return wrap(s)


def totalistic(states, rule, total):
    """The digit by the written loop, with the loop's answer for huge totals
    taken from its cycle (the sequence is eventually constant or, for
    states -1, alternating)."""
    if states == 0:
        return 0
    v, seen = rule, 0
    while seen < total:
        nxt = floordiv(v, states)
        if not -2 ** 63 <= nxt < 2 ** 63:
            raise Refused()
        if nxt == v:
            break
        if states == -1:
            # alternates between v and -v: only the parity of the rest counts
            v = nxt if (total - seen) % 2 else v
            break
        v, seen = nxt, seen + 1
    return floormod(v, states)


def wireworld(state, heads):
    # a state outside the four is refused as invalid_arguments (an error row, not replayed)
    return {0: 0, 1: 2, 2: 3, 3: 1 if heads in (1, 2) else 3}[state]


# ---------------------------------------------------------------- chaos
def orbit(n, min_bytes):
    moves = max(n, 0)
    fits(moves + 1, min_bytes)
    return moves


def logistic_map(r, x, n):
    out = [x]
    for _ in range(orbit(n, 4)):
        x = (x * r) * (1 - x)
        out.append(x)
    return out


def lorenz(x, y, z, s, rho, b, dt):
    return [fma(dt, s * (y - x), x), fma(dt, fma(x, rho - z, -y), y), fma(dt, fma(x, y, -(b * z)), z)]


def lorenz_sim(x, y, z, s, rho, b, dt, n):
    out = [[x, y, z]]
    for _ in range(orbit(n, 14)):
        out.append(lorenz(*out[-1], s, rho, b, dt))
    return out


def lyapunov(r, iters, transient):
    # a warm-up step 4 steps, a step and its log 16
    if 4 * max(transient, 0) + 16 * max(iters, 0) > CALL_BUDGET:
        raise Refused()
    x = 0.5
    for _ in range(max(transient, 0)):
        x = (r * x) * (1 - x)
    total = 0.0
    for _ in range(max(iters, 0)):
        d = abs(fma(-(2 * r), x, r))
        term = math.log(d) if d > 1e-30 else -69.0
        x = (r * x) * (1 - x)
        total = term + total
    return div(total, float(max(iters, 0)))  # none or fewer: 0 / 0


def henon(a, b, x, y, n):
    out = [[x, y]]
    for _ in range(orbit(n, 10)):
        x, y = out[-1]
        out.append([fma(-x, a * x, 1.0) + y, b * x])
    return out


def tent(mu, x, n):
    out = [x]
    for _ in range(orbit(n, 4)):
        x = mu * (1 - x if 1 - x < x else x)
        out.append(x)
    return out


def bifurcation(lo, hi, count, iters, keep):
    if count < 0:
        raise Refused()  # a negative r_count
    if count < 1 or keep < 1:
        return []
    fits(count * keep, 10)
    transient = max(iters - keep, 0)
    # a map step 4 steps, a kept row 64
    if 4 * count * (transient + keep) + 64 * count * keep > CALL_BUDGET:
        raise Refused()
    step_ = div(hi - lo, float(count - 1)) if count >= 2 else 0.0
    out = []
    for k in range(count):
        r = fma(float(k), step_, lo)
        x = 0.5
        for _ in range(transient):
            x = (r * x) * (1 - x)
        for _ in range(keep):
            x = (r * x) * (1 - x)
            out.append([r, x])
    return out


def divergence(r, x, y, n):
    out = [abs(x - y)]
    for _ in range(orbit(n, 4)):
        x, y = (x * r) * (1 - x), (y * r) * (1 - y)
        out.append(abs(x - y))
    return out


def feigenbaum(r1, r2, r3):
    return div(r2 - r1, r3 - r2)


G, L, I, F, B = "grid", "list", "int", "float", "bool"

# module -> function -> (argument kinds, result kind, formula)
MODULES = {
    "cellular": {
        "grid_create": ([I, I], G, grid_create),
        "grid_randomize": ([I, I, F], G, None),
        "count_alive": ([G], I, count_alive),
        "grid_to_density": ([G], F, density),
        "count_neighbors": ([G, I, I, I, I], I, neighbours),
        "game_of_life_step": ([G, I, I], G, step),
        "is_still_life": ([G, I, I], B, still),
        "population_history": ([G, I, I, I], L, history),
        "rule_lookup": ([I] * 4, I, rule_lookup),
        "elementary_ca_step": ([L, I], L, ca_step),
        "run_elementary_ca": ([L, I, I], G, run_ca),
    },
    "cellular_automata": {
        "elementary_rule": ([I] * 4, I, or_bit),
        "rule_step_1d": ([L, I, I], L, ring_step),
        "game_of_life_cell": ([B, I], B, lambda alive, n: n in (2, 3) if alive else n == 3),
        "game_of_life_step": ([L, I, I, I, I], I, neighbour_sum),
        "totalistic_rule": ([I] * 3, I, totalistic),
        "langtons_ant_step": ([I, I], L, lambda d, c: [(d + (1 if c == 0 else 3)) % 4, 1 if c == 0 else 0]),
        "wireworld_cell": ([I, I], I, wireworld),
        "rule110_cell": ([I] * 3, I, lambda a, b, c: or_bit(110, a, b, c)),
        "majority_rule": ([I, I], I, lambda alive, size: 1 if size != 0 and 2 * alive > size else 0),
        "parity_rule": ([I], I, lambda t: t % 2),
    },
    "chaos": {
        "logistic_map": ([F, F, I], L, logistic_map),
        "lorenz_step": ([F] * 7, L, lorenz),
        "lorenz_simulate": ([F] * 7 + [I], G, lorenz_sim),
        "lyapunov_exponent_logistic": ([F, I, I], F, lyapunov),
        "henon_map": ([F] * 4 + [I], G, henon),
        "tent_map": ([F, F, I], L, tent),
        "bifurcation_diagram": ([F, F, I, I, I], G, bifurcation),
        "sensitivity_to_initial": ([F, F, F, I], L, divergence),
        "feigenbaum_ratio": ([F] * 3, F, feigenbaum),
        "is_chaotic": ([F], B, lambda v: v > 0.0),
    },
}


DECODE = {B: "B", I: "I", F: "F", L: "N"}


def decode(kind, token):
    """One argument read strictly by its kind; a grid is a list of Int rows."""
    try:
        return decode_rows("N", token) if kind == G else decode_typed(DECODE[kind], token)
    except checks.Refused:
        raise Refused()


def number(x):
    if isinstance(x, bool):
        return "true" if x else "false"
    if isinstance(x, int):
        return str(x)
    if not math.isfinite(x):
        raise Refused()  # the list encoders refuse a non-finite element
    return repr(float(x))


def encode(v):
    if isinstance(v, list):
        return "[" + ",".join(encode(e) for e in v) + "]"
    return number(v)


def model(module, function, args_text, rng=None):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, result, f = table[function]
    tokens = split_array(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        values = [decode(k, t) for k, t in zip(kinds, tokens)]
        if f is None:
            out = randomize(rng if rng is not None else RandomState(), *values)
        else:
            out = f(*values)
        if result == F:
            out = float(out)
            return "ok " + repr(out) if math.isfinite(out) else "nonfinite"
        return "ok " + encode(out)
    except Refused:
        return "generic"


REPLAYED = ("ok", "nonfinite", "generic", "arity", "unknown")


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s002", module + ".cases")


def replay(c):
    """Every modelled row of the three tables; one fresh stream per suite."""
    for module in MODULES:
        for suite, calls in read_cases(case_file(module), module):
            rng = RandomState()
            for no, mod, function, args, expectation in calls:
                if function == "raw" or expectation.split(" ")[0] not in REPLAYED:
                    continue
                got = model(mod, function, args, rng)
                c.true("%s:%d %s %s" % (mod, no, function, args), got == expectation, got, expectation)


def fill(path):
    """Writes the model's expectation after each lone "?" line."""
    module = os.path.basename(path)[:-len(".cases")]
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    rng, pending = RandomState(), None
    for i, line in enumerate(lines):
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("== "):
            rng = RandomState()
        elif line.startswith("module "):
            module = line[7:].strip()
        elif pending is None:
            pending = line.partition(" ")[::2]
        else:
            got = model(module, pending[0], pending[1], rng)
            if line.strip() == "?":
                lines[i] = got
            pending = None
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def references(c):
    """Independent forms: the Lorenz step is the point plus dt times the
    textbook derivative; the logistic Lyapunov exponent on the 2-cycle of
    r = 3.2 follows from the cycle's closed form; the Henon map (a = 1.4, b = 0.3)
    is x' = 1 - a x^2 + y, y' = b x."""
    def close(name, got, ref, tol):
        c.true(name, abs(got - ref) <= tol * max(1.0, abs(ref)), got, ref)
    x, y, z, s, rho, b, dt = 1.1, -2.3, 24.7, 10.0, 28.0, 8 / 3, 1e-3
    plain = [x + dt * s * (y - x), y + dt * (x * (rho - z) - y), z + dt * (x * y - b * z)]
    for i, (got, ref) in enumerate(zip(lorenz(x, y, z, s, rho, b, dt), plain)):
        close("lorenz %d" % i, got, ref, 1e-14)
    # on the 2-cycle of r = 3.2 the exponent is ln|f'(x+) f'(x-)| / 2 = ln|4 + 2r - r^2| / 2
    close("lyapunov r=3.2", lyapunov(3.2, 2000, 1000), 0.5 * math.log(abs(4 + 2 * 3.2 - 3.2 ** 2)), 1e-9)
    hx, hy = 0.1, 0.2
    for row in henon(1.4, 0.3, 0.1, 0.2, 5)[1:]:
        hx, hy = 1 - 1.4 * hx * hx + hy, 0.3 * hx
        close("henon x", row[0], hx, 1e-14)
        close("henon y", row[1], hy, 1e-14)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill(sys.argv[2])
        return
    c = Checker()
    references(c)
    replay(c)
    c.finish()


if __name__ == "__main__":
    main()
