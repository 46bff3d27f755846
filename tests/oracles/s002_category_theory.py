#!/usr/bin/python3
"""Module category_theory of worker_s002 against Python's own combinators:
functools.reduce for the folds, itertools.accumulate for scan_left,
itertools.takewhile and dropwhile, map, filter and zip, each over the
module's documented operation tables. Replays
tests/library/s002/category_theory.cases; --fill <file> writes the derived
expectation after each lone "?" (a drafting aid)."""
import functools
import itertools
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, fill_cases, replay_cases, split_tokens  # noqa: E402
from simcore import parse_float64, parse_int, split_array  # noqa: E402

UNARY = {0: lambda x: x + x, 1: lambda x: x * x, 2: lambda x: -x, 3: lambda x: x + 1, 4: abs}
# op(a, b): max and min answer a only when it wins strictly.
BINARY = {1: lambda a, b: a * b, 2: lambda a, b: a if a > b else b, 3: lambda a, b: a if a < b else b}
PREDICATE = {0: lambda x, t: x > t, 1: lambda x, t: x < t, 2: lambda x, t: abs(x - t) < 1e-9,
             3: lambda x, t: abs(x) > 1e-15}


def unary(code):
    return UNARY.get(code, lambda x: x)


def binary(code):
    return BINARY.get(code, lambda a, b: a + b)


def predicate(code, t):
    p = PREDICATE.get(code, lambda x, t: True)
    return lambda x: p(x, t)


def fold_right(xs, init, code):
    # The element wins max and min only strictly; other codes as op(acc, e).
    if code == 2:
        step = lambda acc, e: e if e > acc else acc  # noqa: E731
    elif code == 3:
        step = lambda acc, e: e if e < acc else acc  # noqa: E731
    else:
        step = binary(code)
    return functools.reduce(step, reversed(xs), init)


def expand(code, x):
    return [x, -x] if code == 0 else [x, x * x] if code == 1 else [x]


def floats(token):
    token = token.strip()
    return [parse_float64(t) for t in split_array(token)] if token.startswith("[") else []


def finite(x):
    x = parse_float64(x)
    if not math.isfinite(x):
        raise Refused()
    return x


# function -> (argument readers, body); L list, I Int code, F finite Float64
L, I, F = floats, parse_int, finite
FUNCTIONS = {
    "map_list_fn": ((L, I), lambda xs, c: list(map(unary(c), xs))),
    "filter_fn": ((L, I, F), lambda xs, c, t: list(filter(predicate(c, t), xs))),
    "fold_left": ((L, F, I), lambda xs, init, c: functools.reduce(binary(c), xs, init)),
    "fold_right": ((L, F, I), fold_right),
    "compose": ((L, I, I), lambda xs, f, g: [unary(g)(unary(f)(x)) for x in xs]),
    "zip_with": ((L, L, I), lambda xs, ys, c: [binary(c)(x, y) for x, y in zip(xs, ys)]),
    "scan_left": ((L, F, I), lambda xs, init, c: list(itertools.accumulate(xs, binary(c), initial=init))),
    "take_while": ((L, I, F), lambda xs, c, t: list(itertools.takewhile(predicate(c, t), xs))),
    "drop_while": ((L, I, F), lambda xs, c, t: list(itertools.dropwhile(predicate(c, t), xs))),
    "flat_map": ((L, I), lambda xs, c: [y for x in xs for y in expand(c, x)]),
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
    return "ok " + repr(float(out)) if math.isfinite(out) else "nonfinite"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s002", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, ["category_theory"], case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
