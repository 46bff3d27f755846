#!/usr/bin/python3
"""The calculator modules insurance, immunology, inference_engine,
inference_security and inference_cost_latency of worker_s011, modelled from
their documented formulas with Python floats: every unfused step rounded on
its own, fused multiply-adds exact through fractions, simcore's model of the
runtime's e^x and ln. Values through e^x or ln are also checked against the
C library's (math.exp, math.log) to 1e-9 relative.

Run with no arguments: it replays tests/library/s011/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, replay_cases  # noqa: E402
from simcore import eexp, eln, fma, split_array  # noqa: E402

INF = math.inf
NAN = math.nan


def mul(a, b):
    try:
        return a * b
    except OverflowError:
        return math.copysign(INF, a) * math.copysign(1.0, b)


def nonneg(*xs):
    """A negative size, rate or count is refused."""
    if any(x < 0 for x in xs):
        raise Refused()


def share(a, whole):
    """A share of a whole at or below 0 is refused."""
    if not whole > 0:
        raise Refused()
    return div(a, whole)


F, I = "f", "i"

# ---------------------------------------------------------------- immunology


def t_cell(n0, k, r, t):
    nonneg(n0)
    if not k > 0:
        raise Refused()
    if n0 == 0:
        return n0
    e = eexp(-(r * t))
    d = fma(div(k - n0, n0), e, 1.0)
    if d != d:
        return NAN
    if d <= 0:
        raise Refused()  # no population at that time
    return div(k, d)


def binding(c, _unused, ka):
    p = ka * c
    d = p + 1.0
    if d <= 0:
        raise Refused()
    return div(p, d)


# ---------------------------------------------------------- inference_engine


def percentile(mean, spread, p):
    if not 0 <= p <= 1:
        raise Refused()  # no percentile
    if p == 0:
        return mean
    if p == 1:
        return math.inf  # the tail curve has no finite value there
    z = -1.2816 * eln(1.0 - p)
    return fma(z, spread, mean)


# -------------------------------------------------------- inference_security


def toxicity(logit, severity, mitigation):
    s = div(1.0, eexp(-logit) + 1.0)
    m = fma(severity - 1.0, 0.2, 1.0)
    w = (1.0 - mitigation) * (m * s)
    return 0.0 if w < 0 else 1.0 if w > 1 else w


def jailbreak(a, b, c):
    t = 0.3 * b
    t = fma(a, 0.4, t)
    return fma(c, 0.3, t)


# ---------------------------------------------------- inference_cost_latency


def cnt(v):
    return float(max(v, 0))


def floor0(x):
    return 0.0 if 0 > x else x


def tokens(chars, per):
    if not per > 0:
        raise Refused()
    if chars <= 0:
        return 0
    q = div((per + float(chars)) - 1.0, per)
    if not q < 2.0 ** 63:
        raise Refused()
    return int(q)


def size(*xs):
    """A negative token count or size factor is refused."""
    nonneg(*xs)
    return [float(x) for x in xs]


def refuse_above_zero(log_prob):
    """A log-probability above 0 is refused."""
    if log_prob > 0:
        raise Refused()


def latency(n, rate, overhead):
    nonneg(n, rate)
    return div(cnt(n) * 1000.0, rate) + floor0(overhead)


def queue_delay(q, r, w):
    nonneg(r, w)
    return 0.0 if q <= 0 else div(q * 1000.0, r * float(w))


def batch_fill(r, c):
    if c <= 0:
        raise Refused()
    return 0.0 if r <= 0 else min(1.0, cnt(r) / c)


def spec_gain(a, k_int, tr, dr):
    if k_int <= 0 or not tr > 0 or not dr > 0:
        raise Refused()
    alpha = min(max(a, 0.0), 1.0)
    k = cnt(k_int)
    acc = alpha * k
    if acc <= 0:
        return 0.0
    d = div(k - acc, tr) + div(k, dr)
    return div(div(acc, tr), d)


def nonneg_then(check, f):
    """f after refusing a negative argument among those check picks."""
    def g(*a):
        nonneg(*check(*a))
        return f(*a)
    return g


def frontier(c, l, wc, wl):
    s = fma(floor0(c), floor0(wc), 1.0)
    s = fma(floor0(l), floor0(wl), s)
    return div(1.0, s)


def flops(a, s, b, c, d):
    size(a, s, b, c, d)
    s = cnt(s)
    return (((((cnt(a) * 4.0) * cnt(b)) * cnt(c)) * s) * s) * cnt(d)


MODULES = {
    "insurance": {
        "pure_premium": ([F, F], div),
        "gross_premium": ([F, F, F], lambda p, v, q: div(p, (1.0 - v) - q)),
        "loss_ratio": ([F, F], div),
        "expense_ratio": ([F, F], div),
        "combined_ratio": ([F, F], lambda a, b: a + b),
        "expected_claim_frequency": ([F, F], div),
        "expected_claim_severity": ([F, F], div),
        "burning_cost": ([F, F], div),
        "credibility_buhlmann": ([F, F], lambda n, k: nonneg(n) or div(n, n + k)),
        "risk_load": ([F, F], mul),
        "aggregate_deductible_savings": ([F, F, F], lambda l, m, d: mul(d if d < l else l, m)),
        "retention_rate": ([F, F], lambda a, b: mul(div(a, b), 100.0)),
    },
    "immunology": {
        "antibody_titer": ([F, F], nonneg_then(lambda a, b: (a, b), lambda a, b: div(1.0, a * b))),
        "antibody_avidity_index": ([F, F], lambda a, b: mul(share(a, b), 100.0)),
        "antigen_antibody_binding": ([F, F, F], binding),
        "opsonisation_index": ([F, F], nonneg_then(lambda a, b: (b,), lambda a, b: div(a, b) - 1.0)),
        "complement_activation": ([F, F, F], lambda s, t, g: mul(s - t, g) if s > t else 0.0),
        "innate_response_decay": ([F, F, F], nonneg_then(lambda a, r, t: (a, r),
                                                          lambda a, r, t: mul(a, eexp(-(r * t))))),
        "t_cell_proliferation": ([F, F, F, F], t_cell),
        "seroconversion_rate": ([F, F], share),
        "vaccine_efficacy": ([F, F], nonneg_then(lambda a, b: (b,), lambda a, b: 1.0 - div(a, b))),
        "herd_immunity_threshold": ([F], nonneg_then(lambda r: (r,), lambda r: 1.0 - 1.0 / r if r > 1 else 0.0)),
    },
    "inference_engine": {
        "decode_time_per_token": ([F, F, F], nonneg_then(lambda l, h, b: (b,), lambda l, h, b:
                                  mul(div(mul(mul(mul(l + l, h), h), 4.0), b), 1000.0))),
        "prefill_time_estimate": ([F, F, F, F], nonneg_then(lambda l, t, h, c: (c,), lambda l, t, h, c:
                                  mul(div(mul(mul(mul(mul(l + l, t), h), h), 4.0), c), 1000.0))),
        "throughput_tokens_per_sec": ([F, F, F], nonneg_then(lambda b, t, l: (l,),
                                                              lambda b, t, l: div(b * t, l / 1000.0))),
        "latency_percentile_estimate": ([F, F, F], percentile),
        "continuous_batching_capacity": ([F, F, F], nonneg_then(lambda c, s, r: (s,),
                                                                 lambda c, s, r: div(c - r, s) if c - r > 0 else 0.0)),
        "dynamic_batching_priority": ([F, F, F], nonneg_then(lambda a, b, c: (b, c),
                                                              lambda a, b, c: mul(div(a, b), div(1.0, c)))),
        "batch_padding_mask": ([F, F], lambda p, n: 1.0 if p < n else 0.0),
        "kv_cache_hit_ratio": ([F, F], share),
        "speculative_decode_accept_rate": ([F, F], share),
        "quantized_inference_speedup": ([F, F, F], lambda _x, a, b: a if a < b else b),
    },
    "inference_security": {
        "prompt_injection_score": ([F, F, F], lambda a, d, b: div(a * b, d + 1.0)),
        "jailbreak_pattern_score": ([F, F, F], jailbreak),
        "adversarial_input_score": ([F, F, F], nonneg_then(lambda o, b, a: (b,),
                                                            lambda o, b, a: mul(div(o, b) - 1.0, a + 1.0))),
        "output_toxicity_estimate": ([F, F, F], toxicity),
        "token_level_safety_score": ([F, F, F],
                                     lambda lp, w, f: refuse_above_zero(lp) or mul(mul(eexp(lp), w), 1.0 - f)),
        "pii_token_risk": ([F, F, F], lambda a, b, r: mul(mul(a, b), 1.0 - r)),
        "data_leakage_risk_score": ([F, F, F], lambda a, b, c: mul(mul(a, b), c)),
        "rate_limit_violation_score": ([F, F, F], nonneg_then(lambda n, r, w: (r,), lambda n, r, w:
                                       div(div(n, w + 1e-06) - r, r))),
        "tool_call_validation_score": ([F, F, F, F], lambda a, b, c, d: mul(mul(mul(a, b), c), d)),
        "sandboxed_exec_trust_score": ([F, F, F, F], lambda a, b, c, d: mul(mul(mul(a, b), c), d)),
    },
    "inference_cost_latency": {
        "prompt_token_estimate": ([I, F], tokens),
        "completion_token_estimate": ([I, F], tokens),
        "prefill_latency_estimate": ([I, F, F], latency),
        "decode_latency_estimate": ([I, F, F], latency),
        "queue_delay_estimate": ([I, F, I], queue_delay),
        "request_cost_estimate": ([I, I, F, F], lambda a, b, pa, pb: size(a, b) and div(
            fma(floor0(pa), cnt(a), mul(floor0(pb), cnt(b))), 1000.0)),
        "attention_flops": ([I, I, I, I, I], flops),
        "kv_cache_bytes": ([I, I, I, I, I], lambda a, b, c, d, e: size(a, b, c, d, e) and
                           ((((cnt(a) * cnt(b)) * cnt(c)) * cnt(d)) * cnt(e)) * 2.0),
        "batch_efficiency_estimate": ([I, I], batch_fill),
        "speculative_decode_gain_estimate": ([F, I, F, F], spec_gain),
        "cost_latency_frontier_score": ([F, F, F, F], frontier),
    },
}


def decode(kind, token):
    """One argument read strictly: a Float64 a finite JSON number, an Int the
    whole number its token is (a fraction cut toward zero) within Int64."""
    return decode_typed({F: "F", I: "I"}[kind], token)


def number_text(x):
    if isinstance(x, int):
        return str(x)
    if x == 0:
        return "-0.0" if math.copysign(1.0, x) < 0 else "0.0"
    return repr(float(x))


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, f = table[function]
    tokens_ = split_array(args_text)
    if len(tokens_) != len(kinds):
        return "arity %d %d" % (len(tokens_), len(kinds))
    try:
        values = [decode(k, t) for k, t in zip(kinds, tokens_)]
        out = f(*values)
    except Refused:
        return "generic"
    if isinstance(out, int) and not isinstance(out, bool):
        return "ok " + str(out)
    out = float(out)
    return "ok " + number_text(out) if math.isfinite(out) else "nonfinite"


LIBM = {
    ("immunology", "innate_response_decay"): lambda a, r, t: a * math.exp(-(r * t)),
    ("immunology", "t_cell_proliferation"): lambda n, k, r, t: k / ((k - n) / n * math.exp(-r * t) + 1),
    ("inference_engine", "latency_percentile_estimate"): lambda m, s, p: m - 1.2816 * math.log(1 - p) * s,
    ("inference_security", "output_toxicity_estimate"):
        lambda x, s, g: (1 - g) * ((s - 1) * 0.2 + 1) / (1 + math.exp(-x)),
    ("inference_security", "token_level_safety_score"): lambda x, w, f: math.exp(x) * w * (1 - f),
}


def libm_check(c, module, function, args_text, expectation, where):
    """Values through the runtime's e^x / ln agree with the C library's to
    1e-9 relative wherever the formula takes its unguarded branch."""
    ref_f = LIBM.get((module, function))
    if ref_f is None or not expectation.startswith("ok "):
        return
    values = [decode(k, t) for k, t in zip(MODULES[module][function][0], split_array(args_text))]
    try:
        ref = ref_f(*values)
    except (ValueError, ZeroDivisionError, OverflowError):
        return
    got = float(expectation[3:])
    v = values
    guards = {
        "innate_response_decay": lambda: v[0] < 0 or v[1] < 0,
        "t_cell_proliferation": lambda: v[0] <= 0 or v[1] <= 0 or
        (v[1] - v[0]) / v[0] * math.exp(min(-v[2] * v[3], 700)) + 1 <= 0,
        "latency_percentile_estimate": lambda: not 0 < v[2] < 1,
    }
    guarded = guards.get(function, lambda: False)()
    if guarded or got in (0.0, 1.0):
        return  # guards and clamps, compared exactly by the replay
    c.true(where + " (libm)", abs(got - ref) <= 1e-9 * abs(ref), got, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s011", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model, libm_check)
    c.finish()


if __name__ == "__main__":
    main()
