#!/usr/bin/python3
"""The scalar modules execution_planner, fault_tolerance, feature_engineering
and feature_hashing of worker_s007, modelled from their documented formulas
with Python floats: fused multiply-adds exactly through fractions, simcore's
model of the runtime's e^x and ln, the C library's square root, and a
five-line seeded FNV-1a over the decoded name bytes.

Beside the replay, every finite exp/ln answer is checked against the same
formula through the C library's exp and log at 1e-9 relative, and the hash
against the published FNV-1a 64 of the unseeded text where the seed's bytes
are folded in first.

Run with no arguments: it replays tests/library/s007/<module>.cases and
checks every ok, nonfinite, generic, arity and unknown expectation against
the model. With --fill <file>, it writes the model's expectation after each
call whose expectation line is a lone "?" (a drafting aid; review it).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_rows, decode_typed, div, fill_cases, replay_cases  # noqa: E402
from simcore import eexp, eln, fma, split_array, ftext as number_text  # noqa: E402

INF = math.inf
NAN = math.nan
MASK = (1 << 64) - 1


def mul(a, b):
    try:
        return a * b
    except OverflowError:
        return math.copysign(INF, a) * math.copysign(1.0, b)


def sqrt(x):
    if x != x or x < 0:
        return NAN
    return math.sqrt(x)


def rmin(a, b):
    return a if a < b else b


def rmax(a, b):
    return a if a > b else b


# ---------------------------------------------------------------- execution_planner


def pos(x):
    """A divisor that must be above 0, passed through."""
    if not x > 0:
        raise Refused()
    return x


def adaptive_batch_size(p1, p2, p3, p4, p5):
    t = fma((p3 - p2) * p5, p1, p1)
    return 1.0 if t < 1 else rmin(p4, t)


def prefetch(p1, p2, p3):
    t = div(p3 - div(p1, pos(p2)), pos(p3))
    return 0.0 if t < 0 else rmin(1.0, t)


def graph_rewrite_gain(p1, p2, p3, p4, p5):
    r1 = 1 - div(p2, pos(p1))
    r2 = 1 - div(p4, pos(p3))
    return fma(p5, r1, r2 * (1 - p5))


PLANNER = {
    "fusion_opportunity_score": (3, lambda a, b, c: div(c, pos(a + b))),
    "device_placement_score": (3, lambda a, b, c: rmin(1.0, div(a, pos(b))) * c),
    "kv_policy_eviction_priority": (4, lambda a, b, c, d: div(mul(c, d), (b - a) + 1)),
    "batching_strategy_score": (4, lambda a, b, c, d: -1.0 if a <= d else c - div(d, a)),
    "scheduling_priority_score": (4, lambda a, b, c, d: pos(b) and pos(d) and div(mul(div(a + 1, b), c), d)),
    "prefetch_benefit_estimate": (3, prefetch),
    "graph_rewrite_gain": (5, graph_rewrite_gain),
    "memory_placement_affinity": (4, lambda a, b, c, d: div(mul(a, c), mul(pos(b), pos(d)))),
    "pipeline_depth_optimal": (3, lambda a, b, c: div(rmax(0.0, 1 - b) * c, pos(a))),
    "adaptive_batch_size": (5, adaptive_batch_size),
}

# ---------------------------------------------------------------- fault_tolerance

FAULT = {
    "checkpoint_interval_optimal": (2, lambda a, b: sqrt(div(a + a, b))),
    "recovery_cost_estimate": (3, fma),
    "deterministic_seed": (3, lambda a, b, c: fma(b, 1000003.0, a) + c),
    "partial_batch_replay_loss": (3, lambda a, b, c: div(mul(b, a), pos(c))),
    "node_failure_probability": (3, lambda a, b, c: 1 - eexp(div(mul(c, -a), pos(b)))),
    "mtbf_checkpoint_frequency": (2, lambda a, b: sqrt(mul(b, a))),
    "gradient_staleness_factor": (2, lambda a, b: eexp(mul(-b, a))),
    "elastic_training_scale": (3, lambda a, b, c: div(mul(c, b), pos(a))),
    "failure_detection_latency": (2, lambda a, b: mul(b, a)),
    "replication_overhead": (3, lambda a, b, c: div(mul(b - 1, a), pos(c))),
}

# ---------------------------------------------------------------- feature_engineering


def power_step(lam, l):
    return div(eexp(mul(lam, l)) - 1, lam)


def box_cox(v, lam):
    if v <= 0:
        return math.nan  # outside the domain: refused as non-finite
    l = eln(v)
    return l if lam == 0 else power_step(lam, l)


def yeo_johnson(v, lam):
    if v >= 0:
        l = eln(v + 1)
        return l if lam == 0 else power_step(lam, l)
    m = 2 - lam
    l = eln(1 - v)
    return -l if m == 0 else -power_step(m, l)


def refuse():
    raise Refused()


def feature_cross(x1, x2, degree):
    p = mul(x1, x2)
    if degree == 2:
        return p
    # 0^d: 0, 1 at d = 0, a pole below.
    if p == 0:
        if degree < 0:
            raise Refused()
        return 1.0 if degree == 0 else 0.0
    h = degree * 0.5
    if p > 0:
        return eexp(mul(h, eln(p)))
    # p^h below 0 is real only for a whole h: |p|^h, negative for an odd h
    if h != math.floor(h):
        raise Refused()
    m = eexp(mul(h, eln(-p)))
    return -m if math.fmod(h, 2.0) != 0 else m


def no_negative(x):
    if x < 0:
        raise Refused()
    return x


def binning_equal_width(v, lo, hi, n):
    no_negative(n)
    r = hi - lo
    if r <= 0 or n <= 0:
        return 0.0
    t = mul(div(v - lo, r), n)
    w = math.trunc(t) if math.isfinite(t) else t
    if n <= w:
        return n - 1
    if w != w or w <= 0:
        return 0.0
    return float(w)  # a whole index, however large


def target_encode(cm, pm, n, m):
    total = no_negative(n) + m
    if total <= 0:
        return pm
    return div(fma(n, cm, m * pm), total)


ENGINEERING = {
    "minmax_scale": (3, lambda v, lo, hi: div(v - lo, hi - lo) if hi - lo > 0 else 0.0),
    "standard_scale": (3, lambda v, m, s: div(v - m, s) if s > 0 else 0.0),
    "robust_scale": (3, lambda v, m, s: div(v - m, s) if s > 0 else 0.0),
    "log_transform": (1, lambda v: -math.inf if v == -1 else math.nan if v < -1 else eln(1 + v)),
    "box_cox_transform": (2, box_cox),
    "yeo_johnson_transform": (2, yeo_johnson),
    "feature_cross": (3, feature_cross),
    "quantile_rank": (3, lambda v, r, c: div(r, c) if no_negative(c) > 0 else 0.0),
    "target_encode_smooth": (4, target_encode),
    "binning_equal_width": (4, binning_equal_width),
}

# C-library forms of the exp/ln formulas, for the cross-check (None where the
# runtime's e^x vanishes by design). The runtime's ln carries an absolute
# error of about 1e-9, which e^(y) turns into a relative one of about 1e-9 |y|:
# the tolerance is 1e-9 (1 + |ln result|).
EXP_FLOOR = -708.742992122544
LIBM = {
    ("feature_engineering", "log_transform"): lambda v: math.log(1 + v),
    ("feature_engineering", "box_cox_transform"): lambda v, lam: math.log(v) if lam == 0 else (v ** lam - 1) / lam,
    ("feature_engineering", "yeo_johnson_transform"): lambda v, lam: (
        (math.log(v + 1) if lam == 0 else ((v + 1) ** lam - 1) / lam) if v >= 0 else
        (-math.log(1 - v) if lam == 2 else -((1 - v) ** (2 - lam) - 1) / (2 - lam))),
    ("feature_engineering", "feature_cross"): lambda a, b, d: (a * b) ** (d / 2) if a * b > 0 or (
        a * b < 0 and (d / 2).is_integer()) else None,
    ("fault_tolerance", "node_failure_probability"):
        lambda a, b, c: -math.expm1(-c * a / b) if b > 0 else None,
    ("fault_tolerance", "gradient_staleness_factor"): lambda a, b: math.exp(-b * a) if -b * a > EXP_FLOOR else None,
    ("feature_hashing", "collision_rate_estimate"):
        lambda n, m: -math.expm1(-n * (n - 1) / (2.0 * m)) if 2 <= n <= m else None,
}

# ---------------------------------------------------------------- feature_hashing


def fnv(data, seed):
    h = 0xCBF29CE484222325
    s = abs(seed) & MASK
    for byte in s.to_bytes(8, "little") + data:
        h = ((h ^ byte) * 0x100000001B3) & MASK
    return h


def hash_features_row(names, values, n, seed):
    no_negative(n)
    if n < 1:
        return []
    if 4 * n > 64 * 1024 * 1024:
        raise Refused()  # every sum takes at least 4 bytes: no reply frame holds it
    out = [0.0] * n
    for name, v in zip(names, values):
        h = fnv(name, seed)
        v = -v if h >> 63 else v
        out[h % n] = v + out[h % n]
    return out


def collision_rate(n, m):
    no_negative(n)
    no_negative(m)
    if n < 2:
        return 0.0
    if n > m:
        return 1.0
    n, m = float(n), float(m)
    return 1 - eexp(div((n - 1) * -n, m + m))


F, I, S, SL, FL = "f", "i", "s", "sl", "fl"

HASHING = {
    "hash_feature": ([S, I, I], lambda name, n, seed: fnv(name, seed) % n if n >= 1 else refuse()),
    "hash_sign": ([S, I], lambda name, seed: -1 if fnv(name, seed) >> 63 else 1),
    "hash_features_row": ([SL, FL, I, I], hash_features_row),
    "collision_rate_estimate": ([I, I], collision_rate),
}


def table(module):
    if module == "feature_hashing":
        return HASHING
    scalar = {"execution_planner": PLANNER, "fault_tolerance": FAULT, "feature_engineering": ENGINEERING}[module]
    return {name: ([F] * n, f) for name, (n, f) in scalar.items()}


def decode(kind, token):
    """One argument read strictly (checks.decode_typed): a Float64 a finite
    JSON number, an Int the whole number its token is, a list a JSON array
    (null empty); a String a quoted token's text (escapes decoded) or any
    other token's raw text, as UTF-8 bytes."""
    if kind == S:
        return decode_typed("S", token).encode("utf-8")
    if kind == SL:
        return [name.encode("utf-8") for name in decode_rows("S", token)]
    return decode_typed({F: "F", I: "I", FL: "L"}[kind], token)


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    funcs = table(module)
    if function not in funcs:
        return "unknown"
    kinds, f = funcs[function]
    tokens = split_array(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        out = f(*[decode(k, t) for k, t in zip(kinds, tokens)])
    except Refused:
        return "generic"
    if isinstance(out, list):
        if not all(math.isfinite(v) for v in out):
            return "generic"
        return "ok [" + ",".join(number_text(v) for v in out) + "]"
    if isinstance(out, int):
        return "ok %d" % out
    return "ok " + number_text(out) if math.isfinite(out) else "nonfinite"


def libm_check(c, module, function, args_text, expectation, where):
    """Finite exp/ln answers against the C library's functions at 1e-9."""
    ref_of = LIBM.get((module, function))
    if ref_of is None or not expectation.startswith("ok "):
        return
    got = float(expectation[3:])
    values = [decode(I if module == "feature_hashing" else F, t) for t in split_array(args_text)]
    try:
        ref = ref_of(*values)
    except (OverflowError, ValueError, ZeroDivisionError):
        return
    if ref is None or isinstance(ref, complex) or not math.isfinite(ref) or got in (-1e300,) or ref == 0:
        return
    tol = 1e-9 * (1 + abs(math.log(abs(ref))))
    c.true(where + " (libm)", abs(got - ref) <= tol * abs(ref), got, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s007", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    # The published FNV-1a 64 of "abc" is 0xE71FA2190541574B; with the seed
    # bytes hashed first the stated value follows.
    c.true("fnv1a64 'abc' unseeded", _plain_fnv(b"abc") == 0xE71FA2190541574B, hex(_plain_fnv(b"abc")),
           "0xe71fa2190541574b")
    c.true("seeded fnv 'abc', 0", fnv(b"abc", 0) == 0xAB20DCDB6214056B, hex(fnv(b"abc", 0)), "0xab20dcdb6214056b")
    modules = ["execution_planner", "fault_tolerance", "feature_engineering", "feature_hashing"]
    replay_cases(c, modules, case_file, model, libm_check)
    c.finish()


def _plain_fnv(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) & MASK
    return h


if __name__ == "__main__":
    main()
