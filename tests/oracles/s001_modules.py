#!/usr/bin/python3
"""Seven modules of worker_s001 (bloom_counting, bitops, blockchain, bayesian,
bayesian_inference, automl, autograd_graph), modelled from their documented
rules: integer hashes, bit operations, FNV-1a and the xorshift64 Latin
hypercube with Python integers masked to 64 bits; the Abramowitz-Stegun
26.2.23 quantile and the formulas with Python floats (every unfused step
rounded on its own, fused multiply-adds exact through fractions, the C
library's exp, log, pow and sqrt through Python's math module).

Closed-form Beta and Normal results are also checked against scipy.stats
(beta.mean, beta.var, norm.ppf within the approximation's 4.5e-4), when
SciPy is installed for this interpreter.

Run with no arguments: it replays tests/library/s001/<module>.cases and checks
every ok, mutated, nonfinite, generic, arity and unknown expectation against
the model. bayesian_ab_test calls that draw are checked by
tests/library/s001/bayesian_ab_test.cpp instead. With --fill <file>, it
writes the model's expectation after each call whose expectation line is a
lone "?" (a drafting aid; review what it writes).
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, read_cases  # noqa: E402
from simcore import (fma, ftext, get_array_text, get_string, rmax, rmin,  # noqa: E402
                     split_array)

M64 = (1 << 64) - 1
MODULES = ("bloom_counting", "bitops", "blockchain", "bayesian", "bayesian_inference", "automl", "autograd_graph")
LN2 = 0.6931471805599453


def wrap(v):
    v &= M64
    return v - (1 << 64) if v >= 1 << 63 else v


class NotModelled(Exception):
    """A call whose reply the model does not derive (random draws)."""


# ---------------------------------------------------------------- argument kinds

def dec(kind, token):
    """An argument read as the library reads its type: "U" a UInt32, "S"
    the bytes of a String, "R" a CountingBloom record, the others as
    checks.decode_typed reads them."""
    token = token.strip()
    if kind == "U":
        return decode_typed("U32", token)
    if kind == "S":
        return decode_typed("S", token).encode("utf-8")
    if kind == "R":
        return bloom_decode(token)
    if kind in ("F", "I", "L"):
        return decode_typed(kind, token)
    raise ValueError(kind)


def enc(kind, v):
    if kind == "F":
        v = float(v)
        if not math.isfinite(v):
            return "nonfinite"
        return ftext(v)
    if kind in ("I", "U"):
        return "%d" % v
    if kind == "B":
        return "true" if v else "false"
    if kind == "L":
        if not all(math.isfinite(x) for x in v):
            raise Refused()
        return "[" + ",".join(ftext(x) for x in v) + "]"
    if kind == "IL":
        return "[" + ",".join("%d" % x for x in v) + "]"
    if kind == "LL":
        return "[" + ",".join(enc("L", row) for row in v) + "]"
    if kind == "HR":
        return "[" + ",".join(halving_round(*r) for r in v) + "]"
    if kind == "BR":
        return "[" + ",".join(bracket(*b) for b in v) + "]"
    if kind == "R":
        return bloom_encode(v)
    raise ValueError(kind)


# ---------------------------------------------------------------- bloom_counting

def bloom_decode(token):
    tag = get_string(token, "__corvane_struct")
    if tag not in ("", "CountingBloom"):
        raise Refused()
    fields = split_array(get_array_text(token, "v"))
    if len(fields) != 4:
        raise Refused()

    return [decode_typed(k, t) for k, t in zip("NIIN", fields)]


def bloom_encode(b):
    counters, size, k, seeds = b
    return '{"__corvane_struct":"CountingBloom","v":[%s,%d,%d,%s]}' % (enc("IL", counters), size, k, enc("IL", seeds))


def cb_hash(item, seed, size):
    x = wrap((item ^ seed) * 1099511628211)
    x ^= x >> 16
    x = wrap(x * 2246822507)
    x ^= x >> 13
    h = wrap(abs(x))
    if size < 1:
        raise Refused()  # no index below a size of 1
    return h % size


def counts(size, k):
    """A filter's size and hash count are counts: a negative one is refused."""
    if size < 0 or k < 0:
        raise Refused()


def cb_create(size, k):
    counts(size, k)
    if size > 1 << 24 or k > 1 << 16:
        raise Refused()
    return [[0] * max(size, 0), size, k, [wrap(i * 2654435761 + 131) for i in range(max(k, 0))]]


def positions(b, item, count):
    counters, size, _, seeds = b
    if size < 1 or size > len(counters) or count > len(seeds):
        raise Refused()
    return [cb_hash(item, seeds[i], size) for i in range(count)]


def cb_add(b, item):
    counts(b[1], b[2])
    if b[2] > 0:
        for p in positions(b, item, b[2]):
            b[0][p] = wrap(b[0][p] + 1)
    return b


def cb_remove(b, item):
    counts(b[1], b[2])
    if b[2] > 0:
        for p in positions(b, item, b[2]):
            if b[0][p] > 0:
                b[0][p] -= 1
    return b


def cb_contains(b, item):
    counts(b[1], b[2])
    if b[2] == 0:
        return True
    return all(b[0][p] != 0 for p in positions(b, item, b[2]))


def cb_count_estimate(b, item):
    counts(b[1], b[2])
    return min(b[0][p] for p in positions(b, item, max(b[2], 1)))


def cb_false_positive_rate(m, k, n):
    counts(m, k)
    if m <= 0 or k <= 0:
        return 1.0
    if n < 0:
        raise Refused()  # the rate would lie outside [0, 1]
    x = (-float(k) * float(n)) / float(m)
    f = 1.0 - math.exp(min(max(x, -709.436139303), 709.437))
    if k > 1 << 20:
        try:
            return math.pow(f, float(k))
        except OverflowError:
            return math.inf
    p = 1.0
    for i in range(k):
        if p == 0.0:  # stays a zero; a negative factor flips its sign
            return -p if f < 0 and (k - i) % 2 else p
        if f == 1.0 or math.isinf(p):
            return p
        p *= f
    return p


def cb_optimal_hashes(m, n):
    counts(m, n)
    if n < 1:
        return 1
    t = int((float(m) / float(n)) * LN2)
    return t if t >= 2 else 1


def cb_reset(b):
    counts(b[1], b[2])
    if b[2] > len(b[3]):
        raise Refused()  # fewer seeds than hashes
    if b[1] > 0:
        if b[1] > len(b[0]):
            raise Refused()
        for i in range(b[1]):
            b[0][i] = 0
    return b


# "M": the reply is null with the changed record as mutated argument "0".
BLOOM = {
    "cb_create": ("II", "R", cb_create),
    "cb_hash": ("III", "I", cb_hash),
    "cb_add": ("RI", "M", cb_add),
    "cb_remove": ("RI", "M", cb_remove),
    "cb_contains": ("RI", "B", cb_contains),
    "cb_count_estimate": ("RI", "I", cb_count_estimate),
    "cb_false_positive_rate": ("III", "F", cb_false_positive_rate),
    "cb_optimal_hashes": ("II", "I", cb_optimal_hashes),
    "cb_reset": ("R", "M", cb_reset),
}

# ---------------------------------------------------------------- bitops


def u64(v):
    return v & M64


def popcount(v):
    return bin(u64(v)).count("1")


def leading_zeros(v):
    return 64 - u64(v).bit_length()


def trailing_zeros(v):
    u = u64(v)
    return 64 if u == 0 else (u & -u).bit_length() - 1


def next_power_of_2(v):
    if v < 2:
        return 1
    if v > 1 << 62:
        raise Refused()
    p = 1
    while p < v:
        p *= 2
    return p


def reverse_bits(v):
    return int(format(v, "032b")[::-1], 2)


def rotl32(v, s):
    s %= 32
    return ((v << s) | (v >> (32 - s))) & 0xFFFFFFFF if s else v


def fnv1a(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & M64
    return h & 0x7FFFFFFFFFFFFFFF


BITOPS = {
    "popcount": ("I", "I", popcount),
    "leading_zeros": ("I", "I", leading_zeros),
    "trailing_zeros": ("I", "I", trailing_zeros),
    "next_power_of_2": ("I", "I", next_power_of_2),
    "is_power_of_2": ("I", "B", lambda v: v > 0 and v & (v - 1) == 0),
    "reverse_bits": ("U", "U", reverse_bits),
    "rotate_left": ("UI", "U", lambda v, a: rotl32(v, a % 32)),
    "rotate_right": ("UI", "U", lambda v, a: rotl32(v, (32 - a % 32) % 32)),
    "bit_set": ("II", "I", lambda v, p: wrap(v | (1 << (p % 64)))),
    "bit_clear": ("II", "I", lambda v, p: wrap(v & ~(1 << (p % 64)))),
    "bit_test": ("II", "B", lambda v, p: (u64(v) >> (p % 64)) & 1 == 1),
    "bit_toggle": ("II", "I", lambda v, p: wrap(v ^ (1 << (p % 64)))),
    "fnv1a_hash": ("S", "I", fnv1a),
}

# ---------------------------------------------------------------- blockchain


def pct(a, b):
    if b == 0:
        raise Refused()  # a share of a zero whole
    return (a / b) * 100.0


def nonneg_count(n):
    if n < 0:
        raise Refused()
    return n


def halving(r, h):
    nonneg_count(h)
    return r / (math.inf if h >= 1024 else math.ldexp(1.0, h))


def cpow(x, y):
    """The C library's pow; an overflow is an infinity."""
    try:
        return math.pow(x, y)
    except OverflowError:
        return math.inf


def confirmations_security(c, a):
    if nonneg_count(c) == 0:
        return 1.0
    if not 0.0 <= a <= 100.0:
        raise Refused()  # the probability would lie outside [0, 1]
    return cpow(a / 100.0, float(c))


BLOCKCHAIN = {
    "block_reward_halving": ("FI", "F", halving),
    "hash_rate_to_difficulty": ("FF", "F", lambda h, t: (t * h) / 4294967296.0),
    "transaction_fee_priority": ("FF", "F", lambda b, p: p + b),
    "gas_cost": ("FF", "F", lambda g, p: (p * g) / 1e9),
    "confirmations_security": ("IF", "F", confirmations_security),
    "merkle_tree_depth": ("I", "I", lambda n: 0 if nonneg_count(n) < 2 else (n - 1).bit_length()),
    "tps_throughput": ("IF", "F", lambda n, t: div(float(nonneg_count(n)), t)),
    "block_size_utilization": ("FF", "F", lambda a, b: pct(nonneg_count(a), nonneg_count(b))),
    "staking_apy": ("FF", "F", lambda a, b: div(a, b) * 100.0),
    "validator_uptime": ("FF", "F", pct),
    "finality_time_pbft": ("IF", "F", lambda n, d: 3.0 * d),
    "token_inflation_rate": ("FF", "F", lambda a, b: div(a, b) * 100.0),
}

# ---------------------------------------------------------------- bayesian


def normal_quantile(p):
    """Abramowitz-Stegun 26.2.23 with the module's edges."""
    if p <= 0:
        return -8.0
    if p >= 1:
        return 8.0
    if abs(p - 0.5) < 1e-15:
        return 0.0
    q = 1.0 - (1.0 - p) if p < 0.5 else 1.0 - p
    q = max(q, 1e-300)
    t = math.sqrt(-2.0 * math.log(q))
    num = 2.515517 + 0.802853 * t + 0.010328 * (t * t)
    den = 1.0 + 1.432788 * t + 0.189269 * (t * t) + 0.001308 * ((t * t) * t)
    x = t - num / den
    return -x if p < 0.5 else x


def params(a, b):
    if a < 0 or b < 0:
        raise Refused()  # no Beta or Gamma distribution
    return a, b


def count(n):
    if n < 0:
        raise Refused()
    return float(n)


def level_z(level):
    if not 0 <= level <= 1:
        raise Refused()  # a reversed or capped interval
    return normal_quantile((level + 1.0) * 0.5)


def beta_mean(a, b):
    params(a, b)
    s = a + b
    return 0.5 if s == 0 else a / s


def beta_interval(a, b, level=0.95):
    params(a, b)
    s = a + b
    centre, spread = 0.5, 0.0
    if s != 0:
        centre = a / s
        v = a * b / ((s * s) * (s + 1.0))
        spread = math.sqrt(v) if v >= 0 else math.nan
    z = level_z(level)
    return [rmax(0.0, centre - z * spread), rmin(1.0, centre + z * spread)]


def normal_posterior(pm, pv, sm, nv, n):
    count(n)
    if pv < 0 or nv < 0:
        raise Refused()
    certain_data = nv == 0 and n > 0
    if pv == 0:
        if certain_data and sm != pm:
            raise Refused()  # a certain prior and certain data that disagree
        return [pm, 0.0]
    if certain_data:
        return [sm, 0.0]
    pp = 1.0 / pv
    dp = 0.0 if n == 0 else float(n) / nv
    total = pp + dp
    return [fma(pp, pm, dp * sm) / total, 1.0 / total]


def hpd(mean, sd, level=0.95):
    if sd < 0:
        raise Refused()
    z = level_z(level)
    return [mean - z * sd, z * sd + mean]


def ab_test(sa, ta, sb, tb, samples=10000):
    if samples <= 0:
        raise Refused()  # no draw gives no fraction
    if min(sa, ta, sb, tb) < 0 or sa > ta or sb > tb:
        raise Refused()  # a negative count, or more successes than trials
    counts = [wrap(k) for k in (sa + 1, wrap(ta - sa) + 1, sb + 1, wrap(tb - sb) + 1)]
    # Four variates a sample and one step per lower shape, each a draw and
    # an elementary function (64 steps), paid before any draw.
    steps = 4
    for k in counts:
        shape = float(k)
        if shape < 1:
            steps += int(1.0 - shape)
    if samples * steps * 64 > 1 << 32:
        raise Refused()
    # A count below 1 is a whole number, so one of its lower shapes is 0:
    # that step multiplies by u^(1/0) = e^-inf, and the variate is 0.
    # rate(x, y) is 0.5 when both are 0, else x / (x + y).
    def fixed_rate(first, second):
        if first >= 1 and second >= 1:
            return None  # drawn
        if first < 1 and second < 1:
            return 0.5
        return 1.0 if second < 1 else 0.0
    rate_a, rate_b = fixed_rate(counts[0], counts[1]), fixed_rate(counts[2], counts[3])
    if rate_a == 1.0 or rate_b == 0.0:
        wins = 0  # no rate of B exceeds 1, and none of A is below 0
    elif rate_a is not None and rate_b is not None:
        wins = samples if rate_b > rate_a else 0
    else:
        raise NotModelled()
    return wins / samples


BAYESIAN = {
    "beta_posterior": ("FFII", "L", lambda a, b, s, f: [params(a, b)[0] + count(s), b + count(f)]),
    "beta_mean": ("FF", "F", beta_mean),
    "beta_variance": ("FF", "F", lambda a, b: 0.0 if sum(params(a, b)) == 0 else a * b / (((a + b) + 1.0) * ((a + b) * (a + b)))),
    "beta_credible_interval": (("FF", "FFF"), "L", beta_interval),
    "normal_posterior": ("FFFFI", "L", normal_posterior),
    "poisson_posterior": ("FFII", "L", lambda a, b, t, o: [params(a, b)[0] + count(t), b + count(o)]),
    "bayes_factor": ("FF", "F", lambda e1, e2: (math.nan if e1 == 0 else math.inf) if e2 == 0 else e1 / e2),
    "posterior_predictive_beta": ("FF", "F", beta_mean),
    "hpd_interval_normal": (("FF", "FFF"), "L", hpd),
    "bayesian_ab_test": (("IIII", "IIIII"), "F", ab_test),
}

# ---------------------------------------------------------------- bayesian_inference and autograd_graph


def kl(mp, sp, mq, sq):
    if sp < 0 or sq < 0:
        raise Refused()
    if sp == 0 or sq == 0:  # a point mass
        return 0.0 if sp == sq and mp == mq else math.inf
    return math.log(sq / sp) + (sp * sp + (mp - mq) * (mp - mq)) / (2.0 * (sq * sq)) - 0.5


def mean_field_mean(w, p):
    if not p > 0:
        raise Refused()  # as the variance's update
    return w / p


def mean_field_var(p):
    if not p > 0:
        raise Refused()  # infinite or undefined variance
    return 1.0 / p


BAYESIAN_INFERENCE = {
    "bayes_update_log": ("FF", "F", lambda a, b: a + b),
    "prior_predictive": ("FF", "F", lambda a, b: a * b),
    "variational_elbo_term": ("FF", "F", lambda a, b: a - b),
    "mean_field_update_mean": ("FF", "F", mean_field_mean),
    "mean_field_update_var": ("F", "F", mean_field_var),
    "laplace_approx_log_posterior": ("FFFF", "F", lambda l, c, t, m: fma((c * -0.5) * (t - m), t - m, l)),
    "expected_information_gain": ("FF", "F", lambda post, prior: prior - post),
    "credible_interval_half_width": ("FF", "F", lambda z, sd: z * sd),
    "kl_gaussians": ("FFFF", "F", kl),
    "jeffreys_prior_gaussian": ("F", "F", lambda s: div(1.0, nonneg_count(s))),
}


def checkpointing_cost(bm, cc, bc, cm):
    if not (bc > 0 and cm > 0 and bm > 0):
        raise Refused()  # a cost or memory that is not positive
    return div(cc / bc, bm / cm)


AUTOGRAD_GRAPH = {
    "node_output_count": ("F", "F", lambda c: nonneg_count(c) + 1.0),
    "grad_accumulate": ("FF", "F", lambda a, b: a + b),
    "checkpointing_cost": ("FFFF", "F", checkpointing_cost),
    "topological_sort_key": ("FFF", "F", lambda d, i, w: fma(d, nonneg_count(w), i)),
    "grad_scale_loss": ("FF", "F", lambda a, b: a * b),
    "memory_efficient_backward_step": ("FFF", "F", lambda u, l, r: div(u * l, nonneg_count(r))),
    "jacobian_vector_product": ("FF", "F", lambda a, b: a * b),
    "vector_jacobian_product": ("FF", "F", lambda a, b: a * b),
    "dead_node_prune_score": ("FF", "F", lambda u, m: 1.0 if nonneg_count(u) < m else 0.0),
    "gradient_norm_clip_scale": ("FF", "F", lambda g, m: 1.0 if g <= 0 or g <= m else m / g),
}

# ---------------------------------------------------------------- automl

INT_MAX = (1 << 63) - 1


def checked(v):
    if not -(1 << 63) <= v <= INT_MAX:
        raise Refused()
    return v


def halving_round(n, r):
    return '{"__corvane_struct":"HalvingRound","v":[%d,%d]}' % (n, r)


def bracket(s, n, r, rounds):
    return '{"__corvane_struct":"Bracket","v":[%d,%d,%d,%s]}' % (s, n, r, enc("HR", rounds))


def successive_halving(n, r, eta):
    nonneg_count(n)
    if r < 1 or n < 1 or eta < 2:
        return []
    out = []
    while True:
        out.append((n, r))
        if n < eta:
            return out
        r = checked(r * eta)
        n //= eta


def hyperband(max_budget, eta):
    if max_budget < 1 or eta < 2:
        return []
    p, mults = 1, 0
    while p <= max_budget:  # Python integers: the plain rule, no wrap
        p *= eta
        mults += 1
    s_max = mults - 1
    out = []
    for s in range(s_max, -1, -1):
        n = checked(s + checked((s_max + 1) * eta ** s)) // (s + 1)
        r = max_budget // eta ** s
        out.append((s, n, r, [(max(1, n // eta ** j), r * eta ** j) for j in range(s + 1)]))
    return out


def promote_top_k(scores, k):
    """The repeated first-maximum scans, as written."""
    nonneg_count(k)
    if not scores or k < 1:
        return []
    promoted, out = [False] * len(scores), []
    for _ in range(min(k, len(scores))):
        cand = None
        for i, s in enumerate(scores):
            if promoted[i]:
                continue
            if cand is None or s > scores[cand]:
                cand = i
        promoted[cand] = True
        out.append(cand)
    return out


def xorshift(x):
    x ^= (x << 13) & M64
    x ^= x >> 7
    x ^= (x << 17) & M64
    return x


def latin_hypercube(n, d, seed):
    nonneg_count(n)
    nonneg_count(d)
    if n < 1 or d < 1:
        return []
    if n * (4 * d + 2) > 64 * 1024 * 1024:
        raise Refused()
    x = (abs(seed) & M64) ^ 0x9E3779B97F4A7C15
    for _ in range(3):
        x = xorshift(x)
    table = [[0.0] * d for _ in range(n)]
    for dim in range(d):
        perm = list(range(n))
        for i in range(n - 1, 0, -1):
            x = xorshift(x)
            j = x % (i + 1)
            perm[i], perm[j] = perm[j], perm[i]
        for p in range(n):
            x = xorshift(x)
            u = (x >> 11) * 2.0 ** -53
            table[p][dim] = (perm[p] + u) / n
    return table


AUTOML = {
    "successive_halving_schedule": ("III", "HR", successive_halving),
    "hyperband_brackets": ("II", "BR", hyperband),
    "promote_top_k": ("LI", "IL", promote_top_k),
    "random_search_configs": ("III", "LL", latin_hypercube),
}

TABLES = {"bloom_counting": BLOOM, "bitops": BITOPS, "blockchain": BLOCKCHAIN, "bayesian": BAYESIAN,
          "bayesian_inference": BAYESIAN_INFERENCE, "automl": AUTOML, "autograd_graph": AUTOGRAD_GRAPH}


def model(module, function, args_text):
    """The expectation line the call must answer; None where not modelled."""
    table = TABLES[module]
    if function not in table:
        return "unknown"
    kinds, result, f = table[function]
    accepted = kinds if isinstance(kinds, tuple) else (kinds,)
    tokens = split_array(args_text)
    if len(tokens) not in [len(k) for k in accepted]:
        return "arity %d %s" % (len(tokens), " or ".join(str(len(k)) for k in accepted))
    kinds = [k for k in accepted if len(k) == len(tokens)][0]
    try:
        values = [dec(k, t) for k, t in zip(kinds, tokens)]
        out = f(*values)
        if result == "M":
            return "mutated null | {\"0\":%s}" % bloom_encode(out)
        text = enc(result, out)
    except Refused:
        return "generic"
    except OverflowError:
        return "nonfinite"
    except NotModelled:
        return None
    return text if text == "nonfinite" else "ok " + text


def one_point_per_stratum(c, where, table):
    """Each column of an n-point design holds one value in each [i/n, (i+1)/n)."""
    n = len(table)
    for d in range(len(table[0]) if table else 0):
        strata = sorted(math.floor(row[d] * n) for row in table)
        c.true("%s dimension %d: one point per stratum" % (where, d), strata == list(range(n)), strata, list(range(n)))


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s001", module + ".cases")


def scipy_checks(c):
    """Closed forms against scipy.stats, where SciPy is installed."""
    try:
        from scipy import stats
    except ImportError:
        print("SciPy not installed for this interpreter: skipping its checks")
        return
    for a, b in ((2.0, 8.0), (1.0, 1.0), (30.5, 12.25), (0.5, 0.5)):
        c.true("beta_mean(%g, %g) vs scipy" % (a, b), math.isclose(beta_mean(a, b), stats.beta.mean(a, b), rel_tol=1e-14),
               beta_mean(a, b), stats.beta.mean(a, b))
        var = a * b / (((a + b) + 1.0) * ((a + b) * (a + b)))
        c.true("beta_variance(%g, %g) vs scipy" % (a, b), math.isclose(var, stats.beta.var(a, b), rel_tol=1e-13),
               var, stats.beta.var(a, b))
    for p in (0.001, 0.025, 0.2, 0.5 + 1e-9, 0.75, 0.975, 0.999999):
        q = normal_quantile(p)
        ref = stats.norm.ppf(p)
        c.true("A&S quantile(%r) within 4.5e-4 of norm.ppf" % p, abs(q - ref) < 4.5e-4, q, ref)
    for a, b, level in ((20.0, 30.0, 0.9), (200.0, 100.0, 0.95)):
        lo, hi = beta_interval(a, b, level)
        ref = stats.norm.interval(level, loc=a / (a + b), scale=math.sqrt(stats.beta.var(a, b)))
        c.true("beta_credible_interval(%g, %g, %g) vs the normal interval" % (a, b, level),
               abs(lo - ref[0]) < 1e-4 and abs(hi - ref[1]) < 1e-4, [lo, hi], list(ref))


def lbeta(a, b):
    return math.lgamma(a) + math.lgamma(b) - math.lgamma(a + b)


def p_b_beats_a(sa, ta, sb, tb):
    """Exact P(p_B > p_A) for Beta(s + 1, t - s + 1) posteriors (a whole
    alpha_B): the sum over i < alpha_B of B(aA + i, bA + bB) / ((bB + i)
    B(1 + i, bB) B(aA, bA))."""
    a_a, b_a, a_b, b_b = sa + 1, ta - sa + 1, sb + 1, tb - sb + 1
    return sum(math.exp(lbeta(a_a + i, b_a + b_b) - math.log(b_b + i) - lbeta(1 + i, b_b) - lbeta(a_a, b_a))
               for i in range(a_b))


def ab_exact_checks():
    """The exact probabilities written in bayesian_ab_test.cpp."""
    c = Checker(["library/s001/bayesian_ab_test.cpp"])
    for counts in ((30, 100, 45, 100), (0, 0, 0, 0), (5, 10, 5, 10), (12, 40, 20, 40)):
        p = p_b_beats_a(*counts)
        c.equal("exact P(p_B > p_A) for %s" % (counts,), p, p, literal='{"[%s,20000]", %r}' % (
            ",".join(map(str, counts)), p))
    return c


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], lambda m, f, a: model(m, f, a) or "?")
        return
    c = Checker()
    for module in MODULES:
        for suite, calls in read_cases(case_file(module), module):
            for no, mod, function, args, expectation in calls:
                if function == "raw" or mod not in TABLES:
                    continue
                word = expectation.split(" ")[0]
                if word not in ("ok", "mutated", "nonfinite", "generic", "arity", "unknown"):
                    continue
                got = model(mod, function, args)
                if got is None:
                    continue
                c.true("%s:%d %s %s" % (mod, no, function, args[:120]), got == expectation, got, expectation)
                if function == "random_search_configs" and word == "ok":
                    one_point_per_stratum(c, "%s:%d" % (mod, no), json.loads(expectation[3:]))
    # The documented values, independent of the case files.
    c.equal("quantile(0.975)", repr(normal_quantile(0.975)), "1.9603949169253396", literal="")
    c.equal("cb_false_positive_rate(1000,7,100) about 0.00819", round(cb_false_positive_rate(1000, 7, 100), 5), 0.00819,
            literal="")
    scipy_checks(c)
    exact = ab_exact_checks()
    c.count += exact.count
    c.failures += exact.failures
    c.finish()


if __name__ == "__main__":
    main()
