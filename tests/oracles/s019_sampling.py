#!/usr/bin/python3
"""Modules reservoir and random_utils of worker_s019, modelled from their
documented steps on simcore's Philox-4x32-10 stream (a fresh worker starts
at key 0, counter 0; a uniform takes two words, an index draw below m is
trunc(u * m), at most m - 1). Weighted reservoir keys go through simcore's
model of the runtime's ln; every weighted answer is also recomputed with the
C library's log, which must pick the same items.

Run with no arguments: it replays tests/library/s019/reservoir.cases and
random_utils.cases suite by suite, each suite on a fresh stream as the case
driver starts a fresh worker, and checks every ok, mutated, generic, arity
and unknown expectation. With --fill <file>, it writes the model's
expectation after each call whose expectation line is a lone "?".

Arguments are read strictly, as the worker reads them (checks.decode_typed).
Refusals follow the documented limits and draw nothing: a list result of k
values must fit a 64 MiB reply with its least text ("0.0" a Float64, "0" an
Int, and a permutation's own indices), and an index pool takes at most 1 GiB
(8 bytes an index).
"""
import copy
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, TooLarge, json_reads_as, read_cases, too_large, typed_reader  # noqa: E402
from simcore import RandomState, eln, fma, split_array  # noqa: E402

REPLY = 64 * 1024 * 1024
POOL = (1 << 30) // 8


class Generic(Exception):
    pass


def text_fits(text):
    # refused before the work when {"result":, the text and the closing
    # brace pass the frame
    reply = text + 10
    if reply + 1 > REPLY:
        raise TooLarge(reply + 1)


def list_fits(n, least_each):
    """A list of n values of least_each bytes each, and its commas and brackets."""
    text_fits(n * (least_each + 1) + 1 if n else 2)


def index_below(rng, m):
    r = int(rng.uniform() * float(m))
    return m - 1 if r >= m else r


def rmax(a, b):
    return a if a > b else b


# ---------------------------------------------------------------- reservoir


def count(v):
    if v < 0:
        raise Generic()  # a negative count is refused before any draw
    return v


def reservoir_sample(rng, items, k):
    count(k)
    n = len(items)
    if k >= n:
        return list(items)
    if k < 0:
        return []
    out = items[:k]
    for j in range(k, n):
        r = index_below(rng, j + 1)
        if r < k:
            out[r] = items[j]
    return out


def weighted(rng, items, weights, k, ln=eln):
    count(k)
    n = len(items)
    if k < 1 or len(weights) != n:
        return []
    if k >= n:
        return list(items)

    def key(w):
        return ln(rmax(rng.uniform(), 1e-15)) / rmax(w, 1e-15)

    slots = [[items[i], key(weights[i])] for i in range(k)]

    def smallest():
        best = 0
        for i in range(1, k):
            if slots[i][1] < slots[best][1]:
                best = i
        return best

    low = smallest()
    for i in range(k, n):
        kk = key(weights[i])
        if kk > slots[low][1]:
            slots[low] = [items[i], kk]
            low = smallest()
    return [s[0] for s in slots]


def partial_fisher_yates(rng, pool, m):
    n = len(pool)
    for h in range(m):
        r = h + index_below(rng, n - h)
        pool[h], pool[r] = pool[r], pool[h]
    return pool[:m]


def reservoir_sample_indices(rng, n, k):
    count(n), count(k)
    m = min(k, n)
    if m < 1:
        return []
    if n > POOL:
        raise Generic()
    list_fits(m, 1)
    return partial_fisher_yates(rng, list(range(n)), m)


def bootstrap_sample(rng, items):
    return [items[index_below(rng, len(items))] for _ in items]


def systematic_sample(rng, items, k):
    count(k)
    n = len(items)
    if k >= n:
        return list(items)
    u = rng.uniform()
    if k <= 0:
        return []
    step = n / k
    start = step * u
    out = []
    for i in range(k):
        at = math.trunc(fma(step, float(i), start))
        out.append(items[min(max(at, 0), n - 1)])
    return out


def with_replacement(rng, items, k):
    if not items or k < 1:
        return []
    if k > POOL:
        raise Generic()
    list_fits(k, 3)
    return [items[index_below(rng, len(items))] for _ in range(k)]


def bootstrap(rng, items, k):
    count(k)
    if k >= 1 and not items:
        raise Generic()  # nothing to draw from
    return with_replacement(rng, items, k)


def without_replacement(rng, items, k):
    count(k)
    m = min(k, len(items))
    if m < 1:
        return []
    return partial_fisher_yates(rng, list(items), m)


# ---------------------------------------------------------------- random_utils


def random_choice(rng, w):
    n = len(w)
    if n == 0:
        raise Generic()  # no weights
    total = 0.0
    for x in w:
        total += x
    if total <= 0:
        raise Generic()  # nothing to choose in proportion to
    if n == 1:
        return 0
    target = rng.uniform() * total
    c = 0.0
    for i, x in enumerate(w):
        c += x
        if c >= target:
            return i
    return n - 1


def shuffle(rng, items):
    items = list(items)
    for i in range(len(items) - 1, 0, -1):
        j = int(rng.uniform() * float(i + 1))
        if j < i:
            items[i], items[j] = items[j], items[i]
    return items


def random_permutation(rng, n):
    if count(n) == 0:
        return []
    if n > POOL:
        raise Generic()
    # the indices 0 to n - 1 each once: "0", and a digit more for every
    # index from each power of ten on; the commas and the brackets
    text_fits(1 + sum(n - 10 ** k for k in range(20) if 10 ** k < n) + n + 1)
    return shuffle(rng, list(range(n)))


def random_sample(rng, items, k):
    count(k)
    n = len(items)
    s = min(k, n)
    if s < 1:
        return []
    pool = list(items)
    for i in range(s):
        j = i + int(rng.uniform() * float(n - i))
        if j >= n:
            j = n - 1
        if j != i:
            pool[i], pool[j] = pool[j], pool[i]
    return pool[:s]


def random_uniform_int(rng, lo, hi):
    if not lo < hi:
        raise Generic()  # an empty range
    r = index_below(rng, hi - lo)  # the exact span, any width
    return lo + r


def stratified(rng, items, k):
    count(k)
    n = len(items)
    if n == 0 or k < 1:
        return []
    s = min(k, n)
    base, out, start = n // s, [], 0
    extra = n - s * base
    for t in range(s):
        size = base + (1 if t < extra else 0)
        out.append(items[start + index_below(rng, size)])
        start += size
    return out


FL, IN = "floats", "int"
MODULES = {
    "reservoir": {
        "reservoir_sample": ([FL, IN], reservoir_sample, FL),
        "weighted_reservoir_sample": ([FL, FL, IN], weighted, FL),
        "reservoir_sample_indices": ([IN, IN], reservoir_sample_indices, "ints"),
        "bootstrap_sample": ([FL], bootstrap_sample, FL),
        "systematic_sample": ([FL, IN], systematic_sample, FL),
        "sample_with_replacement": ([FL, IN], bootstrap, FL),
        "sample_without_replacement": ([FL, IN], without_replacement, FL),
    },
    "random_utils": {
        "random_choice": ([FL], random_choice, IN),
        "random_shuffle": ([FL], shuffle, "mutated"),
        "random_sample": ([FL, IN], random_sample, FL),
        "random_bootstrap": ([FL, IN], bootstrap, FL),
        "random_uniform_int": ([IN, IN], random_uniform_int, IN),
        "stratified_sample": ([FL, IN], stratified, FL),
        "random_permutation": ([IN], random_permutation, "ints"),
    },
}


def decode(kind, token):
    """An argument read strictly, as the worker reads it (checks.decode_typed)."""
    return typed_reader("I" if kind == IN else "L", Generic)(token)


def floats_text(v):
    if not all(math.isfinite(x) for x in v):
        raise Generic()
    return "[" + ",".join(repr(float(x)) for x in v) + "]"


def answer(rng, module, function, args):
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, f, result = table[function]
    tokens = split_array(args)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        out = f(rng, *[decode(k, t) for k, t in zip(kinds, tokens)])
        if result == FL:
            return "ok " + floats_text(out)
        if result == "mutated":
            return "mutated null | {\"0\":" + floats_text(out) + "}"
        if result == "ints":
            return "ok [" + ",".join(str(x) for x in out) + "]"
        return "ok %d" % out
    except Generic:
        return "generic"
    except TooLarge as e:
        return too_large(e.size)


def libm_agrees(c, where, before, module, function, args):
    """From the same stream position, the weighted choice is the same with
    the C library's log."""
    if function != "weighted_reservoir_sample":
        return
    toks = split_array(args)
    if len(toks) != 3:
        return
    kinds = MODULES[module][function][0]
    try:
        vals = [decode(k, t) for k, t in zip(kinds, toks)]
    except Generic:
        # refused before anything is drawn: an argument Python's json reads
        # as no value of its type
        c.true(where + " (json)", not all(json_reads_as("I" if k == IN else "L", t) for k, t in zip(kinds, toks)),
               "refused", "an argument json reads as no value of its type")
        return
    if vals[2] < 0:
        return  # refused before anything is drawn
    a, b = copy.deepcopy(before), copy.deepcopy(before)
    x = weighted(a, *vals)
    y = weighted(b, *vals, ln=lambda u: math.log(u))
    c.true(where + " (libm log)", x == y, x, y)


def case_files():
    return [(m, os.path.join(TESTS_DIR, "library", "s019", m + ".cases")) for m in MODULES]


def fill(path, module):
    out, pending, rng = [], None, RandomState(0)
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("== "):
                rng = RandomState(0)
            elif not line.strip() or line.startswith(("#", "module ")):
                pass
            elif pending is None:
                pending = line.partition(" ")[::2]
            else:
                if pending[0] != "raw":
                    got = answer(rng, module, *pending)
                    if line.strip() == "?":
                        line = got
                pending = None
            out.append(line)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        module = os.path.basename(sys.argv[2])[:-len(".cases")]
        fill(sys.argv[2], module)
        return
    c = Checker()
    for module, path in case_files():
        for suite, calls in read_cases(path, module):
            rng = RandomState(0)
            for no, mod, function, args, expectation in calls:
                if function == "raw":
                    continue
                before = copy.deepcopy(rng)
                got = answer(rng, mod, function, args)
                if expectation.split(" ")[0] not in ("ok", "mutated", "generic", "arity", "unknown", "error"):
                    continue
                where = "%s:%d %s %s" % (module, no, function, args if len(args) < 60 else args[:57] + "...")
                c.true(where, got == expectation, got, expectation)
                libm_agrees(c, where, before, mod, function, args)
    c.finish()


if __name__ == "__main__":
    main()
