#!/usr/bin/python3
"""Module evolutionary_search of worker_s007, modelled from its documented
rules with Python floats: the keyed Philox-4x64-10 decisions (the block from
forecast_evaluation_models, checked there against the published known answer
and numpy's Philox), the C library's cos and log for the normal draw (the
same libm the worker links), fused steps exact through fractions, and the
elites picked by literal rescans.

Run with no arguments: it replays tests/library/s007/evolutionary_search.cases
and checks every ok, nonfinite, generic, arity and unknown expectation against
the model, plus the documented properties of the self-test. With
--fill <file> it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, fill_cases, replay_cases, split_tokens, typed_reader  # noqa: E402
from forecast_evaluation_models import philox4x64_10  # noqa: E402
from simcore import fma, ftext  # noqa: E402

MODULE = "evolutionary_search"
M64 = (1 << 64) - 1
# The largest list the worker sends back: a 64 MB reply of "0.0," values.
MAX_VALUES = (64 << 20) // 4
# Philox evaluations one generation step may make.
STEP_BUDGET = 1 << 32


class Generic(Exception):
    pass


def block(seed, generation, index, kind, position):
    tag = ((kind << 32) | (position << 16) | 10) & M64
    return philox4x64_10([index & M64, tag, 0, 0], [seed & M64, generation & M64])


def uniform(seed, generation, index, kind, position):
    return (block(seed, generation, index, kind, position)[0] >> 11) * 2.0 ** -53


def normal(seed, generation, index, position):
    x = block(seed, generation, index, 3, position)
    u1 = ((x[0] >> 11) + 1) * 2.0 ** -53
    u2 = (x[1] >> 11) * 2.0 ** -53
    return math.cos(2 * math.pi * u2) * math.sqrt(-2 * math.log(u1))


def rmin(a, b):
    return a if a < b else b


def rmax(a, b):
    return a if a > b else b


def ga_init(lower, upper, n, seed):
    d = len(lower)
    if n < 0 or len(upper) < d:
        raise Generic()  # a negative count, or a bound missing
    if n == 0 or d == 0:
        return []
    if n * d > MAX_VALUES:
        raise Generic()
    out = [fma(upper[g] - lower[g], 0.5, lower[g]) for g in range(d)]
    for k in range(1, n):
        out += [fma(upper[g] - lower[g], uniform(seed, 0, k, 0, g), lower[g]) for g in range(d)]
    return out


def tournament(seed, gen, fitness, h, kind, size):
    n = len(fitness)
    t = size if size >= 2 else 1
    winner = None
    for j in range(t):
        i = min(max(int(uniform(seed, gen, h, kind, j) * n), 0), n - 1)
        if winner is None or fitness[i] > fitness[winner]:
            winner = i
    return winner


def ga_step(pop, fitness, lower, upper, tsize, cross, mut, scale, elite, seed, gen):
    n, d = len(fitness), len(lower)
    if tsize < 0 or elite < 0 or len(upper) < d or len(pop) != n * d:
        raise Generic()  # a negative count, a bound missing or a population that is not n * d long
    if n == 0 or d == 0:
        return []
    e = min(max(elite, 1), n)
    t = tsize if tsize >= 2 else 1
    if (n - e) * (2 * t + 3 * d) > STEP_BUDGET:
        raise Generic()
    chosen = [False] * n
    out = []
    for _ in range(e):
        pick = None
        for i in range(n):
            if not chosen[i] and (pick is None or fitness[i] > fitness[pick]):
                pick = i
        chosen[pick] = True
        out += pop[pick * d:pick * d + d]
    for h in range(e, n):
        p1 = tournament(seed, gen, fitness, h, 4, tsize)
        p2 = tournament(seed, gen, fitness, h, 5, tsize)
        for g in range(d):
            x = pop[p2 * d + g] if cross > uniform(seed, gen, h, 1, g) else pop[p1 * d + g]
            if mut > uniform(seed, gen, h, 2, g):
                x = fma(normal(seed, gen, h, g) * scale, upper[g] - lower[g], x)
            out.append(rmin(upper[g], rmax(lower[g], x)))
    return out


def ga_best(pop, fitness, d):
    n = len(fitness)
    if d <= 0 or n == 0 or len(pop) < n * d:
        return []
    best = 0
    for i in range(1, n):
        if fitness[i] > fitness[best]:
            best = i
    return pop[best * d:best * d + d] + [fitness[best]]


def ga_diversity(pop, d):
    if d <= 0:
        return []
    n = len(pop) // d
    if n < 2:
        if d > MAX_VALUES:
            raise Generic()
        return [0.0] * d
    out = []
    for g in range(d):
        s = 0.0
        for k in range(n):
            s += pop[k * d + g]
        mean = s / n
        sq = 0.0
        for k in range(n):
            dev = pop[k * d + g] - mean
            sq = fma(dev, dev, sq)
        out.append(math.sqrt(sq / (n - 1)))
    return out


def ga_saturation(pop, lower, upper):
    d = len(lower)
    if d == 0 or len(upper) < d:
        return []
    n = len(pop) // d
    out = []
    for g in range(d):
        band = (upper[g] - lower[g]) * 0.01
        high = sum(1 for k in range(n) if pop[k * d + g] >= upper[g] - band)
        low = sum(1 for k in range(n) if pop[k * d + g] <= band + lower[g])
        if n == 0:
            raise Generic()  # 0 / 0
        out.append((high - low) / n)
    return out


def fitness_of(pop):
    return [(x - 3) * -(x - 3) for x in pop]


def search_selftest():
    lower, upper = [0.0], [10.0]
    pop = ga_init(lower, upper, 24, 12345)
    for gen in range(30):
        pop = ga_step(pop, fitness_of(pop), lower, upper, 3, 0.5, 0.3, 0.15, 2, 12345, gen)
    return ga_best(pop, fitness_of(pop), 1)[0]


F, I, LF, S = "f", "i", "lf", "s"

TABLE = {
    "ga_init": ([LF, LF, I, I], LF, ga_init),
    "ga_step": ([LF, LF, LF, LF, I, F, F, F, I, I, I], LF, ga_step),
    "ga_best": ([LF, LF, I], LF, ga_best),
    "ga_diversity": ([LF, I], LF, ga_diversity),
    "ga_saturation": ([LF, LF, LF], LF, ga_saturation),
    "search_selftest": ([], F, search_selftest),
    "search_version": ([], S, lambda: "evolutionary-search/v1"),
}


# One argument read strictly (checks.decode_typed): a Float64 a finite JSON
# number, an Int the whole number its token is (a fraction cut toward zero)
# within Int64, a list a JSON array (null empty) of finite numbers.
READERS = {F: typed_reader("F", Generic), I: typed_reader("I", Generic), LF: typed_reader("L", Generic)}


def decode(kind, token):
    return READERS[kind](token)


def reply(module, function, args_text):
    """The expectation line the worker's reply must match."""
    entry = TABLE.get(function)
    if entry is None:
        return "unknown"
    params, result, f = entry
    tokens = split_tokens(args_text)
    if len(tokens) != len(params):
        return "arity %d %d" % (len(tokens), len(params))
    try:
        out = f(*[decode(k, t) for k, t in zip(params, tokens)])
        if result == S:
            return "ok " + json.dumps(out)
        if result == F:
            return "ok " + ftext(out) if math.isfinite(out) else "nonfinite"
        if not all(math.isfinite(x) for x in out):
            raise Generic()
        return "ok [" + ",".join(ftext(x) for x in out) + "]"
    except Generic:
        return "generic"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s007", module + ".cases")


def properties(c):
    best = search_selftest()
    c.true("self-test finds x near the optimum 3", 0 <= best <= 10 and abs(best - 3) < 0.05, best, "3 +- 0.05")
    # With lower 0 and upper 1 an initial gene is the uniform draw itself.
    u = uniform(5, 0, 1, 0, 0)
    c.true("ga_init gene = its uniform", ga_init([0.0], [1.0], 2, 5)[1] == u, ga_init([0.0], [1.0], 2, 5), u)
    x, y = 1.5, -2.0
    div = ga_diversity([x, y], 1)[0]
    c.true("two individuals: |x - y| / sqrt(2)", abs(div - abs(x - y) / math.sqrt(2)) <= 1e-15, div, 3.5 / 2 ** 0.5)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], reply)
        return
    c = Checker()
    properties(c)
    replay_cases(c, [MODULE], case_file, reply)
    c.finish()


if __name__ == "__main__":
    main()
