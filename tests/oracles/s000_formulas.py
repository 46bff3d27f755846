#!/usr/bin/python3
"""The six statistics and formula modules of worker_s000 (ab_testing,
allocation, activations, actuarial, accounting, agent_runtime), modelled
from their documented formulas with Python floats: fused multiply-adds
exactly through fractions, the runtime's ln and e^x from simcore, sqrt and
expm1 from the C library, actuarial's annuity factors at a rate above -1 as
numeric/compound.h's (compound.py), Int arithmetic reduced to 64 bits, the
process-wide Philox-4x32-10 stream from simcore (a fresh stream per suite).

Run with no arguments: it replays tests/library/s000/<module>.cases and
checks every ok, nonfinite, generic, arity and unknown expectation against
the model; then it compares the z-test and the Wilson interval with
statsmodels and the two normal approximations with scipy, loosely (the
Abramowitz-Stegun approximations differ from the exact functions by up to
7.5e-8 and 4.5e-4). With --fill <file> it writes the model's expectation
after each call whose expectation line is a lone "?" (a drafting aid).
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, read_cases, REPLAYED  # noqa: E402
import compound  # noqa: E402
from simcore import RandomState, eexp, eln, fma, ftext, rmax, rmin, split_array, sqrt  # noqa: E402

NAN, INF = math.nan, math.inf
F, I, LF, LI = "f", "i", "lf", "li"  # Float64, Int, List[Float64], List[Int]
B, M = "b", "m"  # Bool and List[List[Float64]] results

STREAM = RandomState()


def wrap(n):
    n &= (1 << 64) - 1
    return n - (1 << 64) if n >> 63 else n


def trunc64(x):
    """Float64 to Int toward zero; NaN and out-of-range give the most negative Int."""
    if x == x and -2.0 ** 63 <= x < 2.0 ** 63:
        return int(x)
    return -(2 ** 63)


def rpow(x, y):
    """The runtime's x^y: whole |y| < 2^31 by square-and-multiply."""
    if math.isfinite(y) and y == math.trunc(y):
        ay = abs(y)
        if ay < 2.0 ** 31:
            k, h, a = int(ay), 1.0, x
            while k:
                if k & 1:
                    h = a * h
                a = a * a
                k >>= 1
            return div(1.0, h) if y < 0 else h
        m = eexp(y * eln(abs(x)))
        odd = ay < 2.0 ** 53 and int(ay) & 1
        return -m if math.copysign(1, x) < 0 and odd else m
    return NAN if x < 0 else eexp(y * eln(x))


# ---------------------------------------------------------------- ab_testing

def phi(x):
    """Abramowitz-Stegun 26.2.17."""
    t = div(1.0, 1.0 + 0.2316419 * abs(x))
    dens = eexp(-(x * x) / 2.0) * 0.3989422804014327
    tail = t * (0.31938153 + t * (-0.356563782 + t * (1.781477937 + t * (-1.821255978 + t * 1.330274429)))) * dens
    return 1.0 - tail if x >= 0 else tail


def quantile(p):
    """Abramowitz-Stegun 26.2.23."""
    if p <= 0:
        return -6.0
    if p >= 1:
        return 6.0
    if p == 0.5:
        return 0.0
    q = p if p < 0.5 else 1.0 - p
    w = sqrt(-2.0 * eln(q))
    x = w - div(2.515517 + 0.802853 * w + 0.010328 * w * w, 1.0 + 1.432788 * w + 0.189269 * w * w + 0.001308 * w * w * w)
    return -x if p < 0.5 else x


def z_test(sa, ta, sb, tb):
    pooled = div(float(wrap(sa + sb)), float(wrap(ta + tb)))
    sa, ta, sb, tb = float(sa), float(ta), float(sb), float(tb)
    se = sqrt(pooled * (1.0 - pooled) * (div(1.0, ta) + div(1.0, tb)))
    z = div(div(sa, ta) - div(sb, tb), se) if se > 1e-15 else 0.0
    # The p-value as the tail erfc(|z| / sqrt 2) (the C library's, as the worker's).
    return [z, math.erfc(abs(z) / 1.4142135623730951)]


def wilson(s, n, c=0.95):
    if n < 1 or not 0 <= s <= n or not 0.0 <= c <= 1.0:
        raise Refused()  # no interval: counts outside 0 <= s <= n, or a level outside [0, 1]
    if c == 1.0:
        return [0.0, 1.0]
    z = quantile(1.0 - (1.0 - c) / 2.0)
    n = float(n)
    p = div(float(s), n)
    z2 = z * z
    m = 1.0 + div(z2, n)
    centre = div(p + div(z2, 2.0 * n), m)
    half = div(z, m) * sqrt(div(p * (1.0 - p), n) + div(z2, 4.0 * n * n))
    return [centre - half, centre + half]


def open_unit(*ps):
    if not all(0.0 < p < 1.0 for p in ps):
        raise Refused()  # no quantile: a level or power outside (0, 1)


def power_analysis(effect, n, alpha=0.05):
    if n < 0:
        raise Refused()  # a negative group
    open_unit(alpha)
    za = quantile(1.0 - alpha / 2.0)
    delta = effect * sqrt(float(n) * 0.5)
    power = phi(delta - za) + phi(-delta - za)
    return 0.0 if power < 0 else 1.0 if power > 1 else power


def mde(n, rate, alpha=0.05, power=0.8):
    if n < 1 or not 0.0 <= rate <= 1.0:
        raise Refused()  # no group, or a rate that is no rate
    open_unit(alpha, power)
    zb = quantile(power)
    za = quantile(1.0 - alpha / 2.0)
    return sqrt(div(2.0 * rate * (1.0 - rate), float(n))) * (za + zb)


def probability(p):
    if not 0.0 <= p <= 1.0:
        raise Refused()  # no probability
    return p


def force_of_mortality(q):
    if q >= 1:
        raise Refused()  # certain death has no finite force
    return -eln(1.0 - probability(q))


def sample_size(ra, rb, alpha=0.05, power=0.8):
    if not (0.0 <= ra <= 1.0 and 0.0 <= rb <= 1.0):
        raise Refused()  # a rate outside [0, 1]
    open_unit(alpha, power)
    d = rb - ra
    if abs(d) < 1e-15:
        raise Refused()  # equal rates: no finite sample detects no change
    zb = quantile(power)
    za = quantile(1.0 - alpha / 2.0)
    mean = (ra + rb) / 2.0
    num = za * sqrt(2.0 * mean * (1.0 - mean)) + zb * sqrt(ra * (1.0 - ra) + rb * (1.0 - rb))
    x = div(num * num, d * d)
    if not x < 2.0 ** 63:
        raise Refused()  # NaN or no Int holds it
    return max(int(x) + 1, 1)


def sequential(sa, ta, sb, tb, alpha=0.05):
    open_unit(alpha)
    z = z_test(sa, ta, sb, tb)[0]
    zc = quantile(1.0 - alpha / 2.0)
    n = float(wrap(ta + tb))
    boundary = rmax(zc, div(zc, sqrt(div(n, n + 100.0))))
    return 1 if z > boundary else 2 if z < -boundary else 0


def best(scores):
    top, choice = -1e18, 0
    for i, s in enumerate(scores):
        if s > top:
            top, choice = s, i
    return choice


def bandit_counts(n, counts):
    if len(counts) < n or any(c < 0 for c in counts[:n]):
        raise Refused()  # no choice on counts that do not fit the arms


def epsilon_greedy(rewards, counts, epsilon):
    n = len(rewards)
    if n == 0:
        raise Refused()  # no arm
    bandit_counts(n, counts)
    u = STREAM.uniform()
    if epsilon > u:
        k = math.trunc(STREAM.uniform() * n)
        return min(k, n - 1)
    return best([div(rewards[i], counts[i]) if counts[i] > 0 else 1e18 for i in range(n)])


def ucb1(rewards, counts, total):
    n = len(rewards)
    if n == 0:
        raise Refused()  # no arm
    bandit_counts(n, counts)
    for i in range(n):
        if counts[i] == 0:
            return i
    if total < 1:
        raise Refused()  # every score NaN
    lg = 2.0 * eln(float(total))
    return best([div(rewards[i], counts[i]) + sqrt(div(lg, float(counts[i]))) for i in range(n)])


# ---------------------------------------------------------------- allocation

REPLY_BYTES = 64 * 1024 * 1024  # the reply frame


def equal_weight(n):
    if n < 0:
        raise Refused()  # no negative count of assets
    if n == 0:
        return []
    if n * (len(ftext(div(1.0, n))) + 1) > REPLY_BYTES:
        raise Refused()  # refused before anything is allocated
    return [div(1.0, n)] * n


def normalised(s):
    total = 0.0
    for v in s:
        total += v
    return [div(v, total) for v in s]


def inverse_weights(variances, weight):
    """Normalised weights; zero variances share all the weight (the limit),
    a negative one is refused."""
    if any(v < 0 for v in variances):
        raise Refused()
    zeros = sum(1 for v in variances if v == 0)
    if zeros:
        return [1.0 / zeros if v == 0 else 0.0 for v in variances]
    return normalised([weight(v) for v in variances])


def clamp_unit(w):
    w = w if w > 0 else 0.0
    return w if w < 1 else 1.0


def min_variance(s1, s2, rho):
    cov = s2 * (s1 * rho)
    d = fma(cov, -2.0, fma(s1, s1, s2 * s2))
    w = clamp_unit(div(s2 * s2 - cov, d) if abs(d) > 1e-15 else 0.5)
    return [w, 1.0 - w]


def max_sharpe(mu1, mu2, s1, s2, rho, rf):
    e1, e2 = mu1 - rf, mu2 - rf
    cov = s2 * (s1 * rho)
    t = s2 * (s2 * e1)
    d = fma(-cov, e1 + e2, fma(s1, s1 * e2, t))
    w = clamp_unit(div(fma(-e2, cov, t), d) if abs(d) > 1e-15 else 0.5)
    return [w, 1.0 - w]


def variance2(w, a, two_wa, s1, s2, rho):
    return fma(s2, s1 * (two_wa * rho), fma(s1, (w * w) * s1, s2 * ((a * a) * s2)))


def frontier(mu1, mu2, s1, s2, rho, n):
    if n < 0:
        raise Refused()
    if n == 0:
        return []
    if n * 10 > REPLY_BYTES:
        raise Refused()  # "[r,s]," takes ten bytes at least
    step = 1.0 if n == 1 else div(1.0, float(n - 1))
    out = []
    for k in range(n):
        w = min(float(k) * step, 1.0)
        a = 1.0 - w
        out.append([fma(w, mu1, a * mu2), sqrt(variance2(w, a, a * (2.0 * w), s1, s2, rho))])
    if all(math.isfinite(v) for p in out for v in p):
        if sum(len(ftext(p[0])) + len(ftext(p[1])) + 4 for p in out) + 2 > REPLY_BYTES:
            raise Refused()
    return out


def portfolio_return(w, r):
    acc = 0.0
    for i in range(min(len(w), len(r))):
        acc = fma(w[i], r[i], acc)
    return acc


def portfolio_variance(w1, s1, s2, rho):
    a = 1.0 - w1
    return variance2(w1, a, (2.0 * w1) * a, s1, s2, rho)


def rebalance(cur, tgt, threshold):
    return any(abs(cur[i] - tgt[i]) > threshold for i in range(min(len(cur), len(tgt))))


# ---------------------------------------------------------------- activations

def tanh_t(z):
    y = z if z < 20.0 else 20.0
    y = y if y > -20.0 else -20.0
    e = math.expm1(-2.0 * abs(y))
    return math.copysign(abs(div(-e, e + 2.0)), y)


def gelu_with(c):
    return lambda x: (tanh_t(c * fma((0.044715 * x) * x, x, x)) + 1.0) * (0.5 * x)


def gelu_new(x):
    w = fma(0.044715 * x, x, 1.0)
    return ((tanh_t((0.7978845608028654 * x) * w) + 1.0) * 0.5) * x


def hard_swish(x):
    s = x + 3.0
    r = 0.0 if s <= 0 else rmin(6.0, s)
    return div(x * r, 6.0)


# ---------------------------------------------------------------- actuarial

def ppow(b, e):
    """(1 + rate)^e for b = 1 + rate: a rate below -1 is refused; at -1 the
    power's limit."""
    if e == 0:
        return 1.0
    if b < 0:
        raise Refused()
    if b == 0:
        return 0.0 if e > 0 else INF
    return eexp(e * eln(b))


MAX_TERMS = 2 ** 31  # terms one call may add one by one (2 steps each of 2^32)


def life_expectancy(q, age, limit):
    """term = term p, sum = sum + term, m times; long spans through their
    settled end: p = 1 counts exactly to 2^53; once the (term, sum) pair is
    back to where it was two steps before, the rest alternates."""
    probability(q)
    m = wrap(limit - age)
    if m <= 0:
        return 0.0
    p = 1.0 - q
    if p == 1:
        return float(min(m, 2 ** 53))
    if 0 < abs(p) < 1 and m > MAX_TERMS and 745 / -math.log(abs(p)) > 2 * MAX_TERMS:
        raise Refused()  # |p|^k is far from its last subnormal step after MAX_TERMS terms
    states = [(1.0, 0.0)]
    for i in range(m):
        if i >= MAX_TERMS:
            raise Refused()
        term, total = states[-1]
        term = term * p
        total = total + term
        if not math.isfinite(total):
            return total
        states = states[-2:] + [(term, total)]
        if len(states) == 3 and bits(states[2]) == bits(states[0]):
            return total if (m - i - 1) % 2 == 0 else states[1][1]
    return states[-1][1]


def bits(state):
    return tuple(struct.pack("<d", v) for v in state)


def kelly(p, b):
    probability(p)
    if b < 0:
        raise Refused()  # negative odds
    return p - div(1.0 - p, b)


def action_value(a, b, c, d):
    if c < 0:
        raise Refused()  # a negative discount base
    if c == 0:
        return a + b * (0.0 if d > 0 else 1.0 if d == 0 else INF)
    return a + b * eexp(d * eln(c))


def relevance(a, b, c, d):
    n = c * b
    if n <= 0 and not (b > 0 and c > 0):
        raise Refused()  # no cosine without two positive norms
    return div(a, n) * d


# ---------------------------------------------------------------- accounting

def margin(a, revenue):
    if revenue == 0:
        raise Refused()  # no margin of no revenue
    return div(a, revenue)


def straight_line(cost, salvage, life):
    if life < 1:
        raise Refused()  # no life
    return div(cost - salvage, float(life))


def declining(cost, rate, years):
    if years < 0:
        raise Refused()
    return cost * rpow(1.0 - rate, float(years))


def syd(cost, salvage, life, year):
    if life < 1 or year < 1:
        raise Refused()
    if year > life:
        return 0.0  # fully depreciated
    lf, yf = float(life), float(year)
    return div((cost - salvage) * ((lf - yf) + 1.0), ((lf + 1.0) * lf) * 0.5)


def cagr(b, e, years):
    if years < 1:
        raise Refused()
    if b == 0:
        if e == 0:
            raise Refused()  # 0 to 0: no rate
        return INF  # growth from nothing is unbounded
    r = div(e, b)
    if r < 0 and years > 1:
        raise Refused()  # the root is not real
    return rpow(r, div(1.0, float(years))) - 1.0


MODULES = {
    "ab_testing": {
        "z_test_proportions": ([4], [I] * 4, LF, z_test),
        "confidence_interval_proportion": ([2, 3], [I, I, F], LF, wilson),
        "relative_uplift": ([2], [F, F], F, lambda b, v: div(v - b, b)),
        "is_significant": ([1, 2], [F, F], B, lambda p, a=0.05: (probability(p), probability(a), p < a)[2]),
        "power_analysis": ([2, 3], [F, I, F], F, power_analysis),
        "mde": ([2, 3, 4], [I, F, F, F], F, mde),
        "sample_size_proportion": ([2, 3, 4], [F] * 4, I, sample_size),
        "sequential_test": ([4, 5], [I, I, I, I, F], I, sequential),
        "epsilon_greedy_select": ([3], [LF, LI, F], I, epsilon_greedy),
        "ucb1_select": ([3], [LF, LI, I], I, ucb1),
    },
    "allocation": {
        "equal_weight": ([1], [I], LF, equal_weight),
        "inverse_variance": ([1], [LF], LF, lambda v: inverse_weights(v, lambda x: div(1.0, x))),
        "risk_parity_simple": ([1], [LF], LF, lambda v: inverse_weights(v, lambda x: div(1.0, sqrt(x)))),
        "kelly_criterion": ([2], [F, F], F, kelly),
        "min_variance_2asset": ([3], [F] * 3, LF, min_variance),
        "max_sharpe_2asset": ([6], [F] * 6, LF, max_sharpe),
        "efficient_frontier_2asset": ([6], [F] * 5 + [I], M, frontier),
        "portfolio_return": ([2], [LF, LF], F, portfolio_return),
        "portfolio_variance_2asset": ([4], [F] * 4, F, portfolio_variance),
        "rebalance_threshold": ([3], [LF, LF, F], B, rebalance),
    },
    "activations": {
        "gelu": ([1], [F], F, gelu_with(0.7978845608)),
        "gelu_fast": ([1], [F], F, gelu_with(0.7978845608028654)),
        "gelu_new": ([1], [F], F, gelu_new),
        "swish": ([1], [F], F, lambda x: div(x, eexp(-x) + 1.0)),
        "swiglu": ([2], [F, F], F, lambda x, g: div(g, eexp(-g) + 1.0) * x),
        "mish": ([1], [F], F, lambda x: tanh_t(eln(eexp(x) + 1.0)) * x),
        "elu": ([2], [F, F], F, lambda x, a: x if x >= 0 else (eexp(x) - 1.0) * a),
        "selu": ([1], [F], F, lambda x: x * 1.0507009873554805 if x >= 0 else (eexp(x) - 1.0) * 1.7580993408473766),
        "relu6": ([1], [F], F, lambda x: 0.0 if x <= 0 else rmin(6.0, x)),
        "hard_swish": ([1], [F], F, hard_swish),
    },
    "actuarial": {
        "present_value": ([3], [F] * 3, F, lambda a, r, n: div(a, ppow(1.0 + r, n))),
        "future_value": ([3], [F] * 3, F, lambda a, r, n: a * ppow(1.0 + r, n)),
        "annuity_present_value": ([3], [F] * 3, F,
                                  lambda p, r, n: p * n if r == 0 else compound.annuity_factor(r, n) * p if r > -1 else
                                  div((1.0 - ppow(1.0 + r, -n)) * p, r)),
        "annuity_future_value": ([3], [F] * 3, F,
                                 lambda p, r, n: p * n if r == 0 else compound.accumulation_factor(r, n) * p
                                 if r > -1 else div((ppow(1.0 + r, n) - 1.0) * p, r)),
        "survival_probability": ([1], [F], F, lambda q: 1.0 - probability(q)),
        "mortality_rate": ([2], [F, F], F, div),
        "force_of_mortality": ([1], [F], F, force_of_mortality),
        "life_expectancy_curtate": ([3], [F, I, I], F, life_expectancy),
        "net_single_premium": ([3], [F] * 3, F, lambda a, b, c: a * probability(b) * c),
        "reserve_prospective": ([2], [F, F], F, lambda a, b: a - b),
        "loss_ratio": ([2], [F, F], F, div),
        "combined_ratio": ([2], [F, F], F, lambda a, b: a + b),
    },
    "accounting": {
        "straight_line_depreciation": ([3], [F, F, I], F, straight_line),
        "declining_balance": ([3], [F, F, I], F, declining),
        "sum_of_years_digits": ([4], [F, F, I, I], F, syd),
        "future_value": ([3], [F, F, I], F, lambda pv, r, n: rpow(1.0 + r, float(n)) * pv),
        "present_value_single": ([3], [F, F, I], F, lambda fv, r, n: div(fv, rpow(1.0 + r, float(n)))),
        "gross_profit_margin": ([2], [F, F], F, lambda r, c: margin(r - c, r)),
        "net_profit_margin": ([2], [F, F], F, lambda n, r: margin(n, r)),
        "current_ratio": ([2], [F, F], F, div),
        "debt_to_equity": ([2], [F, F], F, div),
        "return_on_equity": ([2], [F, F], F, div),
        "break_even_units": ([3], [F] * 3, F, lambda f, p, v: div(f, p - v)),
        "compound_annual_growth": ([3], [F, F, I], F, cagr),
    },
    "agent_runtime": {
        "tool_call_cost_estimate": ([4], [F] * 4, F, lambda a, b, c, d: div((b + c) * d, 1000.0) + div(a, 1000.0) * 0.001),
        "retry_should_attempt": ([3], [F] * 3, F, lambda a, b, c: 1.0 if a < b and c < 2 else 0.0),
        "plan_step_dependency_ready": ([2], [F, F], F,
                                       lambda a, b: 1.0 if float(trunc64(a) & trunc64(b)) == b else 0.0),
        "context_window_budget": ([3], [F] * 3, F, lambda a, b, c: rmax(0.0, a - b - c)),
        "agent_cost_budget_remaining": ([5], [F] * 5, F, lambda a, b, c, d, e: rmax(0.0, a - (b * d + c * e))),
        "agent_step_reward": ([4], [F] * 4, F, lambda a, b, c, d: (a - b) - c * d),
        "action_value_estimate": ([4], [F] * 4, F, action_value),
        "memory_retrieval_relevance": ([4], [F] * 4, F, relevance),
        "structured_output_match": ([2], [F, F], F, lambda a, b: 1.0 if a == b else 0.0),
        "tool_selection_score": ([3], [F] * 3, F, lambda a, b, c: div(c * a, b + 1e-6)),
    },
}


def decode(kind, token):
    """An argument read as the library reads its type."""
    return decode_typed({I: "I", LI: "N", LF: "L"}.get(kind, "F"), token)


def text(kind, out):
    if kind == B:
        return "true" if out else "false"
    if kind == I:
        return "%d" % out
    if kind == LF:
        if not all(math.isfinite(v) for v in out):
            raise Refused()  # the list encoder refuses it
        return "[" + ",".join(ftext(v) for v in out) + "]"
    if kind == M:
        return "[" + ",".join(text(LF, row) for row in out) + "]"
    out = float(out)
    return ftext(out) if math.isfinite(out) else None


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    counts, kinds, result, f = table[function]
    tokens = split_array(args_text)
    if len(tokens) not in counts:
        return "arity %d %s" % (len(tokens), " or ".join(str(c) for c in counts))
    try:
        out = text(result, f(*[decode(k, t) for k, t in zip(kinds, tokens)]))
    except Refused:
        return "generic"
    return "nonfinite" if out is None else "ok " + out


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s000", module + ".cases")


def replay(c):
    """Every plain call of the case files through the model, a fresh random
    stream per suite as a fresh worker has."""
    for module in MODULES:
        for suite, calls in read_cases(case_file(module), module):
            STREAM.reseed(0)
            for no, mod, function, args, expectation in calls:
                if function == "raw" or mod not in MODULES:
                    continue
                if expectation.split(" ")[0] not in REPLAYED:
                    continue
                got = model(mod, function, args)
                c.true("%s:%d %s %s" % (mod, no, function, args), got == expectation, got, expectation)


def references(c):
    """The A/B routines against statsmodels and scipy, within the error of the
    approximations they use."""
    from scipy.stats import norm
    from statsmodels.stats.proportion import proportion_confint, proportions_ztest

    pairs = [(50, 1000, 70, 1000), (100, 1000, 50, 1000), (3, 40, 9, 35), (480, 5000, 530, 5100), (1, 7, 6, 7)]
    for sa, ta, sb, tb in pairs:
        z, p = z_test(sa, ta, sb, tb)
        zr, pr = proportions_ztest([sa, sb], [ta, tb])
        c.true("z of %r against statsmodels" % ((sa, ta, sb, tb),), abs(z - zr) <= 1e-12 * abs(zr), z, zr)
        c.true("p of %r against statsmodels" % ((sa, ta, sb, tb),), abs(p - pr) <= 2e-7, p, pr)
    for s, n, conf in [(0, 25, 0.9), (7, 20, 0.95), (50, 1000, 0.95), (999, 1000, 0.99), (12, 12, 0.8)]:
        lo, hi = wilson(s, n, conf)
        rl, rh = proportion_confint(s, n, alpha=1 - conf, method="wilson")
        c.true("Wilson %r against statsmodels" % ((s, n, conf),),
               abs(lo - rl) <= 1e-3 and abs(hi - rh) <= 1e-3, [lo, hi], [rl, rh])
    for x in [-8.0, -3.0, -1.0, -0.1, 0.0, 0.5, 1.96, 4.0]:
        c.true("Phi(%r) against scipy" % x, abs(phi(x) - norm.cdf(x)) <= 7.5e-8, phi(x), norm.cdf(x))
    for p in [1e-6, 0.01, 0.2, 0.5, 0.8, 0.975, 0.999]:
        c.true("Q(%r) against scipy" % p, abs(quantile(p) - norm.ppf(p)) <= 4.5e-4, quantile(p), norm.ppf(p))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay(c)
    references(c)
    c.finish()


if __name__ == "__main__":
    main()
