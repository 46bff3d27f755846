#!/usr/bin/env python3
"""Module finance of worker_s008, modelled from its rules on simcore's engine
powers (square-and-multiply for whole exponents, e^(y ln x) otherwise), with
fused steps exact through fractions; annuity_payment at a rate above -1 over
numeric/compound.h's annuity factor (compound.py: the C library's log1p and
expm1).

Run with no arguments: it replays tests/library/s008/finance.cases and checks
every ok, generic, nonfinite, arity and unknown expectation. Each npv reply
is also checked against the exact sum in decimal arithmetic (60 digits, to
1e-12 of the largest term), and each irr answer by the decimal net present
value at that rate, which must vanish to within the tolerance times the
derivative's size. With --print FUNCTION ARGS it prints one reply."""
import math
import os
import sys
from decimal import Decimal, getcontext

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import (Checker, Refused, TESTS_DIR, decode_typed, div, expected_of, read_cases, split_tokens,  # noqa: E402
                    typed_arguments)
import compound as compound_h  # noqa: E402
from simcore import epow, fma  # noqa: E402

MODULE = "finance"
CASES = "library/s008/finance.cases"
NAN = math.nan


class Generic(Exception):
    pass


def npv(rate, cf):
    g = 1.0 + rate
    s = 0.0
    for t, c in enumerate(cf):
        s = s + div(c, epow(g, float(t)))
    return s


BUDGET = 1 << 32  # steps of one call
FLOW = 5  # steps of one flow in a pass: a power from a table, two divisions
PASS = 16  # steps of a pass besides its flows


def irr(cf, guess=0.1, tol=1e-6, cap=100):
    n = len(cf)
    if n < 2:
        return NAN  # no rate to solve for: refused
    if cap <= 0:
        return guess
    per_pass = n * FLOW + PASS
    r = guess
    seen = set()
    passes = 0
    while passes < cap:
        passes += 1
        if passes * per_pass > BUDGET:
            raise Generic("call work budget spent")
        if r in seen:
            # The estimates repeat, so no later pass returns: the loop runs
            # to its cap, or until the budget is spent.
            if cap * per_pass > BUDGET:
                raise Generic("call work budget spent")
            return NAN
        seen.add(r)
        f = npv(r, cf)
        g = 1.0 + r
        d = 0.0
        for t in range(1, n):
            d = d + div(-(float(t) * cf[t]), epow(g, float(t) + 1.0))
        if abs(d) < 1e-15:
            return NAN if abs(f) > tol else r
        nxt = r - div(f, d)
        if nxt != nxt:
            return NAN
        if abs(nxt - r) < tol:
            return nxt
        r = nxt
    return NAN


def roi(final, cost):
    return div(final - cost, cost)


def payback(cf):
    if cf and cf[0] > 0:
        return 0.0
    s = 0.0
    for i, c in enumerate(cf):
        s = s + c
        if i == 0 or not s >= 0:
            continue
        if c == 0:
            return float(i - 1)
        return float(i - 1) - div(s - c, c)
    return -1.0


def compound(p, r, n):
    return p * epow(1.0 + r, float(n))


def present(fv, r, n):
    return div(fv, epow(1.0 + r, float(n)))


def annuity(p, r, n):
    if r == 0:
        return div(p, float(n))
    if r > -1:
        return div(p, compound_h.annuity_factor(r, n))
    f = epow(1.0 + r, float(n))
    return div(f * (r * p), f - 1.0)


def sharpe(x, rf):
    n = len(x)
    if n == 0:
        raise Refused()  # no mean return
    if n < 2:
        return 0.0
    s = 0.0
    for v in x:
        s = s + v
    mean = s / n
    q = 0.0
    for v in x:
        q = fma(v - mean, v - mean, q)
    sd = math.sqrt(q / n)
    return 0.0 if sd < 1e-15 else (mean - rf) / sd


def drawdown(v):
    if not v:
        raise Refused()  # no curve
    if len(v) < 2:
        return 0.0
    peak, worst = v[0], 0.0
    for x in v[1:]:
        if x > peak:
            peak = x
        d = (peak - x) / peak if peak > 0 else 0.0
        if d > worst:
            worst = d
    return worst


def cagr(b, e, y):
    if y == 0:
        raise Generic("no growth over no years")
    if b == 0:
        return math.inf  # growth from nothing is unbounded
    return epow(div(e, b), div(1.0, y)) - 1.0


def wacc(e, d, ke, kd, t):
    v = d + e
    if v == 0:
        raise Generic("no capital to weigh")
    return fma(e / v, ke, ((d / v) * kd) * (1.0 - t))


# F: Float64 (finite), I: Int, L: List[Float64]; optional tails after "|".
TABLE = {
    "npv": (npv, "FL"),
    "irr": (irr, "L|FFI"),
    "roi": (roi, "FF"),
    "payback_period": (payback, "L"),
    "compound_interest": (compound, "FFI"),
    "present_value": (present, "FFI"),
    "future_value": (compound, "FFI"),
    "annuity_payment": (annuity, "FFI"),
    "sharpe_ratio": (sharpe, "LF"),
    "max_drawdown": (drawdown, "L"),
    "cagr": (cagr, "FFF"),
    "wacc": (wacc, "FFFFF"),
}


def answer(function, args_text):
    if function not in TABLE:
        return ("unknown",)
    f, kinds = TABLE[function]
    required, _, optional = kinds.partition("|")
    tokens = split_tokens(args_text)
    if not len(required) <= len(tokens) <= len(required) + len(optional):
        counts = range(len(required), len(required) + len(optional) + 1)
        return ("arity", len(tokens), " or ".join(str(k) for k in counts))
    try:
        out = f(*[decode_typed(k, tok) for tok, k in zip(tokens, required + optional)])
    except (Generic, Refused):
        return ("generic",)
    return ("ok", repr(out)) if math.isfinite(out) else ("nonfinite",)


def decimal_npv(rate, cf):
    g = Decimal(1) + Decimal(rate)
    return sum(Decimal(c) / g ** t for t, c in enumerate(cf))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--print":
        print(answer(sys.argv[2], sys.argv[3]))
        return
    getcontext().prec = 60
    c = Checker()
    for suite, calls in read_cases(os.path.join(TESTS_DIR, CASES), MODULE):
        for no, module, function, args, expectation in calls:
            want = expected_of(expectation)
            if function == "raw" or module != MODULE or want is None:
                continue
            name = "%s:%d %s %s" % (suite, no, function, args if len(args) < 60 else args[:57] + "...")
            got = answer(function, args)
            c.true(name, got == want, got, want)
            if want[0] != "ok" or function not in ("npv", "irr"):
                continue
            tokens = typed_arguments(TABLE[function][1].replace("|", ""), args)
            value = float(want[1])
            if function == "npv":
                exact = decimal_npv(tokens[0], tokens[1])
                scale = max([abs(Decimal(x)) for x in tokens[1]] + [Decimal(1)])
                c.true(name + " (decimal)", abs(Decimal(value) - exact) <= scale * Decimal("1e-12"), value, exact)
            elif len(tokens[0]) >= 2 and (len(tokens) < 4 or tokens[3] > 0):
                cf = tokens[0]
                tol = tokens[2] if len(tokens) > 2 else 1e-6
                g = Decimal(1) + Decimal(value)
                slope = sum(abs(Decimal(t * x)) / g ** (t + 1) for t, x in enumerate(cf))
                residual = decimal_npv(value, cf)
                c.true(name + " (decimal root)", abs(residual) <= Decimal(tol) * slope, value, residual)
    c.finish()


if __name__ == "__main__":
    main()
