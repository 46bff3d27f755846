#!/usr/bin/env python3
"""Model of module genetic of worker_s009: the population records, the
operators with their uniform, index and normal draws (Box-Muller with the
six-term cosine series, the engine's ln), the built-in fitness, the
generation step and the full run, all drawn from the process-wide
Philox-4x32-10 stream of simcore (a fresh worker starts at key 0, counter 0).

Run with no arguments: it replays tests/library/s009/genetic.cases suite by
suite, each suite on a fresh stream as the case driver starts a fresh worker,
and compares every expectation (results, mutated arguments, refusals, arity
and unknown-function replies) with the model's answer; the exit status is 1
on any mismatch. With --print it prints each call of the file followed by
the model's expectation line, in the case-file form.

Refusals follow the documented limits and draw nothing: a fitness id other
than 0 is refused as invalid_arguments; a population answered
is refused as result_too_large when its least text (each individual's record
with its genes and fitness at "0.0", in a list) cannot fit a 64 MiB reply; a
run's own populations must fit it at 46 bytes an individual and 3 bytes a
gene; a crossover whose
parent_b is shorter than parent_a, or a single-point crossover of a parent_a
without genes, fails; a tournament or a whole run takes at most 2^32 steps
(a run: 128 steps for each of m (genes + 2) per generation plus 7 + 3 genes per child).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import TESTS_DIR, Checker, TooLarge, decode_record, decode_typed, expected_of, read_cases, too_large  # noqa: E402
from checks import Refused as TypeRefused  # noqa: E402
from simcore import ArgumentRefused, RandomState, arg_list, eln, fma, ftext, split_array  # noqa: E402

CASES = "library/s009/genetic.cases"
MODULE = "genetic"
BUDGET = 2 ** 32
REPLY = 64 * 1024 * 1024
IND_BYTES, GENE_BYTES = 46, 3

ARITY = {
    "initialize_population": (1, 1), "tournament_select": (2, 2), "crossover_uniform": (3, 3),
    "crossover_single_point": (2, 2), "mutate_gaussian": (5, 5), "evolve_one_generation": (3, 3),
    "best_individual": (1, 1), "run_ga": (2, 3),
}


class Generic(Exception):
    """The call fails with vorn_library_execution_failed."""


class Refused(Exception):
    """The call is refused as invalid_arguments; the message is the exception's text."""


def check_fitness_id(function, fitness_id):
    # one built-in fitness: any other id is unknown, refused before any draw
    if fitness_id != 0:
        raise Refused("genetic.%s: unknown fitness code %d for fitness_id (argument 3); known: 0 -sum (g_i - i)^2"
                      % (function, fitness_id))


# ---------------------------------------------------------------- codecs

def finite(x):
    if not math.isfinite(x):
        raise Generic("non-finite Float64")
    return x


def read(kind, tok, tag=None):
    """An argument or field read as the library reads its type ("list": the
    element texts of a list; with a tag, a record of one kind per field)."""
    try:
        if tag is not None:
            return decode_record(tag, kind, tok)
        return arg_list(tok) if kind == "list" else decode_typed(kind, tok)
    except (TypeRefused, ArgumentRefused):
        raise Generic("argument refused")


def number(tok):
    return read("F", tok)


def integer(tok):
    return read("I", tok)


def config_of(tok):
    keys = ("population_size", "num_genes", "mutation_rate", "crossover_rate", "elite_count", "lower_bound",
            "upper_bound")
    return dict(zip(keys, read("IIFFIFF", tok, "GAConfig")))


def individual_of(tok):
    return tuple(read("LF", tok, "Individual"))


def population_of(tok):
    return [individual_of(t) for t in read("list", tok)]


def individual_text(ind):
    genes, fit = ind
    for g in genes + [fit]:
        finite(g)
    return '{"__corvane_struct":"Individual","v":[[' + ",".join(ftext(g) for g in genes) + "]," + ftext(fit) + "]}"


def population_text(pop):
    return "[" + ",".join(individual_text(i) for i in pop) + "]"


# ---------------------------------------------------------------- draws

def index_draw(rng, n):
    k = rng.uniform() * float(n)
    return n - 1 if k >= n else int(k)


def normal_draw(rng):
    u1 = rng.uniform()
    u2 = rng.uniform()
    two_pi, pi = 6.283185307179586, 3.141592653589793
    theta = u2 * two_pi
    while theta > pi:
        theta = theta - two_pi
    while theta < -pi:
        theta = theta + two_pi
    r = math.sqrt(-2.0 * eln(max(u1, 1e-15)))
    x = theta * theta
    x2 = x * x
    x3 = x * x2
    x4 = x * x3
    x5 = x * x4
    c = ((((x * -0.5 + 1.0) + x2 / 24.0) - x3 / 720.0) + x4 / 40320.0) - x5 / 3628800.0
    return r * c


# ---------------------------------------------------------------- the module

def ind_bytes(genes):
    return IND_BYTES + GENE_BYTES * genes


def evaluate_fitness(genes, fitness_id):
    if fitness_id != 0:
        return 0.0
    s = 0.0
    for i, g in enumerate(genes):
        d = g - float(i)
        s = fma(d, d, s)
    return -s


def least_individual(genes):
    """{"__corvane_struct":"Individual","v":[<genes>,0.0]} at its least."""
    return 30 + 1 + 10 + (4 * genes + 1 if genes else 2) + 3


def least_fits(text):
    # refused when {"result":, the text and the closing brace pass the frame
    reply = text + 10
    if reply + 1 > REPLY:
        raise TooLarge(reply + 1)


def check_config(cfg):
    for key in ("population_size", "num_genes", "elite_count"):
        if cfg[key] < 0:
            raise Generic("%s must not be negative, got %d" % (key, cfg[key]))


def initialize_population(rng, cfg, whole=True):
    if whole:
        check_config(cfg)
    n = cfg["population_size"]
    if n < 1:
        return []
    genes = max(cfg["num_genes"], 0)
    if whole:
        least_fits(n * (least_individual(genes) + 1) + 1)
    if n * ind_bytes(genes) > REPLY:
        raise Generic("population too large")
    width = cfg["upper_bound"] - cfg["lower_bound"]
    return [([fma(rng.uniform(), width, cfg["lower_bound"]) for _ in range(genes)], 0.0) for _ in range(n)]


def tournament_select(rng, pop, size):
    if size < 0:
        raise Generic("tournament_size must not be negative, got %d" % size)
    n = len(pop)
    if n == 0:
        return ([], 0.0)
    k = size if size >= 2 else 1
    if k > BUDGET:
        raise Generic("tournament over the step budget")
    winner = index_draw(rng, n)
    best = pop[winner][1]
    for _ in range(k - 1):
        j = index_draw(rng, n)
        if pop[j][1] > best:
            winner, best = j, pop[j][1]
    return (list(pop[winner][0]), pop[winner][1])


def crossover_uniform(rng, a, b, p):
    if not 0.0 <= p <= 1.0:
        raise Generic("swap probability outside [0, 1]")
    n = len(a[0])
    if len(b[0]) < n:
        raise Generic("short parent_b")
    return ([b[0][i] if rng.uniform() < p else a[0][i] for i in range(n)], 0.0)


def crossover_single_point(rng, a, b):
    n = len(a[0])
    if n == 0 or (n >= 2 and len(b[0]) < n):
        raise Generic("empty parent_a or short parent_b")
    k = index_draw(rng, n)
    cut = k if k >= 2 else 1
    return (a[0][:cut] + b[0][cut:n], 0.0)


def mutate_gaussian(rng, ind, rate, sigma, lo, hi):
    genes = list(ind[0])
    for i, g in enumerate(genes):
        if rng.uniform() < rate:
            z = normal_draw(rng)
            g = fma(sigma, z, g)
            g = lo if not lo < g else g   # max(lo, g), lo on ties
            g = hi if not hi > g else g   # min(hi, g), hi on ties
            genes[i] = g
    return (genes, ind[1])


def counts(cfg, m):
    e = 0 if cfg["elite_count"] <= 0 else min(cfg["elite_count"], m)
    return e, max(max(cfg["population_size"], 0) - e, 0)


def evolve_one_generation(rng, pop, cfg, fitness_id, whole=True):
    check_fitness_id("evolve_one_generation", fitness_id)
    check_config(cfg)
    m = len(pop)
    if m == 0:
        return []
    ev = [(list(g), evaluate_fitness(g, fitness_id)) for g, _ in pop]
    ev.sort(key=lambda ind: -ind[1])  # stable: equal fitness keeps input order
    e, children = counts(cfg, m)
    if whole:
        texts = children * least_individual(min(len(g) for g, _ in pop))
        texts += sum(least_individual(len(g)) for g, _ in ev[:e])
        least_fits(texts + e + children + 1 if e + children else 2)
        least = sum(least_individual(len(g)) + 1 for g, _ in ev[:e])  # the running text
    if children * ind_bytes(min(len(g) for g, _ in pop)) > REPLY:
        raise Generic("generation too large")
    total = sum(ind_bytes(len(g)) for g, _ in ev[:e])
    if total > REPLY:
        raise Generic("generation too large")
    nxt = [(list(g), f) for g, f in ev[:e]]
    for _ in range(children):
        p1 = tournament_select(rng, ev, 3)
        p2 = tournament_select(rng, ev, 3)
        total += ind_bytes(len(p1[0]))
        if whole:
            least += least_individual(len(p1[0])) + 1
            least_fits(least + 1)
        if total > REPLY:
            raise Generic("generation too large")
        if rng.uniform() < cfg["crossover_rate"]:
            child = crossover_uniform(rng, p1, p2, 0.5)
        else:
            child = (list(p1[0]), 0.0)
        child = mutate_gaussian(rng, child, cfg["mutation_rate"], 0.5, cfg["lower_bound"], cfg["upper_bound"])
        nxt.append((child[0], evaluate_fitness(child[0], fitness_id)))
    return nxt


def best_individual(_rng, pop):
    if not pop:
        return ([], 0.0)
    best = 0
    for i in range(1, len(pop)):
        if pop[i][1] > pop[best][1]:
            best = i
    return (list(pop[best][0]), pop[best][1])


def run_ga(rng, cfg, generations, fitness_id=0):
    check_fitness_id("run_ga", fitness_id)
    check_config(cfg)
    if generations > 0 and cfg["population_size"] > 0:
        m, genes = cfg["population_size"], max(cfg["num_genes"], 0)
        _, children = counts(cfg, m)
        runs = generations if children > 0 else 1
        if runs * (m * (genes + 2) + children * (7 + 3 * genes)) * 128 > BUDGET:
            raise Generic("run over the step budget")
    pop = initialize_population(rng, cfg, False)
    pop = [(g, evaluate_fitness(g, fitness_id)) for g, _ in pop]
    for _ in range(max(generations, 0)):
        if not pop:
            break
        _, children = counts(cfg, len(pop))
        pop = evolve_one_generation(rng, pop, cfg, fitness_id, False)
        if children == 0:
            break  # the next generation would be this sorted population again
    return best_individual(rng, pop)


# (function, argument kinds, result kind)
TABLE = {
    "initialize_population": (initialize_population, "c", "population"),
    "tournament_select": (tournament_select, "pi", "individual"),
    "crossover_uniform": (crossover_uniform, "IIf", "individual"),
    "crossover_single_point": (crossover_single_point, "II", "individual"),
    "mutate_gaussian": (mutate_gaussian, "Iffff", "mutated"),
    "evolve_one_generation": (evolve_one_generation, "pci", "population"),
    "best_individual": (best_individual, "p", "individual"),
    "run_ga": (run_ga, "cii", "individual"),
}
DECODE = {"c": config_of, "p": population_of, "I": individual_of,
          "i": integer, "f": number}


def answer(rng, function, args_text):
    """('ok', text) | ('mutated', result, object) | ('generic',) | ('arity', n, expected) | ('unknown',)."""
    if function not in TABLE:
        return ("unknown",)
    args = split_array(args_text)
    lo, hi = ARITY[function]
    if not lo <= len(args) <= hi:
        return ("arity", len(args), " or ".join(str(k) for k in range(lo, hi + 1)))
    f, kinds, result = TABLE[function]
    try:
        values = [DECODE[k](a) for a, k in zip(args, kinds)]
        out = f(rng, *values)
        if result == "mutated":
            return ("mutated", "null", '{"0":' + individual_text(out) + "}")
        text = population_text(out) if result == "population" else individual_text(out)
    except Generic:
        return ("generic",)
    except Refused as e:
        return ("line", "error invalid_arguments " + str(e))
    except TooLarge as e:
        return ("line", too_large(e.size))
    if len('{"result":}') + len(text) > REPLY:
        return ("generic",)
    return ("ok", text)


def wanted(line):
    if line.startswith("error "):
        return ("line", line)
    if line.startswith("mutated "):
        res, _, obj = line[len("mutated "):].partition(" | ")
        return ("mutated", res, obj)
    return expected_of(line)


def line_of(got):
    if got[0] == "ok":
        return "ok " + got[1]
    if got[0] == "mutated":
        return "mutated %s | %s" % (got[1], got[2])
    if got[0] == "arity":
        return "arity %d %s" % (got[1], got[2])
    if got[0] == "line":
        return got[1]
    return got[0]


def main():
    printing = "--print" in sys.argv[1:]
    c = Checker()
    for suite, calls in read_cases(os.path.join(TESTS_DIR, CASES), MODULE):
        rng = RandomState(0)
        if printing:
            print("== " + suite)
        for no, module, function, args, expectation in calls:
            if function == "raw" or module != MODULE:
                continue
            got = answer(rng, function, args)
            if printing:
                print(function + " " + args)
                print(line_of(got))
                continue
            want = wanted(expectation)
            if want is None:
                continue
            name = "%s:%d %s %s" % (suite, no, function, args if len(args) < 60 else args[:57] + "...")
            c.true(name, got == want, got, want)
    if not printing:
        c.finish()


if __name__ == "__main__":
    main()
