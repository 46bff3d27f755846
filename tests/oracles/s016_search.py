#!/usr/bin/python3
"""Modules optimization_meta and optimization_constrained of worker_s016,
modelled from their documented steps with Python floats: fused multiply-adds
exactly through fractions, the runtime's e^x and ln from simcore, cos from the
C library (math.cos), and every random number a uniform draw of simcore's
process-wide Philox-4x32-10 stream, which a fresh worker starts at key 0,
counter 0 and a request carrying "seed" >= 0 reseeds.

Refusals follow the documented limits and draw nothing: a swarm of fewer than
one particle; a search whose steps on the call's meter pass 2^32 (an
evaluated point of d coordinates costs 16 d for the sphere and 64 d
otherwise, plus 4, or 256 for Ackley; an annealing iteration 256 more, a
hill-climbing one 64, a sample 16, a particle 16 to start and 64 a sweep; a
swarm without coordinates nothing); a constrained method whose iterations,
each paid as it begins, pass 2^32 steps before a fixed point ends them
(4 (n + 1)(n + m + 1) per gradient, with 20 trials more per barrier
iteration and 256 more per penalty iteration, for n coordinates and m
constraints; a point left bit for bit unchanged under a weight that its
doubling or halving no longer changes ends the loop); a swarm whose three
P x d tables pass 1 GiB; a result list (a point, or the multipliers) of n
values over 64 MiB at 4 bytes each. An objective or constraint kind outside
its table is refused as invalid_arguments before anything is drawn.

Run with no arguments: it replays tests/library/s016/optimization_meta.cases
and optimization_constrained.cases, each suite on a fresh stream as the case
driver starts a fresh worker, and checks every ok, nonfinite, generic, arity
and unknown expectation; it also checks the constrained methods against
closed-form minimisers. With --fill <file>, it writes the model's expectation
after each call whose expectation line is a lone "?" (review what it writes).
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, TooLarge, decode_typed, div, read_cases, split_tokens, too_large  # noqa: E402
from simcore import RandomState, eexp, eln, find_member, fma, get_int  # noqa: E402

BUDGET = 2 ** 32
GIB = 2 ** 30
REPLY = 64 * 1024 * 1024
TWO_PI = 6.283185307179586
E = 2.718281828459045

# ---------------------------------------------------------------- metaheuristics


def ccos(x):
    """The C library's cos: NaN for an infinite argument."""
    return math.cos(x) if math.isfinite(x) else math.nan


def meta_objective(x, kind):
    n = len(x)
    if n == 0:
        return 0.0
    if kind == 0:
        s = 0.0
        for v in x:
            s = fma(v, v, s)
        return s
    if kind == 1:
        s = 10.0 * n
        for v in x:
            s = s + fma(v, v, ccos(v * TWO_PI) * -10.0)
        return s
    a_sum = 0.0
    c_sum = 0.0
    for v in x:
        a_sum += v * v
    for v in x:
        c_sum += ccos(v * TWO_PI)
    a = math.sqrt(a_sum / n) * -0.2
    b = c_sum / n
    return (fma(eexp(a), -20.0, -eexp(b)) + 20.0) + E


def acceptance(c, y, t):
    if c > y:
        return 1.0
    if t <= 0:
        return 0.0
    return eexp(div(-(y - c), t))


def point_steps(coords, kind):
    """Steps the call's meter charges for one evaluated point."""
    return coords * (16 if kind == 0 else 64) + (4 if kind in (0, 1) else 256)


def steps(repeats, coords, kind, overhead):
    if repeats * (point_steps(coords, kind) + overhead) > BUDGET:
        raise Refused()


def neighbor(rng, x, step):
    result_fits(len(x))
    return [fma(step, fma(rng.uniform(), 2.0, -1.0), v) for v in x]


def simulated_annealing(rng, x0, kind, t0, gamma, n):
    n = max(n, 0)
    result_fits(len(x0))
    steps(n, len(x0), kind, 256)
    cur, e = list(x0), meta_objective(x0, kind)
    best, b, t = list(x0), e, t0
    for _ in range(n):
        step = t * 0.1
        if step < 0.001:
            step = 0.001
        cand = neighbor(rng, cur, step)
        e2 = meta_objective(cand, kind)
        p = acceptance(e, e2, t)
        u = rng.uniform()
        if p > u:
            cur, e = cand, e2
        if b > e:
            best, b = list(cur), e
        t = t * gamma
    return best


def hill_climbing(rng, x0, kind, step, n):
    n = max(n, 0)
    result_fits(len(x0))
    steps(n, len(x0), kind, 64)
    cur, e = list(x0), meta_objective(x0, kind)
    for _ in range(n):
        cand = neighbor(rng, cur, step)
        e2 = meta_objective(cand, kind)
        if e > e2:
            cur, e = cand, e2
    return cur


def least_floats(n):
    """The least text of a list of n Float64 values ("0.0" each)."""
    return 4 * n + 1 if n else 2


def text_fits(text):
    # refused before the work when {"result":, the text and the closing
    # brace pass the frame
    reply = text + 10
    if reply + 1 > REPLY:
        raise TooLarge(reply + 1)


def result_fits(d):
    text_fits(least_floats(d))


def random_search(rng, d, kind, samples, lo, hi):
    if d < 0 or samples < 0:
        raise Refused()
    s = max(samples, 1)
    if d * 16 > GIB:
        raise Refused()
    result_fits(d)
    steps(s, d, kind, 16)
    w = hi - lo
    best = [fma(w, rng.uniform(), lo) for _ in range(d)]
    b = meta_objective(best, kind)
    for _ in range(s - 1):
        x = [fma(w, rng.uniform(), lo) for _ in range(d)]
        v = meta_objective(x, kind)
        if b > v:
            best, b = x, v
    return best


def particle_swarm(rng, p, d, kind, n, lo, hi):
    if p < 1:
        raise Refused()
    d, n = max(d, 0), max(n, 0)
    if p * d * 24 > GIB or p * 8 > GIB:
        raise Refused()
    result_fits(d)
    if d > 0 and p * (point_steps(d, kind) + 16) + n * p * (point_steps(d, kind) + 64) > BUDGET:
        raise Refused()
    if d == 0:
        return []
    w = hi - lo
    xs, vs = [], []
    for _ in range(p):
        x, v = [], []
        for _ in range(d):
            x.append(fma(rng.uniform(), w, lo))
            v.append((fma(rng.uniform(), 2.0, -1.0) * w) * 0.1)
        xs.append(x)
        vs.append(v)
    ps = [list(x) for x in xs]
    qs = [meta_objective(x, kind) for x in xs]
    g, big_g = list(ps[0]), qs[0]
    for i in range(1, p):
        if big_g > qs[i]:
            g, big_g = list(ps[i]), qs[i]
    for _ in range(n):
        for i in range(p):
            x, v, pb = xs[i], vs[i], ps[i]
            for j in range(d):
                r1 = rng.uniform()
                r2 = rng.uniform()
                v[j] = fma(1.5 * r2, g[j] - x[j], fma(1.5 * r1, pb[j] - x[j], 0.7 * v[j]))
                x[j] = x[j] + v[j]
                if lo > x[j]:
                    x[j] = lo
                if x[j] > hi:
                    x[j] = hi
            y = meta_objective(x, kind)
            if qs[i] > y:
                qs[i], ps[i] = y, list(x)
                if big_g > y:
                    big_g, g = y, list(x)
    return g


# ---------------------------------------------------------------- constrained


def c_objective(x, kind):
    if not x:
        return 0.0
    if kind == 0:
        s = 0.0
        for v in x:
            s = fma(v, v, s)
        return s
    if kind == 1:
        return 0.0 if len(x) < 2 else (-x[1]) * x[0]
    if kind == 2:
        s = 0.0
        for v in x:
            s += v
        return s
    return 0.0


def g_raw(x, kind):
    if kind == 0:
        return (x[0] + x[1]) + -1.0
    if kind == 1:
        return fma(x[0], x[0], x[1] * x[1]) + -1.0
    if kind == 2:
        return -x[0]
    return -x[1]


def assigned(kind):
    return 0 <= kind <= 3


def g_of(x, kind):
    if len(x) < 2 or not assigned(kind):
        return 0.0
    return g_raw(x, kind)


def two_coordinates(x):
    """The constraints read x0 and x1: a point without them is refused."""
    if len(x) < 2:
        raise Refused()


def penalty(x, kinds):
    p = 0.0
    if len(x) < 2:
        return p
    for k in kinds:
        g = g_of(x, k)
        if g > 0:
            p = fma(g, g, p)
    return p


def penalised(x, kind, kinds, mu):
    return fma(mu, penalty(x, kinds), c_objective(x, kind))


def barrier(x, kind, kinds, t):
    if not kinds:
        return c_objective(x, kind)
    if len(x) < 2:
        return 1e18
    phi = c_objective(x, kind)
    for k in kinds:
        if not assigned(k):
            return 1e18
        g = g_raw(x, k)
        if g >= 0:
            return 1e18
        phi = fma(-t, eln(-g), phi)
    return phi


def strictly_feasible(x, kinds):
    if len(x) < 2:
        return not kinds
    return all(assigned(k) and g_raw(x, k) < 0 for k in kinds)


def replaced(x, i, v):
    y = list(x)
    y[i] = v
    return y


def gradient(x, kind, kinds, mu, h):
    return [div(penalised(replaced(x, i, h + x[i]), kind, kinds, mu)
                - penalised(replaced(x, i, x[i] - h), kind, kinds, mu), h + h) for i in range(len(x))]


def pass_steps(x, kinds, extra):
    return 4 * (len(x) + extra) * (len(x) + len(kinds) + 1)


def same_bits(a, b):
    return len(a) == len(b) and all(struct.pack("<d", u) == struct.pack("<d", v) for u, v in zip(a, b))


# Iterations replayed past the point where the weight stopped changing: a
# run that has not reached its fixed point by then is taken to run on until
# the call's budget ends it (the cases that rely on it move the point by a
# fixed amount every step, for far more steps than the budget pays).
SETTLED_REPLAY = 20000


class Meter:
    """Iterations paid as they begin, against the call's 2^32 steps."""

    def __init__(self, each, n):
        self.each, self.n, self.spent, self.settled = each, n, 0, 0

    def pay(self, weight_settled):
        self.spent += self.each
        if self.spent > BUDGET:
            raise Refused()
        self.settled += 1 if weight_settled else 0
        if self.settled > SETTLED_REPLAY and self.n * self.each > BUDGET:
            raise Refused()


def c_steps(x, repeats, each):
    result_fits(len(x))
    if repeats * each > BUDGET:
        raise Refused()


def is_feasible(x, kinds, tol=1e-6):
    if len(x) < 2:
        return not (tol < 0 and kinds)
    return not any(g_of(x, k) > tol for k in kinds)


def gradient_estimate(x, kind, kinds, mu, h=1e-5):
    c_steps(x, 1, pass_steps(x, kinds, 1) + 256)
    return gradient(x, kind, kinds, mu, h)


def penalty_method(x0, kind, kinds, mu, n, lr):
    n = max(n, 0)
    result_fits(len(x0))
    meter = Meter(pass_steps(x0, kinds, 1) + 256, n)
    x, mu = [float(v) for v in x0], float(mu)
    for k in range(1, n + 1):
        meter.pay(same_bits([mu + mu], [mu]))
        before = x
        g = gradient(x, kind, kinds, mu, 1e-5)
        x = [fma(-lr, gi, xi) for gi, xi in zip(g, x)]
        if same_bits([mu + mu], [mu]) and same_bits(x, before):
            break  # every later iteration leaves it so: the full count's point
        if k % 10 == 0:
            mu = mu + mu
    return x


def barrier_method(x0, kind, kinds, t, n, lr):
    n = max(n, 0)
    result_fits(len(x0))
    meter = Meter(pass_steps(x0, kinds, 21), n)
    x, t = [float(v) for v in x0], float(t)
    for k in range(1, n + 1):
        meter.pay(same_bits([t * 0.5], [t]))
        before = x
        g = [div(barrier(replaced(x, i, x[i] + 1e-5), kind, kinds, t)
                 - barrier(replaced(x, i, x[i] - 1e-5), kind, kinds, t), 2e-5) for i in range(len(x))]
        y = [fma(-lr, gi, xi) for gi, xi in zip(g, x)]
        if strictly_feasible(y, kinds):
            x = y
        else:
            s = lr
            for _ in range(20):
                s = s * 0.5
                y = [fma(-s, gi, xi) for gi, xi in zip(g, x)]
                if strictly_feasible(y, kinds):
                    x = y
                    break
        if same_bits([t * 0.5], [t]) and same_bits(x, before):
            break  # every later iteration leaves it so: the full count's point
        if k % 10 == 0:
            t = t * 0.5
    return x


def augmented_lagrangian_step(x, lam, kind, kinds, rho, lr):
    m = len(kinds)
    if len(lam) < m:
        return []
    text_fits(least_floats(len(x)) + least_floats(m) + 3)  # [<point>,<multipliers>]
    c_steps(x, 2, pass_steps(x, kinds, 1))
    g = gradient(x, kind, kinds, rho, 1e-5)
    for i in range(len(x)):
        acc = 0.0
        for j in range(m):
            a = g_of(replaced(x, i, x[i] + 1e-5), kinds[j])
            b = g_of(replaced(x, i, x[i] - 1e-5), kinds[j])
            acc = fma(div(a - b, 2e-5), lam[j], acc)
        g[i] = acc + g[i]
    nx = [fma(-lr, gi, xi) for gi, xi in zip(g, x)]
    nl = []
    for j in range(m):
        v = fma(rho, g_of(nx, kinds[j]), lam[j])
        nl.append(0.0 if v < 0 else v)
    return [nx, nl]


# ---------------------------------------------------------------- wire

L, I, F, K = "list", "int", "float", "kinds"
OPT = object()  # marks where optional tails begin

META = {
    "eval_objective": ([L, I], lambda rng, x, k: meta_objective(x, k)),
    "acceptance_probability": ([F, F, F], lambda rng, c, y, t: acceptance(c, y, t)),
    "neighbor": ([L, F], neighbor),
    "simulated_annealing": ([L, I, F, F, I], simulated_annealing),
    "particle_swarm": ([I, I, I, I, F, F], particle_swarm),
    "random_search": ([I, I, I, F, F], random_search),
    "hill_climbing": ([L, I, F, I], hill_climbing),
}

CONSTRAINED = {
    "eval_objective_c": ([L, I], lambda x, k: c_objective(x, k)),
    "eval_constraint": ([L, I], lambda x, k: two_coordinates(x) or g_of(x, k)),
    "is_feasible_c": ([L, K, OPT, F], is_feasible),
    "penalty_value": ([L, K], lambda x, ks: (two_coordinates(x) if ks else None) or penalty(x, ks)),
    "gradient_estimate": ([L, I, K, F, OPT, F], gradient_estimate),
    "penalty_method": ([L, I, K, F, I, F], penalty_method),
    "barrier_method": ([L, I, K, F, I, F], barrier_method),
    "augmented_lagrangian_step": ([L, L, I, K, F, F], augmented_lagrangian_step),
}

MODULES = {"optimization_meta": META, "optimization_constrained": CONSTRAINED}


def decode(kind, token):
    """An argument read strictly, as the worker reads it (checks.decode_typed)."""
    return decode_typed({L: "L", K: "N", I: "I", F: "F"}[kind], token)


def number_list(values):
    if any(not math.isfinite(v) for v in values):
        raise Refused()
    return "[" + ",".join(repr(float(v)) for v in values) + "]"


def encode(out):
    if isinstance(out, bool):
        return "ok " + ("true" if out else "false")
    if isinstance(out, float):
        return "ok " + repr(out) if math.isfinite(out) else "nonfinite"
    if out and isinstance(out[0], list):
        return "ok [" + ",".join(number_list(row) for row in out) + "]"
    return "ok " + number_list(out)


# The objective kind's argument position in each search of optimization_meta.
META_KIND = {"eval_objective": 2, "simulated_annealing": 2, "hill_climbing": 2, "random_search": 2,
             "particle_swarm": 3}
OBJECTIVES = "0 (sum of squares), 1 (-x0 * x1), 2 (sum of coordinates)"
CONSTRAINTS = "0 (x0 + x1 - 1), 1 (x0^2 + x1^2 - 1), 2 (-x0), 3 (-x1)"


class Unknown(Exception):
    """A kind outside its table, refused as invalid_arguments before anything runs."""


def check_kinds(function, kinds, values):
    """Objective kinds 0..2 and constraint kinds 0..3, checked in argument order."""
    first_int = kinds.index(I) if I in kinds else -1  # the kind; a later Int is a count
    for pos, (k, v) in enumerate(zip(kinds, values), 1):
        if k == I and pos - 1 != first_int:
            continue
        if k == I and function != "eval_constraint" and not 0 <= v <= 2:
            raise Unknown("optimization_constrained.%s: unknown objective kind %d for kind (argument %d); known: %s"
                          % (function, v, pos, OBJECTIVES))
        for c in ([v] if k == I and function == "eval_constraint" else v if k == K else []):
            if not assigned(c):
                raise Unknown("optimization_constrained.%s: unknown constraint kind %d in kinds (argument %d); "
                              "known: %s" % (function, c, pos, CONSTRAINTS))


def model(module, function, args_text, rng):
    """The expectation line the model derives for one call (advancing rng)."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, f = table[function]
    required = kinds.index(OPT) if OPT in kinds else len(kinds)
    kinds = [k for k in kinds if k is not OPT]
    tokens = split_tokens(args_text)
    if not required <= len(tokens) <= len(kinds):
        counts = " or ".join(str(c) for c in range(required, len(kinds) + 1))
        return "arity %d %s" % (len(tokens), counts)
    try:
        values = [decode(k, t) for k, t in zip(kinds, tokens)]
        if module == "optimization_constrained":
            check_kinds(function, kinds, values)
        elif function in META_KIND and not 0 <= values[META_KIND[function] - 1] <= 2:
            raise Unknown("optimization_meta.%s: unknown objective kind %d for kind (argument %d); "
                          "known: 0 (sphere), 1 (Rastrigin), 2 (Ackley)"
                          % (function, values[META_KIND[function] - 1], META_KIND[function]))
        out = f(rng, *values) if module == "optimization_meta" else f(*values)
        return encode(out)
    except Refused:
        return "generic"
    except Unknown as e:
        return "error invalid_arguments " + str(e)
    except TooLarge as e:
        return too_large(e.size)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s016", module + ".cases")


def apply_raw(request, rng):
    """A raw request line: an engine request carrying "seed" >= 0 reseeds."""
    pos = find_member(request, "seed")
    if pos >= 0 and not request[pos:].startswith("n"):
        seed = get_int(request, "seed", -1)
        if seed >= 0:
            rng.reseed(seed)


def fill(path):
    module = os.path.basename(path)[:-len(".cases")]
    out, pending, rng = [], None, RandomState()
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for line in lines:
        if line.startswith("== "):
            rng = RandomState()
        elif not line.strip() or line.startswith("#"):
            pass
        elif line.startswith("module "):
            module = line[7:].strip()
        elif pending is None:
            pending = line.partition(" ")[::2]
            if pending[0] == "raw":
                apply_raw(pending[1], rng)
        else:
            fn, args = pending
            if fn != "raw":
                got = model(module, fn, args, rng)
                if line.strip() == "?":
                    line = got
            pending = None
        out.append(line)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


def replay(c, module):
    for suite, calls in read_cases(case_file(module), module):
        rng = RandomState()
        for no, mod, fn, args, expectation in calls:
            if fn == "raw":
                apply_raw(args, rng)
                continue
            got = model(mod, fn, args, rng)
            if expectation.split(" ")[0] not in ("ok", "nonfinite", "generic", "arity", "unknown", "error"):
                continue
            c.true("%s:%d %s %s" % (mod, no, fn, args[:60]), got == expectation, got, expectation)


def close(a, b, tol):
    return all(abs(x - y) <= tol for x, y in zip(a, b)) and len(a) == len(b)


def reference_checks(c):
    """The constrained methods approach the closed-form minimisers."""
    # min -x0 x1 on the quarter disc: x0 = x1 = 1/sqrt(2).
    x = barrier_method([0.3, 0.3], 1, [1, 2, 3], 0.1, 400, 0.05)
    c.true("barrier -x0 x1 on the unit disc reaches (1/sqrt 2, 1/sqrt 2) within 0.05",
           close(x, [math.sqrt(0.5)] * 2, 0.05), x, "[0.7071..., 0.7071...]")
    # min x0 + x1 on the disc: (-1/sqrt(2), -1/sqrt(2)); the penalty stops just
    # outside, by about 1 / (4 mu x) in g.
    x = penalty_method([0.0, 0.0], 2, [1], 2.0, 40, 0.02)
    c.true("penalty: x0 + x1 on the disc reaches (-1/sqrt 2, -1/sqrt 2) within 0.02",
           close(x, [-math.sqrt(0.5)] * 2, 0.02), x, "[-0.7071..., -0.7071...]")
    g = gradient_estimate([1.0, 2.0, -3.0], 0, [], 0.0)
    c.true("central differences of the sum of squares give 2x to 1e-9",
           close(g, [2.0, 4.0, -6.0], 1e-9), g, "[2, 4, -6]")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill(sys.argv[2])
        return
    c = Checker()
    for module in MODULES:
        replay(c, module)
    reference_checks(c)
    c.finish()


if __name__ == "__main__":
    main()
