#!/usr/bin/python3
"""The modules option_pricing and option_greeks_batch of worker_s016,
modelled from their documented formulas with Python floats: the runtime's
ln and e^x from simcore, erf and erfc from the C library (Python's math.erf
and math.erfc call them), sqrt correctly rounded; the tree by the stated repeated
multiplications, the implied volatility by the stated bisection.

Run with no arguments: it replays tests/library/s016/option_pricing.cases and
option_greeks_batch.cases, checks every ok, nonfinite, generic, arity and
unknown expectation against the model, and compares every finite price,
sensitivity and probability with the closed forms on scipy.stats.norm and the
C library's exp and log (1e-8 relative, or 1e-9 absolute near zero). With
--fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, replay_cases, typed_reader  # noqa: E402
from simcore import eexp, eln, ftext, split_array  # noqa: E402

NAN = math.nan
SQRT2 = 1.4142135623730951


def sqrt(x):
    return math.sqrt(x) if x >= 0 else NAN


def erf(x):
    return math.erf(x) if x == x else NAN


def N(x):
    return (erf(div(x, SQRT2)) + 1) * 0.5


def norm_cdf(x):
    # The wire's N(x) is the lower tail computed as a tail, through erfc.
    return 0.5 * math.erfc(-div(x, SQRT2)) if x == x else NAN


def d12(s, k, t, r, v):
    st = sqrt(t)
    vol = v * st
    d1 = div(eln(div(s, k)) + t * (r + (v * v) / 2), vol)
    return d1, d1 - vol, st


def phi(x):
    return div(eexp(-(x * x) / 2), 2.5066282746310002)


def bs_call(s, k, t, r, v):
    d1, d2, _ = d12(s, k, t, r, v)
    return s * N(d1) - (k * eexp(-r * t)) * N(d2)


def bs_put(s, k, t, r, v):
    d1, d2, _ = d12(s, k, t, r, v)
    return (k * eexp(-r * t)) * N(-d2) - s * N(-d1)


def gamma(s, k, t, r, v):
    d1, _, st = d12(s, k, t, r, v)
    return div(phi(d1), (s * v) * st)


def vega(s, k, t, r, v):
    d1, _, st = d12(s, k, t, r, v)
    return (s * phi(d1)) * st


def theta(s, k, t, r, v):
    d1, d2, st = d12(s, k, t, r, v)
    return div((-s * phi(d1)) * v, 2 * st) - ((r * k) * eexp(-r * t)) * N(d2)


def tree(s, k, t, r, v, n):
    # n (n + 1) node updates, one step each, are paid before the tree is built
    if n < 0 or n * (n + 1) > 2 ** 32:
        raise Refused()
    dt = div(t, float(n))
    u = eexp(v * sqrt(dt))
    d = div(1.0, u)
    if n > 2000 and _np is not None:
        return tree_arrays(s, k, r, dt, u, d, n)
    vals = []
    for j in range(n + 1):
        spot = s
        for _ in range(n - j):
            spot = spot * u
        for _ in range(j):
            spot = spot * d
        pay = spot - k
        vals.append(0.0 if 0 > pay else pay)
    g, disc = eexp(r * dt), eexp(-r * dt)
    p = div(g - d, u - d)
    q = 1 - p
    for m in range(n, 0, -1):
        vals = [(p * vals[i] + q * vals[i + 1]) * disc for i in range(m)]
    return vals[0]


def tree_arrays(s, k, r, dt, u, d, n):
    """The same products in the same order, on numpy arrays (element-wise
    IEEE operations): large trees in seconds."""
    up = [s]
    for _ in range(n):
        up.append(up[-1] * u)
    spot = _np.array(up[::-1])  # spot[j] = S u^(n - j), then times d j times
    for i in range(n):
        spot[i + 1:] *= d
    pay = spot - k
    vals = _np.where(0 > pay, 0.0, pay)
    g, disc = eexp(r * dt), eexp(-r * dt)
    p = div(g - d, u - d)
    q = 1 - p
    for m in range(n, 0, -1):
        vals[:m] = (p * vals[:m] + q * vals[1:m + 1]) * disc
    return float(vals[0])


def implied(target, s, k, t, r, is_call):
    lo, hi = 0.001, 5.0
    price_at = (lambda v: bs_call(s, k, t, r, v)) if is_call else (lambda v: bs_put(s, k, t, r, v))
    if not (price_at(lo) <= target <= price_at(hi)):
        raise Refused()  # no volatility in the bracket
    for _ in range(200):
        mid = (hi + lo) * 0.5
        price = bs_call(s, k, t, r, mid) if is_call else bs_put(s, k, t, r, mid)
        if price < target:
            lo = mid
        else:
            hi = mid
        if abs(hi - lo) < 1e-10:
            break
    return (hi + lo) * 0.5


F, I, B = "F", "I", "B"  # decode_typed kinds
BS5 = [F] * 5
PRICING = {
    "norm_cdf": ([F], norm_cdf),
    "black_scholes_call": (BS5, bs_call),
    "black_scholes_put": (BS5, bs_put),
    "delta_call": (BS5, lambda s, k, t, r, v: N(d12(s, k, t, r, v)[0])),
    "gamma": (BS5, gamma),
    "vega": (BS5, vega),
    "theta_call": (BS5, theta),
    "put_call_parity": (BS5, lambda c, k, r, t, s: (c - s) + k * eexp(-(r * t))),
    "binomial_tree_call": (BS5 + [I], tree),
    "implied_volatility": (BS5 + [B], implied),
}


number_list = typed_reader("L")


def chain(S, K, T, R, V, kinds):
    n = len(S)
    if any(len(x) != n for x in (K, T, R, V, kinds)):
        raise Refused()
    out = [[], [], [], [], []]
    for s, k, t, r, v, f in zip(S, K, T, R, V, kinds):
        call = f > 0.5
        if t > 0 and v > 0:
            st = sqrt(t)
            d1 = div(eln(div(s, k)) + t * (r + (v * v) / 2), v * st)
            d2 = d1 - v * st
            n1 = 0.5 * (1 + erf(div(d1, SQRT2)))
            n2 = 0.5 * (1 + erf(div(d2, SQRT2)))
            pdf = eexp(-(d1 * d1) / 2) * 0.3989422804014327
            disc = eexp(-r * t)
            decay = div((-s * pdf) * v, 2 * st)
            if call:
                row = [s * n1 - (k * disc) * n2, n1, None, None, decay - ((r * k) * disc) * n2]
            else:
                row = [(k * disc) * (1 - n2) - s * (1 - n1), n1 - 1, None, None,
                       decay + ((r * k) * disc) * (1 - n2)]
            row[2] = div(pdf, (st * s) * v)
            row[3] = (st * s) * pdf
        else:
            disc = eexp(-r * (t if t > 0 else 0.0))
            x = s - k * disc if call else k * disc - s
            row = [x if x > 0 else 0.0, 0.0, 0.0, 0.0, 0.0]
        for i in range(5):
            out[i].append(row[i])
    if any(not math.isfinite(x) for col in out for x in col):
        raise Refused()
    return out


def chain_text(cols):
    return '{"__corvane_struct":"ChainGreeksResult","v":[%s]}' % ",".join(
        "[" + ",".join(ftext(x) for x in col) + "]" for col in cols)


def model(module, function, args_text):
    tokens = split_array(args_text)
    if module == "option_greeks_batch":
        if function != "chain_greeks":
            return "unknown"
        if len(tokens) != 6:
            return "arity %d 6" % len(tokens)
        try:
            return "ok " + chain_text(chain(*(number_list(t) for t in tokens)))
        except Refused:
            return "generic"
    if function not in PRICING:
        return "unknown"
    kinds, f = PRICING[function]
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        out = float(f(*(decode_typed(k, t) for k, t in zip(kinds, tokens))))
    except Refused:
        return "generic"
    return "ok " + ftext(out) if math.isfinite(out) else "nonfinite"


# ---------------------------------------------------------------- references

try:
    from scipy.stats import norm as _norm
except ImportError:  # the replay still runs; the reference checks need SciPy
    _norm = None
try:
    import numpy as _np
except ImportError:  # large trees then run on Python lists (slowly)
    _np = None


def closed_forms(s, k, t, r, v):
    """Price, delta, gamma, vega and theta of the call and the put on
    scipy.stats.norm and the C library's exp and log."""
    Nc, pdf = _norm.cdf, _norm.pdf
    d1 = (math.log(s / k) + (r + v * v / 2) * t) / (v * math.sqrt(t))
    d2 = d1 - v * math.sqrt(t)
    disc = math.exp(-r * t)
    g = pdf(d1) / (s * v * math.sqrt(t))
    vg = s * pdf(d1) * math.sqrt(t)
    decay = -s * pdf(d1) * v / (2 * math.sqrt(t))
    call = [s * Nc(d1) - k * disc * Nc(d2), Nc(d1), g, vg, decay - r * k * disc * Nc(d2)]
    put = [k * disc * Nc(-d2) - s * Nc(-d1), Nc(d1) - 1, g, vg, decay + r * k * disc * Nc(-d2)]
    return call, put


def close(got, ref):
    return abs(got - ref) <= 1e-8 * abs(ref) or abs(got - ref) <= 1e-9


def references(c, module, function, args_text, expectation, where):
    if _norm is None or not expectation.startswith("ok "):
        return
    values = [t.strip() for t in split_array(args_text)]
    if module == "option_greeks_batch":
        cols = [number_list(t) for t in values]
        got = json.loads(expectation[3:])["v"]
        for i in range(len(cols[0])):
            s, k, t, r, v, f = (col[i] for col in cols)
            if t > 0 and v > 0:
                ref = closed_forms(s, k, t, r, v)[0 if f > 0.5 else 1]
            else:
                disc = math.exp(-r * max(t, 0.0))
                ref = [max(s - k * disc, 0.0) if f > 0.5 else max(k * disc - s, 0.0), 0.0, 0.0, 0.0, 0.0]
            mine = [got[j][i] for j in range(5)]
            c.true("%s option %d (scipy)" % (where, i), all(map(close, mine, ref)), mine, ref)
        return
    got = float(expectation[3:])
    args = [decode_typed(k, t) for k, t in zip(PRICING[function][0], values)]
    if function == "norm_cdf":
        # A tail probability: held relative to mpmath's, however small (to two
        # steps of the subnormals below the normal doubles, where SciPy's is 0).
        import mpmath
        ref = float(mpmath.ncdf(args[0]))
        c.true(where + " (mpmath, relative)", abs(got - ref) <= max(1e-12 * ref, 1e-323), got, ref)
        return
    elif function in ("put_call_parity", "implied_volatility", "binomial_tree_call"):
        return  # checked below by their own properties
    else:
        s, k, t, r, v = args
        if not (t > 0 and v > 0):
            return
        call, put = closed_forms(s, k, t, r, v)
        ref = {"black_scholes_call": call[0], "black_scholes_put": put[0], "delta_call": call[1],
               "gamma": call[2], "vega": call[3], "theta_call": call[4]}[function]
    c.true(where + " (scipy)", close(got, float(ref)), got, float(ref))


def properties(c):
    """Parity, the implied volatility round trip and the tree's convergence,
    on the model (each against the closed forms)."""
    if _norm is None:
        return
    for s, k, t, r, v in [(100, 100, 1, 0.05, 0.2), (42, 40, 0.5, 0.1, 0.2), (80, 95, 0.25, 0.03, 0.35)]:
        call, put = closed_forms(s, k, t, r, v)
        for is_call, price in ((True, call[0]), (False, put[0])):
            iv = implied(price, s, k, t, r, is_call)
            c.true("implied volatility %r %s" % ((s, k, t, r, v), is_call), abs(iv - v) < 1e-8, iv, v)
        parity = (call[0] - s) + k * math.exp(-r * t)
        c.true("parity %r" % ((s, k, t, r, v),), close(parity, put[0]), parity, put[0])
        # CRR: the error shrinks like 1/n
        for n in (25, 100, 400):
            err = abs(tree(s, k, t, r, v, n) - call[0])
            c.true("tree %r n=%d" % ((s, k, t, r, v), n), err < 4.0 / n, err, 4.0 / n)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s016", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, ["option_pricing", "option_greeks_batch"], case_file, model, references)
    properties(c)
    c.finish()


if __name__ == "__main__":
    main()
