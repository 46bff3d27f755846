#!/usr/bin/python3
"""The formula modules llm_sampling, latency_optimizer and kv_cache of
worker_s012, modelled from their documented formulas with Python floats:
fused multiply-adds exactly through fractions, truncation by math.trunc, the
runtime's e^x and ln from simcore's step-by-step models.

Run with no arguments: it checks the documented worked examples against the
model, replays tests/library/s012/<module>.cases (every ok, nonfinite,
generic, arity and unknown expectation must equal the model's), and checks
each result that passes through the exponential against math.exp / math.log
to 1e-9 relative. With --fill <file>, it writes the model's expectation
after each call whose expectation line is a lone "?" (a drafting aid;
review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, float_formulas_model, replay_cases  # noqa: E402
from simcore import arg_float64, eexp, eln, fma, split_array  # noqa: E402


def rmin(a, b):
    """The runtime's min: a tie or a NaN answers b."""
    return a if a < b else b


def nonneg(*xs):
    """A negative rate, temperature or size is refused."""
    if any(x < 0 for x in xs):
        raise Refused()


def positive(*xs):
    """A whole, penalty or scale at or below 0 is refused."""
    if any(not x > 0 for x in xs):
        raise Refused()


# ------------------------------------------------------------ llm_sampling

def pow_approx(base, exponent, exp=eexp, ln=eln):
    if base == 0:  # 0^0 = 1; 0 to a negative power is unbounded
        return 1.0 if exponent == 0 else 0.0 if exponent > 0 else math.inf
    if base < 0:
        # A whole-number power keeps the sign of its base; a fractional one
        # has no real value.
        if exponent != math.trunc(exponent):
            raise Refused()
        m = pow_approx(-base, exponent, exp, ln)
        return -m if math.fmod(exponent, 2.0) != 0 else m
    y = exponent * ln(base)
    return exp(min(max(y, -709.436139303), 709.437))


def length_penalty(score, length, alpha, exp=eexp, ln=eln):
    base = div(length + 5, 6)
    positive(base)
    return div(score, pow_approx(base, alpha, exp, ln))


def probability(*xs):
    """A probability or probability cut outside [0, 1] is refused."""
    if any(not 0 <= x <= 1 for x in xs):
        raise Refused()


def repetition(logit, penalty, count):
    nonneg(count)
    if count <= 0:
        return logit
    positive(penalty)
    return div(logit, penalty) if logit > 0 else logit * penalty


def frequency(logit, count, fp, pp):
    nonneg(count)
    v = fma(-count, fp, logit)
    return v - pp if count > 0 else v


# ------------------------------------------------------- latency_optimizer

def headroom(amount, inflow, outflow):
    d = inflow - outflow
    if d > 0:
        return div(amount, outflow) + d
    return div(amount, outflow) if outflow > 0 else math.inf  # never drains


def overlap(budget, cost):
    positive(budget)
    d = budget - cost
    return 0.0 if d <= 0 else rmin(1.0, div(d, budget))


def skip_cost(s, k, t):
    positive(t)
    r = div(k, t)
    return r * (r * s)


# ---------------------------------------------------------------- kv_cache

def blocks(tokens, size):
    positive(size)
    q = div((tokens + size) - 1, size)
    return float(math.trunc(q)) if math.isfinite(q) else q


def quant_error(value, scale, zp):
    positive(scale)
    x = (div(value, scale) + zp) + 0.5
    q = 127.0 if x >= 127 else -128.0 if x <= -128 else float(math.trunc(x))
    return abs(fma(-(q - zp), scale, value))


def memory(f1, f2, f3, f4, f5):
    return ((((f1 + f1) * f2) * f3) * f4) * f5


MODULES = {
    "llm_sampling": {
        "temperature_scale": (2, lambda l, t: nonneg(t) or div(l, t)),
        "top_k_threshold": (1, lambda v: v),
        "top_p_cumulative": (3, lambda p, c, t: probability(t) or (1.0 if c < t else 0.0)),
        "greedy_token_id": (3, lambda b, l, i: i if b <= l else -1.0),
        "beam_score_update": (2, lambda s, l: s + l),
        "repetition_penalty_scale": (3, repetition),
        "length_penalty": (3, length_penalty),
        "pow_approx": (2, pow_approx),
        "min_p_threshold": (2, lambda m, p: probability(m, p) or m * p),
        "typical_p_score": (2, lambda l, e: abs(l + e)),
        "token_frequency_penalty": (4, frequency),
    },
    "latency_optimizer": {
        "early_exit_confidence": (3, lambda r, v, s: (v - r) * s),
        "adaptive_depth_score": (3, lambda f, n, d: positive(d) or rmin(1.0, div(n, d) * f)),
        "prefill_decode_split_latency": (4, lambda pt, dt, pr, dr: nonneg(pr, dr) or div(pt, pr) + div(dt, dr)),
        "async_speculation_gain": (3, lambda b, c, n: nonneg(n) or fma(-c, n, b)),
        "token_streaming_headroom": (3, headroom),
        "layer_skip_quality_cost": (3, skip_cost),
        "partial_forward_savings": (4, lambda f, p, t, l: 0.0 if l < t else f - p),
        "kv_prefetch_overlap": (2, overlap),
        "attention_skip_score": (3, lambda r, v, s: (v - r) * s),
        "output_caching_hit_benefit": (3, lambda h, m, c: (m - c) * h),
    },
    "kv_cache": {
        "kv_cache_memory_per_layer": (5, memory),
        "kv_cache_total_memory": (2, lambda p, l: p * l),
        "kv_cache_utilization": (2, lambda u, c: positive(c) or rmin(1.0, div(u, c))),
        "paged_attention_block_count": (2, blocks),
        "prefix_cache_hit_bytes": (5, memory),
        "kv_eviction_score_lru": (2, lambda last, now: now - last),
        "kv_eviction_score_h2o": (2, lambda v, w: v * w),
        "incremental_decode_kv_append": (1, lambda n: n + 1),
        "radix_cache_shared_prefix_len": (3, lambda a, b, c: rmin(rmin(a, b), c)),
        "kv_quantization_error": (3, quant_error),
    },
}


model = float_formulas_model(MODULES)


def libm_exp(x):
    return math.exp(x) if x < 709.78 else math.inf


# Results through the exponential, against the C library's exp and log.
LIBM = {
    "pow_approx": lambda b, e: pow_approx(b, e, libm_exp, math.log),
    "length_penalty": lambda s, l, a: length_penalty(s, l, a, libm_exp, math.log),
}


def against_libm(c, module, function, args_text, expectation, where):
    if function not in LIBM or not expectation.startswith("ok "):
        return
    got = float(expectation[3:])
    ref = LIBM[function](*(arg_float64(t) for t in split_array(args_text)))
    # The runtime's exponential gives exactly 0 where the true value is
    # subnormal.
    underflow = got == 0 and abs(ref) < 2.2250738585072014e-308
    c.true(where + " (libm)", got == ref or abs(got - ref) <= 1e-9 * abs(ref) or underflow, got, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s012", module + ".cases")


# The documented worked examples: (module, function, args, result); None
# marks "non_finite_result", Refused the module's own refusal; a float with
# "~" is approximate (1e-9).
STATED = [
    ("llm_sampling", "temperature_scale", (3, 2), 1.5),
    ("llm_sampling", "temperature_scale", (2, 0), None),
    ("llm_sampling", "temperature_scale", (-1.5, -3), Refused),
    ("llm_sampling", "top_k_threshold", (0.25,), 0.25),
    ("llm_sampling", "top_p_cumulative", (0.9, 0.4, 0.5), 1.0),
    ("llm_sampling", "top_p_cumulative", (0.9, 0.5, 0.5), 0.0),
    ("llm_sampling", "greedy_token_id", (1.0, 1.0, 42), 42.0),
    ("llm_sampling", "greedy_token_id", (2.0, 1.0, 42), -1.0),
    ("llm_sampling", "repetition_penalty_scale", (2, 1.5, 1), 1.3333333333333333),
    ("llm_sampling", "repetition_penalty_scale", (-2, 1.5, 1), -3.0),
    ("llm_sampling", "repetition_penalty_scale", (2, 1.5, 0), 2.0),
    ("llm_sampling", "repetition_penalty_scale", (2, 0, 3), Refused),
    ("llm_sampling", "repetition_penalty_scale", (2, -1, 3), Refused),
    ("llm_sampling", "length_penalty", (-12, 7, 1), "~-6"),
    ("llm_sampling", "length_penalty", (-12, 7, 0), -12.0),
    ("llm_sampling", "length_penalty", (-12, -5, 2), Refused),
    ("llm_sampling", "pow_approx", (0, 3), 0.0),
    ("llm_sampling", "pow_approx", (-8, 3), "~-512"),
    ("llm_sampling", "pow_approx", (4, 0.5), "~2"),
    ("llm_sampling", "pow_approx", (123.5, 0), 1.0),
    ("llm_sampling", "typical_p_score", (-2.5, 1.0), 1.5),
    ("llm_sampling", "token_frequency_penalty", (5, 2, 0.5, 1), 3.0),
    ("llm_sampling", "token_frequency_penalty", (5, 0, 0.5, 1), 5.0),
    ("llm_sampling", "token_frequency_penalty", (5, -1, 0.5, 1), Refused),
    ("latency_optimizer", "early_exit_confidence", (0.5, 0.75, 4), 1.0),
    ("latency_optimizer", "attention_skip_score", (1, 4, 0.5), 1.5),
    ("latency_optimizer", "adaptive_depth_score", (0.5, 1, 4), 0.125),
    ("latency_optimizer", "adaptive_depth_score", (4, 1, 2), 1.0),
    ("latency_optimizer", "adaptive_depth_score", (2, 3, 0), Refused),
    ("latency_optimizer", "adaptive_depth_score", (2, 3, -1), Refused),
    ("latency_optimizer", "adaptive_depth_score", (-2, 1, 1), -2.0),
    ("latency_optimizer", "prefill_decode_split_latency", (100, 50, 0, 10), None),
    ("latency_optimizer", "prefill_decode_split_latency", (100, 50, 50, 10), 7.0),
    ("latency_optimizer", "prefill_decode_split_latency", (100, 50, -1, -1), Refused),
    ("latency_optimizer", "async_speculation_gain", (10, 2, 3), 4.0),
    ("latency_optimizer", "token_streaming_headroom", (10, 5, 2), 8.0),
    ("latency_optimizer", "token_streaming_headroom", (10, 2, 5), 2.0),
    ("latency_optimizer", "token_streaming_headroom", (10, -1, 0), None),
    ("latency_optimizer", "token_streaming_headroom", (10, 2, 2), 5.0),
    ("latency_optimizer", "token_streaming_headroom", (10, 5, 0), None),
    ("latency_optimizer", "layer_skip_quality_cost", (2, 3, 6), 0.5),
    ("latency_optimizer", "layer_skip_quality_cost", (2, 3, 0), Refused),
    ("latency_optimizer", "partial_forward_savings", (10, 4, 5, 5), 6.0),
    ("latency_optimizer", "partial_forward_savings", (10, 4, 5, 4.9), 0.0),
    ("latency_optimizer", "partial_forward_savings", (4, 10, 0, 1), -6.0),
    ("latency_optimizer", "kv_prefetch_overlap", (10, 4), 0.6),
    ("latency_optimizer", "kv_prefetch_overlap", (10, 10), 0.0),
    ("latency_optimizer", "kv_prefetch_overlap", (10, 12), 0.0),
    ("latency_optimizer", "kv_prefetch_overlap", (10, -5), 1.0),
    ("latency_optimizer", "kv_prefetch_overlap", (0, -5), Refused),
    ("latency_optimizer", "output_caching_hit_benefit", (0.25, 100, 20), 20.0),
    ("kv_cache", "kv_cache_memory_per_layer", (1, 2048, 8, 128, 2), 8388608.0),
    ("kv_cache", "prefix_cache_hit_bytes", (1, 2048, 8, 128, 2), 8388608.0),
    ("kv_cache", "kv_cache_memory_per_layer", (1, 2048, 0, 128, 2), 0.0),
    ("kv_cache", "kv_cache_total_memory", (8388608, 32), 268435456.0),
    ("kv_cache", "kv_cache_utilization", (3, 4), 0.75),
    ("kv_cache", "kv_cache_utilization", (5, 4), 1.0),
    ("kv_cache", "kv_cache_utilization", (-1, 4), -0.25),
    ("kv_cache", "kv_cache_utilization", (3, 0), Refused),
    ("kv_cache", "kv_cache_utilization", (3, -2), Refused),
    ("kv_cache", "paged_attention_block_count", (100, 16), 7.0),
    ("kv_cache", "paged_attention_block_count", (96, 16), 6.0),
    ("kv_cache", "paged_attention_block_count", (0, 16), 0.0),
    ("kv_cache", "paged_attention_block_count", (1, 16), 1.0),
    ("kv_cache", "paged_attention_block_count", (100, 0), Refused),
    ("kv_cache", "paged_attention_block_count", (100, -4), Refused),
    ("kv_cache", "paged_attention_block_count", (10.5, 4), 3.0),
    ("kv_cache", "paged_attention_block_count", (-10, 4), -1.0),
    ("kv_cache", "kv_eviction_score_lru", (3, 10), 7.0),
    ("kv_cache", "kv_eviction_score_h2o", (0.5, 4), 2.0),
    ("kv_cache", "incremental_decode_kv_append", (41,), 42.0),
    ("kv_cache", "radix_cache_shared_prefix_len", (5, 3, 9), 3.0),
    ("kv_cache", "kv_quantization_error", (2, 0.5, 3), 0.0),
    ("kv_cache", "kv_quantization_error", (1.0, 0.1, 0), 5.551115123125783e-17),
    ("kv_cache", "kv_quantization_error", (-0.17, 0.1, 0), "~0.07"),
    ("kv_cache", "kv_quantization_error", (100, 0.1, 0), "~87.3"),
    ("kv_cache", "kv_quantization_error", (5, 0, 0), Refused),
    ("kv_cache", "kv_quantization_error", (5, -1, 0), Refused),
]


def stated(c):
    for module, function, args, want in STATED:
        name = "%s.%s%r (stated)" % (module, function, args)
        try:
            got = MODULES[module][function][1](*(float(a) for a in args))
        except Refused:
            c.true(name, want is Refused, "refused", want)
            continue
        if want is Refused:
            c.true(name, False, got, "refused")
        elif want is None:
            c.true(name, not math.isfinite(got), got, "non-finite")
        elif isinstance(want, str):
            ref = float(want[1:])
            c.true(name, abs(got - ref) <= 1e-9 * abs(ref), got, want)
        else:
            c.true(name, got == want, got, want)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    stated(c)
    replay_cases(c, MODULES, case_file, model, against_libm)
    c.finish()


if __name__ == "__main__":
    main()
