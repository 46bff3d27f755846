"""Reference model of the strategy contract's arithmetic, replayed over
tests/library/s022/strategy.contract.cases: stream ids and tape digests from
struct + FNV-1a 64, fused multiply-adds with fractions, and the size, charge
and budget rules in exact integer arithmetic (no division tricks: an
unbounded product compared with its bound)."""
import math
import os
import struct
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, read_cases, typed_arguments  # noqa: E402

CASES = "library/s022/strategy.contract.cases"
MASK64 = (1 << 64) - 1
BASIS, PRIME = 0xCBF29CE484222325, 0x100000001B3
CEILING = 1 << 29


def fnv(data, h=BASIS):
    for b in data:
        h = ((h ^ b) * PRIME) & MASK64
    return h


def stream_id(name):
    return fnv(struct.pack("<q", 0) + name.encode()) % 65527 + 8


def fold(values, n):
    if n > len(values):
        return -1
    h = BASIS
    for v in values[:max(n, 0)]:
        h = fnv(struct.pack(">d", v), h)
    return h & ((1 << 62) - 1)


def fma(a, b, c):
    if not all(math.isfinite(x) for x in (a, b, c)):
        return a * b + c
    try:
        return float(Fraction(a) * Fraction(b) + Fraction(c))
    except OverflowError:
        return math.inf


def scaled_tol(x, tol, additions=0):
    if not math.isfinite(tol) or tol < 0 or not math.isfinite(x):
        return -1.0
    k = (float(max(additions, 0)) + 256.0) * 2.0 ** -52
    return fma(abs(x), k, tol)


def agrees(x, y, tol, additions):
    t = scaled_tol(x, tol, additions)
    d = x - y if math.isfinite(x) and math.isfinite(y) else math.nan
    return (math.isfinite(x) and math.isfinite(y) and math.isfinite(d) and math.isfinite(t) and t >= 0
            and abs(d) <= t)


def distribution(p, n, tol):
    if n > len(p):
        return 453
    if n <= 0:
        return 452
    if not math.isfinite(tol) or tol < 0:
        return 470
    s = 0.0
    for v in p[:n]:
        if not math.isfinite(v):
            return 451
        if v < 0:
            return 468
        s += v
    if not math.isfinite(s):
        return 451
    t = fma(abs(s), (float(n) + 256.0) * 2.0 ** -52, tol)
    ok = math.isfinite(t) and t >= 0 and math.isfinite(s - 1) and abs(s - 1) <= t
    return 450 if ok else 468


def shape(p, s, h, f):
    if p <= 0:
        return 462
    if p > 1024:
        return 454
    if s < 2:
        return 461
    if s > 4096:
        return 454
    if not 1 <= h <= 65536:
        return 457
    if not 1 <= f <= 256:
        return 459
    if h * f > 1 << 22:
        return 454
    return 450


def charges(p, s, h, f, d):
    """(tape charge, evaluation charge) or None past a ceiling."""
    t = s * h * f * d
    e = p * s * h * (f + 1)
    if t > 1 << 23 or e + 64 * t > CEILING:
        return None
    return 64 * t, e


def work_charge(p, s, h, f, d):
    if d <= 0 or shape(p, s, h, f) != 450:
        return -1
    c = charges(p, s, h, f, d)
    return -1 if c is None else c[0] + c[1]


def budget(p, s, h, f, d):
    refused = lambda st, sizes: [st, False] + sizes + [-1, -1, -1, CEILING]  # noqa: E731
    if d not in (1, 2):
        return refused(454, [0] * 5)
    st = shape(p, s, h, f)
    if st != 450:
        return refused(st, [0] * 5)
    c = charges(p, s, h, f, d)
    if c is None:
        return refused(455, [p, s, h, f, d])
    return [450, True, p, s, h, f, d, c[0], c[1], c[0] + c[1], CEILING]


def product_fits(*args):
    *factors, cap = args
    if any(v < 0 for v in args):
        return False
    return math.prod(factors) <= cap


def dims_fit(r, c, length):
    if min(r, c, length) < 0 or max(r, c) > 1 << 26:
        return False
    return length == r * c


def scenario_cell(step, factor, factors):
    if step < 0 or factors < 1 or not 0 <= factor < factors:
        return -1
    cell = step * factors + factor
    return cell if cell <= 1 << 22 else -1


def row_start(policy, arity):
    if arity < 1 or policy < 0:
        return -1
    return policy * arity if policy * arity <= 1 << 22 else -1


def text(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        return repr(v)
    if isinstance(v, list):
        return "[" + ",".join(text(x) for x in v) + "]"
    return str(v)


MODEL = {
    "strat_stream_scenario": lambda: stream_id("strategy.scenario"),
    "strat_stream_policy": lambda: stream_id("strategy.policy"),
    "strat_stream_tiebreak": lambda: stream_id("strategy.tiebreak"),
    "strat_crn_fold": fold,
    "strat_scaled_tol": scaled_tol,
    "strat_scaled_tol_additions": scaled_tol,
    "strat_agrees": agrees,
    "strat_distribution_status": distribution,
    "strat_shape_status": shape,
    "strat_work_charge": work_charge,
    "strat_product_fits": product_fits,
    "strat_product3_fits": product_fits,
    "strat_product4_fits": product_fits,
    "strat_dims_fit": dims_fit,
    "strat_scenario_cell": scenario_cell,
    "strat_policy_row_start": row_start,
}

# Each checked function's parameters as checks.decode_typed kinds.
KINDS = {
    "strat_stream_scenario": "", "strat_stream_policy": "", "strat_stream_tiebreak": "",
    "strat_crn_fold": "LI", "strat_scaled_tol": "FF", "strat_scaled_tol_additions": "FFI", "strat_agrees": "FFFI",
    "strat_distribution_status": "LIF", "strat_shape_status": "IIII", "strat_work_charge": "IIIII",
    "strat_product_fits": "III", "strat_product3_fits": "IIII", "strat_product4_fits": "IIIII",
    "strat_dims_fit": "III", "strat_scenario_cell": "III", "strat_policy_row_start": "II", "strat_budget": "IIIII",
}


def main():
    c = Checker([CASES])
    # The three named streams, as the contract lists them.
    for name, sid in (("strategy.scenario", 14049), ("strategy.policy", 34822), ("strategy.tiebreak", 31800)):
        c.equal("stream id of " + name, stream_id(name), sid)
    # The empty digest is the offset basis with its two top bits cleared.
    c.equal("empty fold", BASIS & ((1 << 62) - 1), 860922984064492325)
    path = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), CASES)
    for _suite, calls in read_cases(path, "strategy.contract"):
        for no, _module, function, args, expectation in calls:
            if not expectation.startswith("ok "):
                continue
            where = "line %d %s %s" % (no, function, args)
            if function not in KINDS:
                continue
            try:
                values = typed_arguments(KINDS[function], args)  # read as the library reads them
            except Refused:
                c.true(where, False, "generic", expectation)
                continue
            if function == "strat_budget":
                got = '{"__corvane_struct":"WorkBudget","v":%s}' % text(budget(*values))
            elif function in MODEL:
                got = text(MODEL[function](*values))
            else:
                continue
            c.true(where, "ok " + got == expectation, "ok " + got, expectation)
    c.finish()


if __name__ == "__main__":
    main()
