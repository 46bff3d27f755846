#!/usr/bin/python3
"""Module category_theory of worker_s002 against Python's own combinators:
functools.reduce for the folds, itertools.accumulate for scan_left,
itertools.takewhile and dropwhile, map, filter and zip, each over the
module's documented operation tables; a code outside its table is refused
as unknown. Replays tests/library/s002/category_theory.cases (its refusals
included); --fill <file> writes the derived
expectation after each lone "?" (a drafting aid)."""
import functools
import itertools
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, fill_cases, read_cases, replay_cases, split_tokens  # noqa: E402

UNARY = {0: lambda x: x + x, 1: lambda x: x * x, 2: lambda x: -x, 3: lambda x: x + 1, 4: abs}
# op(a, b): max and min answer a only when it wins strictly.
BINARY = {0: lambda a, b: a + b, 1: lambda a, b: a * b, 2: lambda a, b: a if a > b else b, 3: lambda a, b: a if a < b else b}
PREDICATE = {0: lambda x, t: x > t, 1: lambda x, t: x < t, 2: lambda x, t: abs(x - t) < 1e-9,
             3: lambda x, t: abs(x) > 1e-15}
EXPANSION = {0: lambda x: [x, -x], 1: lambda x: [x, x * x]}
KNOWN = {
    "operation1": "0 double, 1 square, 2 negate, 3 add 1, 4 absolute value",
    "operation2": "0 sum, 1 product, 2 maximum, 3 minimum",
    "predicate": "0 x > t, 1 x < t, 2 |x - t| < 1e-9, 3 x non-zero",
    "expansion": "0 [x, -x], 1 [x, x^2]",
}


class Unknown(Exception):
    """A code outside its table: the call is refused as invalid_arguments."""

    def __init__(self, table, code, position, name="code"):
        super().__init__(table)
        self.table, self.code, self.position, self.name = table, code, position, name


def lookup(table, name, code, position, parameter="code"):
    if code not in table:
        raise Unknown(name, code, position, parameter)
    return table[code]


def unary(code, position=2, parameter="code"):
    return lookup(UNARY, "operation1", code, position, parameter)


def binary(code):
    return lookup(BINARY, "operation2", code, 3)


def predicate(code, t):
    p = lookup(PREDICATE, "predicate", code, 2)
    return lambda x: p(x, t)


def fold_right(xs, init, code):
    # The element wins max and min only strictly; sum and product as op(acc, e).
    binary(code)
    if code == 2:
        step = lambda acc, e: e if e > acc else acc  # noqa: E731
    elif code == 3:
        step = lambda acc, e: e if e < acc else acc  # noqa: E731
    else:
        step = binary(code)
    return functools.reduce(step, reversed(xs), init)


def flat_map(xs, code):
    e = lookup(EXPANSION, "expansion", code, 2)
    return [y for x in xs for y in e(x)]


def reader(kind):
    return lambda token: decode_typed(kind, token)


# function -> (argument readers, body); L list, I Int code, F finite Float64
L, I, F = reader("L"), reader("I"), reader("F")
FUNCTIONS = {
    "map_list_fn": ((L, I), lambda xs, c: list(map(unary(c), xs))),
    "filter_fn": ((L, I, F), lambda xs, c, t: list(filter(predicate(c, t), xs))),
    "fold_left": ((L, F, I), lambda xs, init, c: functools.reduce(binary(c), xs, init)),
    "fold_right": ((L, F, I), fold_right),
    "compose": ((L, I, I), lambda xs, f, g: (lambda a, b: [b(a(x)) for x in xs])(unary(f, 2, "first"), unary(g, 3, "second"))),
    "zip_with": ((L, L, I), lambda xs, ys, c: [binary(c)(x, y) for x, y in zip(xs, ys)]),
    "scan_left": ((L, F, I), lambda xs, init, c: list(itertools.accumulate(xs, binary(c), initial=init))),
    "take_while": ((L, I, F), lambda xs, c, t: list(itertools.takewhile(predicate(c, t), xs))),
    "drop_while": ((L, I, F), lambda xs, c, t: list(itertools.dropwhile(predicate(c, t), xs))),
    "flat_map": ((L, I), flat_map),
}


def model(module, function, args_text):
    if function not in FUNCTIONS:
        return "unknown"
    readers, body = FUNCTIONS[function]
    tokens = split_tokens(args_text)
    if len(tokens) != len(readers):
        return "arity %d %d" % (len(tokens), len(readers))
    try:
        out = body(*[r(t) for r, t in zip(readers, tokens)])
        if isinstance(out, list):
            if not all(math.isfinite(x) for x in out):
                raise Refused()
            return "ok [" + ",".join(repr(float(x)) for x in out) + "]"
    except Refused:
        return "generic"
    except Unknown as u:
        table = u.table.rstrip("12")
        return ("error invalid_arguments category_theory.%s: unknown %s code %d for %s (argument %d); known: %s"
                % (function, table, u.code, u.name, u.position, KNOWN[u.table]))
    return "ok " + repr(float(out)) if math.isfinite(out) else "nonfinite"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s002", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, ["category_theory"], case_file, model)
    # The refusals of unknown codes, which the plain replay leaves out.
    for _, calls in read_cases(case_file("category_theory"), "category_theory"):
        for no, mod, function, args, expectation in calls:
            if expectation.startswith("error "):
                got = model(mod, function, args)
                c.true("%s:%d %s %s" % (mod, no, function, args), got == expectation, got, expectation)
    c.finish()


if __name__ == "__main__":
    main()
