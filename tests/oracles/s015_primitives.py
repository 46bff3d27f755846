#!/usr/bin/python3
"""The modules numerical_stability, normalization_layers, numpy_ops, nn_layers
and multimodal of worker_s015, modelled from their documented formulas with
Python floats: fused multiply-adds exactly through fractions, the runtime's
e^x and ln from simcore's step-by-step models, the C library's sin and expm1
from math, and the process-wide Philox-4x32-10 stream from simcore (a fresh
stream per suite, as each suite runs on a fresh worker). Arguments are
read as the worker reads them (checks.decode_typed): a refused one draws
nothing.

Run with no arguments: it checks the documented worked examples against the
model, replays tests/library/s015/<module>.cases (every ok, nonfinite,
generic, arity and unknown expectation must equal the model's), and compares
each result whose algorithm coincides with a reference's: scipy.special
logsumexp, softmax, log_softmax, expit and log_expit, numpy clip, sinc, hypot,
logaddexp and heaviside, math.fsum for the compensated sum and
statistics.pvariance for Welford's variance. With --fill <file>, it writes
the model's expectation after each call whose expectation line is a lone "?"
(a drafting aid; review what it writes).
"""
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed as decode, div, json_reads_as, read_cases  # noqa: E402
from simcore import RandomState, eexp, eln, fma, ftext, rmax, rmin, split_array  # noqa: E402

import numpy as np  # noqa: E402
from scipy import special  # noqa: E402


def sqrt(x):
    if x != x or x < 0:
        return math.nan
    return math.sqrt(x) if math.isfinite(x) else x


def mul(a, b):
    try:
        return a * b
    except OverflowError:
        return math.inf


# ------------------------------------------------------------ numerical_stability

def running_max(v):
    m = v[0]
    for x in v[1:]:
        if x > m:
            m = x
    return m


def logsumexp(v):
    if not v:
        return -1e308  # the in-process kernel's; the wire answers -infinity
    m = running_max(v)
    s = 0.0
    for x in v:
        s += eexp(x - m)
    return m + eln(s)


def softmax(v):
    if not v:
        return []
    m = running_max(v)
    e = [eexp(x - m) for x in v]
    s = 0.0
    for x in e:
        s += x
    return [div(x, s) for x in e]


def log_softmax(v):
    if not v:
        return []
    l_ = logsumexp(v)
    return [x - l_ for x in v]


def kahan_sum(v):
    s = c = 0.0
    for x in v:
        y = x - c
        t = s + y
        c = (t - s) - y
        s = t
    return s


def welford(v):
    if not v:
        return [0.0, 0.0]
    mean = m2 = 0.0
    for k, x in enumerate(v, 1):
        d = x - mean
        mean = mean + d / k
        m2 = fma(d, x - mean, m2)
    return [mean, m2 / len(v)]


def log_add_exp(a, b):
    m = b if b > a else a
    return m + eln(eexp(a - m) + eexp(b - m))


def sigmoid_stable(x):
    if x >= 0:
        return div(1.0, 1.0 + eexp(-x))
    e = eexp(x)
    return e / (1.0 + e)


def softplus(x):
    if x > 20:
        return x
    if x < -20:
        return eexp(x)
    return eln(1.0 + eexp(x))


def log_sigmoid(x):
    if x < -20:
        return x
    if x > 20:
        return -eexp(-x)
    return -eln(1.0 + eexp(-x))


def normalize(v):
    if not v:
        return []
    s = 0.0
    for x in v:
        s += x
    if s <= 0:
        return [1.0 / len(v)] * len(v)
    return [div(x, s) for x in v]


def relative_error(value, ref):
    if abs(ref) < 1e-300:
        return abs(value)
    return abs(div(value - ref, ref))


def safe_divide(n, d, default=0.0):
    if abs(d) < 1e-300:
        return default
    return div(n, d)


# ------------------------------------------------------------ normalization_layers

def z(x, mean, var, eps):
    return div(x - mean, sqrt(var + eps))


def layer_norm(x, mean, var, gamma, beta, eps):
    return fma(z(x, mean, var, eps), gamma, beta)


# ------------------------------------------------------------ numpy_ops

def log1p_rule(y):
    if abs(y) < 1e-4:
        yy = y * y
        return (y + (-0.5 * yy)) + (y * yy) / 3
    return eln(1.0 + y)


def np_log1p(y):
    if y <= -1:
        return -math.inf if y == -1 else math.nan
    return log1p_rule(y)


def np_expm1(x):
    if abs(x) < 1e-4:
        return (x + 0.5 * x * x) + (x * (x * x)) / 6
    return eexp(x) - 1.0


def np_clip(x, lo, hi):
    if x < lo:
        return lo
    if hi < x:
        return hi
    return x


def np_heaviside(x, h0):
    return 0.0 if x < 0 else h0 if x == 0 else 1.0


def np_sinc(x):
    if x == 0:
        return 1.0
    p = 3.141592653589793 * x
    return math.sin(p) / p


def np_logaddexp(a, b):
    m = b if b > a else a
    d = a - b if b <= a else b - a
    return m + log1p_rule(eexp(-d))


def np_hypot(a, b):
    return sqrt(fma(a, a, mul(b, b)))


# ------------------------------------------------------------ nn_layers

def clamped_tanh(x):
    y = rmax(rmin(x, 20.0), -20.0)
    e = math.expm1(-2.0 * abs(y))
    return math.copysign(abs(-e / (e + 2.0)), y)


def dense(inputs, weights, bias):
    if len(bias) < len(weights):
        raise Refused()
    if any(len(r) > len(inputs) for r in weights):
        raise Refused()
    out = []
    for r, row in enumerate(weights):
        acc = bias[r]
        for k, w in enumerate(row):
            acc = fma(w, inputs[k], acc)
        out.append(acc)
    return out


def batch_norm(v, gamma=1.0, beta=0.0):
    if not v:
        return []
    n = len(v)
    s = 0.0
    for x in v:
        s += x
    mean = s / n
    q = 0.0
    for x in v:
        d = x - mean
        q = fma(d, d, q)
    sd = sqrt(q / n + 1e-8)
    return [fma(gamma, div(x - mean, sd), beta) for x in v]


def mse(p, t):
    n = len(p)
    if n == 0 or len(t) < n:
        raise Refused()
    s = 0.0
    for i in range(n):
        d = p[i] - t[i]
        s = fma(d, d, s)
    return s / n


def cross_entropy(p, t, ln=eln):
    n = len(p)
    if n == 0 or len(t) < n:
        raise Refused()
    s = 0.0
    for i in range(n):
        q = rmax(rmin(p[i], 0.999999999999999), 1e-15)
        neg = mul(1.0 - t[i], ln(1.0 - q))
        s = s + fma(ln(q), t[i], neg)
    return -s / n


def dropout(rng, v, rate):
    if not v:
        return []
    scale = div(1.0, 1.0 - rate)
    out = []
    for x in v:
        u = rng.uniform()
        out.append(0.0 if rate > u else mul(scale, x))
    return out


def xavier(rng, fan_in, fan_out):
    if fan_in < 1 or fan_out < 1:
        return []
    cols, rows = fan_in, fan_out
    limit = math.sqrt(6.0 / (cols + rows))
    return [[fma(2.0 * rng.uniform(), limit, -limit) for _ in range(cols)] for _ in range(rows)]


# ------------------------------------------------------------ multimodal

def positive(v):
    if v <= 0:
        raise Refused()


def patch_count(size, patch):
    if size < 0:
        raise Refused()  # no image
    positive(patch)
    q = size / patch
    return mul(q, q)


def confidence(log_prob_sum, n):
    if log_prob_sum > 0:
        raise Refused()  # no sum of log-probabilities is above 0
    positive(n)
    return eexp(div(log_prob_sum, n))


def token_count(size, patch, merge):
    p = patch_count(size, patch)
    positive(merge)
    v = p / merge + 0.5
    return v if not math.isfinite(v) else float(math.trunc(v))


def similarity(dot, scale, na, nb, temp):
    positive(temp)
    if na == 0 or nb == 0 or (na < 0) != (nb < 0):
        raise Refused()
    return div(mul(dot, scale), mul(na * nb, temp))


# ------------------------------------------------------------ the tables

F, L, M, I = "F", "L", "M", "I"  # Float64, List[Float64], List[List[Float64]], Int (checks.decode_typed kinds)

# function -> (parameter kinds, number of trailing defaults, result kind, f);
# result kind "s" scalar (non_finite_result), "l" list, "m" matrix, "r" a
# function of the random stream (called with it first).
MODULES = {
    "numerical_stability": {
        "logsumexp": ([L], 0, "s", lambda v: logsumexp(v) if v else -math.inf),
        "log_softmax": ([L], 0, "l", log_softmax),
        "softmax": ([L], 0, "l", softmax),
        "kahan_sum": ([L], 0, "s", kahan_sum),
        "welford_mean_var": ([L], 0, "l", welford),
        "log_add_exp": ([F, F], 0, "s", log_add_exp),
        "log_sigmoid": ([F], 0, "s", log_sigmoid),
        "sigmoid_stable": ([F], 0, "s", sigmoid_stable),
        "softplus": ([F], 0, "s", softplus),
        "normalize_probabilities": ([L], 0, "l", normalize),
        "relative_error": ([F, F], 0, "s", relative_error),
        "safe_divide": ([F, F, F], 1, "s", safe_divide),
    },
    "normalization_layers": {
        "layer_norm": ([F] * 6, 0, "s", layer_norm),
        "rms_norm": ([F] * 4, 0, "s", lambda x, r, g, e: mul(div(x, sqrt(fma(r, r, e))), g)),
        "batch_norm_inference": ([F] * 6, 0, "s", layer_norm),
        "group_norm_scale": ([F] * 6, 0, "s", layer_norm),
        "instance_norm": ([F] * 6, 0, "s", layer_norm),
        "adaptive_layer_norm": ([F] * 6, 0, "s", lambda x, m, v, s, sh, e: fma(z(x, m, v, e), 1.0 + s, sh)),
        "pre_norm_residual": ([F, F], 0, "s", lambda a, b: a + b),
        "deep_norm_alpha": ([F], 0, "s", lambda n: eexp(0.25 * eln(2.0 * n))),
        "spectral_norm_estimate": ([F, F], 0, "s", lambda x, s: s),
        "weight_norm_magnitude": ([F, F], 0, "s", lambda v, g: positive(v) or div(g, v)),
    },
    "numpy_ops": {
        "np_clip": ([F] * 3, 0, "s", np_clip),
        "np_log1p": ([F], 0, "s", np_log1p),
        "np_expm1": ([F], 0, "s", np_expm1),
        "np_sign": ([F], 0, "s", lambda x: 1.0 if x > 0 else -1.0 if x < 0 else 0.0),
        "np_heaviside": ([F, F], 0, "s", np_heaviside),
        "np_sinc": ([F], 0, "s", np_sinc),
        "np_lerp": ([F] * 3, 0, "s", lambda a, b, t: fma(b - a, t, a)),
        "np_logaddexp": ([F, F], 0, "s", np_logaddexp),
        "np_hypot": ([F, F], 0, "s", np_hypot),
        "np_digitize_bin": ([F] * 3, 0, "s", lambda x, lo, hi: 1.0 if lo <= x < hi else 0.0),
    },
    "nn_layers": {
        "relu": ([L], 0, "l", lambda v: [x if x > 0 else 0.0 for x in v]),
        "dense_forward": ([L, M, L], 0, "l", dense),
        "sigmoid_activation": ([L], 0, "l", lambda v: [div(1.0, eexp(-x) + 1.0) for x in v]),
        "tanh_activation": ([L], 0, "l", lambda v: [clamped_tanh(x) for x in v]),
        "softmax_layer": ([L], 0, "l", softmax),
        "cross_entropy_loss": ([L, L], 0, "s", cross_entropy),
        "mse_loss": ([L, L], 0, "s", mse),
        "dropout": ([L, F], 0, "r", dropout),
        "init_weights_xavier": ([I, I], 0, "r", xavier),
        "batch_norm": ([L, F, F], 2, "l", batch_norm),
        "leaky_relu": ([L, F], 1, "l", lambda v, s=0.01: [x if x > 0 else mul(x, s) for x in v]),
    },
    "multimodal": {
        "image_patch_embed": ([F] * 3, 0, "s", fma),
        "image_patch_count": ([F, F], 0, "s", patch_count),
        "image_token_count": ([F] * 3, 0, "s", token_count),
        "spectrogram_mel_freq": ([F], 0, "s", lambda f: (eln(f / 700.0 + 1.0) * 2595.0) / 2.302585093),
        "spectrogram_stft_magnitude": ([F, F], 0, "s", lambda r, i: sqrt(fma(r, r, mul(i, i)))),
        "audio_feature_norm": ([F] * 3, 0, "s", lambda v, m, s: positive(s) or div(v - m, s)),
        "cross_modal_similarity": ([F] * 5, 0, "s", similarity),
        "multimodal_fusion_weight": ([F] * 3, 0, "s", lambda w, s, e: mul(w, s)),
        "ocr_confidence_score": ([F, F], 0, "s", lambda s, n: confidence(s, n)),
        "vision_attention_scale": ([F], 0, "s", lambda h: positive(h) or 1.0 / math.sqrt(h)),
    },
}


def finite_all(v):
    if isinstance(v, list):
        return all(finite_all(x) for x in v)
    return math.isfinite(v)


def counts_text(n, optional):
    counts = [str(k) for k in range(n - optional, n + 1)]
    return " or ".join(counts)


def call(module, function, args_text, rng):
    """(expectation line, Python result or None)."""
    table = MODULES[module]
    if function not in table:
        return "unknown", None
    kinds, optional, result, f = table[function]
    tokens = split_array(args_text)
    if not len(kinds) - optional <= len(tokens) <= len(kinds):
        return "arity %d %s" % (len(tokens), counts_text(len(kinds), optional)), None
    try:
        values = [decode(k, t) for k, t in zip(kinds, tokens)]
        out = f(rng, *values) if result == "r" else f(*values)
    except Refused:
        return "generic", None
    if result == "s":
        out = float(out)
        return ("ok " + ftext(out), out) if math.isfinite(out) else ("nonfinite", None)
    if not finite_all(out):
        return "generic", None
    return "ok " + wire(out), out


def wire(v):
    if isinstance(v, list):
        return "[" + ",".join(wire(x) for x in v) + "]"
    return ftext(v)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s015", module + ".cases")


# ------------------------------------------------------------ references

def close(got, ref, rel=1e-9, absolute=1e-9):
    if isinstance(got, list):
        return len(got) == len(ref) and all(close(g, r, rel, absolute) for g, r in zip(got, ref))
    return got == ref or abs(got - ref) <= max(absolute, rel * abs(ref))


def scipy_logsumexp(v):
    return float(special.logsumexp(v)) if v else None


def welford_ref(v):
    if not v:
        return None
    return [statistics.fmean(v), statistics.pvariance(v)]


def np_f(f):
    return lambda *a: float(f(*a))


# function -> reference on the decoded arguments; None from a reference
# means it does not cover those arguments. The runtime's ln has an absolute
# error up to about 1.2e-9, hence the tolerance.
REFERENCES = {
    ("numerical_stability", "logsumexp"): lambda v: scipy_logsumexp(v),
    ("numerical_stability", "softmax"): lambda v: [float(x) for x in special.softmax(v)] if v else None,
    ("numerical_stability", "log_softmax"): lambda v: [float(x) for x in special.log_softmax(v)] if v else None,
    ("numerical_stability", "sigmoid_stable"): np_f(special.expit),
    ("numerical_stability", "log_sigmoid"): np_f(special.log_expit),
    ("numerical_stability", "log_add_exp"): np_f(np.logaddexp),
    ("nn_layers", "softmax_layer"): lambda v: [float(x) for x in special.softmax(v)] if v else None,
    ("nn_layers", "sigmoid_activation"): lambda v: [float(x) for x in special.expit(v)] if v else None,
    ("nn_layers", "tanh_activation"): lambda v: [float(x) for x in np.tanh(v)] if v else None,
    # Two logarithms per term, each within about 1.2e-9 absolute.
    ("nn_layers", "cross_entropy_loss"): lambda p, t: (cross_entropy(p, t, math.log), 4e-9 * max(1, len(p))),
    ("numpy_ops", "np_clip"): lambda x, lo, hi: float(np.clip(x, lo, hi)) if lo <= hi else None,
    ("numpy_ops", "np_sinc"): np_f(np.sinc),
    ("numpy_ops", "np_hypot"): np_f(np.hypot),
    ("numpy_ops", "np_heaviside"): np_f(np.heaviside),
    # Outside the series (|d| below about 9.21) the algorithm is numpy's.
    ("numpy_ops", "np_logaddexp"): lambda a, b: float(np.logaddexp(a, b)) if abs(a - b) < 9 else None,
    ("numpy_ops", "np_log1p"): lambda x: math.log1p(x) if x > -1 else None,
    ("numpy_ops", "np_expm1"): lambda x: math.expm1(x),
    ("multimodal", "spectrogram_mel_freq"): lambda f: 2595.0 * math.log(f / 700.0 + 1.0) / 2.302585093,
    ("multimodal", "ocr_confidence_score"): lambda s, n: math.exp(s / n) if n > 0 and s <= 0 else None,
}


def eps_bounds(c, function, v, got, where):
    """The compensated sum against math.fsum within Kahan's bound
    2u sum|x| (plus a rounding of the result); Welford's mean and variance
    against statistics.fmean and pvariance within n u max|x| and
    8 n u (max|x| sqrt(var) + var)."""
    u = 2.0 ** -53
    if function == "kahan_sum":
        ref = math.fsum(v)
        bound = 2 * u * math.fsum(abs(x) for x in v) + u * abs(ref)
        c.true(where + " (math.fsum)", abs(got - ref) <= bound, got, "%r +- %r" % (ref, bound))
    elif function == "welford_mean_var" and v:
        mean, var = statistics.fmean(v), statistics.pvariance(v)
        big = max(abs(x) for x in v)
        n = len(v)
        ok = abs(got[0] - mean) <= 2 * n * u * big and abs(got[1] - var) <= 8 * n * u * (big * math.sqrt(var) + var)
        c.true(where + " (fmean, pvariance)", ok, got, [mean, var])


def against_reference(c, module, function, args_text, got, where, line):
    if module == "numerical_stability" and function in ("kahan_sum", "welford_mean_var") and got is not None:
        v = decode(L, split_array(args_text)[0])
        eps_bounds(c, function, v, got, where)
        return
    ref_f = REFERENCES.get((module, function))
    if function not in MODULES[module]:
        return
    kinds = MODULES[module][function][0]
    tokens = split_array(args_text)
    if got is None:
        if line != "generic" or len(tokens) != len(kinds):
            return
        # A refusal: of an argument, as Python's json reads it too; else the
        # module's own, which the reference makes as well where it is the
        # module's formula.
        try:
            values = [decode(k, t) for k, t in zip(kinds, tokens)]
        except Refused:
            c.true(where + " (json)", not all(json_reads_as(k, t) for k, t in zip(kinds, tokens)), "refused",
                   "an argument json reads as no value of its type")
            return
        try:
            if ref_f is not None:
                ref_f(*values)
        except Refused:
            c.true(where + " (reference refuses too)", True, "refused", "refused")
        except (ValueError, TypeError, ZeroDivisionError, OverflowError):
            pass
        return
    if ref_f is None:
        return
    values = [decode(k, t) for k, t in zip(kinds, tokens)]
    with np.errstate(all="ignore"):
        ref = ref_f(*values)
    if ref is None:
        return
    absolute = 1e-9
    if isinstance(ref, tuple):
        ref, absolute = ref
    # exp gives exactly 0 where the true value is subnormal or tiny.
    tiny = not isinstance(got, list) and got == 0 and abs(ref) < 1e-300
    c.true(where + " (reference)", close(got, ref, absolute=absolute) or tiny, got, ref)


# ------------------------------------------------------------ documented examples

# (module, function, args, result): None for non_finite_result, "~x" within
# 1e-9 relative (values through exp or ln), "generic" for the failure reply.
STATED = [
    ("numerical_stability", "logsumexp", "[[]]", None),
    ("numerical_stability", "logsumexp", "[[7]]", 7.0),
    ("numerical_stability", "logsumexp", "[[1000,1000]]", "~%r" % (1000 + math.log(2))),
    ("numerical_stability", "softmax", "[[1000,1000]]", [0.5, 0.5]),
    ("numerical_stability", "softmax", "[[0,-1000]]", [1.0, 0.0]),
    ("numerical_stability", "softmax", "[[]]", []),
    ("numerical_stability", "log_softmax", "[[0,0]]", ["~%r" % -math.log(2)] * 2),
    ("numerical_stability", "log_softmax", "[[]]", []),
    ("numerical_stability", "kahan_sum", "[[0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1]]", 1.0),
    ("numerical_stability", "kahan_sum", "[[]]", 0.0),
    ("numerical_stability", "kahan_sum", "[[1e308,1e308]]", None),
    ("numerical_stability", "welford_mean_var", "[[1,2,3,4]]", [2.5, 1.25]),
    ("numerical_stability", "welford_mean_var", "[[5]]", [5.0, 0.0]),
    ("numerical_stability", "welford_mean_var", "[[]]", [0.0, 0.0]),
    ("numerical_stability", "sigmoid_stable", "[0]", 0.5),
    ("numerical_stability", "sigmoid_stable", "[-1000]", 0.0),
    ("numerical_stability", "sigmoid_stable", "[1000]", 1.0),
    ("numerical_stability", "softplus", "[21]", 21.0),
    ("numerical_stability", "softplus", "[-21]", "~%r" % math.exp(-21)),
    ("numerical_stability", "log_sigmoid", "[-21]", -21.0),
    ("numerical_stability", "normalize_probabilities", "[[0,0]]", [0.5, 0.5]),
    ("numerical_stability", "normalize_probabilities", "[[1,-1]]", [0.5, 0.5]),
    ("numerical_stability", "normalize_probabilities", "[[1,3]]", [0.25, 0.75]),
    ("numerical_stability", "normalize_probabilities", "[[2,-1]]", [2.0, -1.0]),
    ("numerical_stability", "normalize_probabilities", "[[]]", []),
    ("numerical_stability", "normalize_probabilities", "[[1e999]]", "generic"),
    ("numerical_stability", "relative_error", "[5,0]", 5.0),
    ("numerical_stability", "safe_divide", "[1,0]", 0.0),
    ("numerical_stability", "safe_divide", "[1,0,7]", 7.0),
    ("numerical_stability", "safe_divide", "[1,1e-300]", "~1e300"),
    ("numerical_stability", "safe_divide", "[1e300,1e-299]", None),
    ("normalization_layers", "layer_norm", "[1,0,1,2,3,0]", 5.0),
    ("normalization_layers", "layer_norm", "[1,0,0,2,3,0]", None),
    ("normalization_layers", "layer_norm", "[1,1,0,2,3,0]", None),
    ("normalization_layers", "layer_norm", "[1,0,-1,2,3,0.5]", None),
    ("normalization_layers", "adaptive_layer_norm", "[1,0,1,0,0,0]", 1.0),
    ("normalization_layers", "adaptive_layer_norm", "[1,0,1,-1,4,0]", 4.0),
    ("normalization_layers", "rms_norm", "[3,4,2,9]", 1.2),
    ("normalization_layers", "rms_norm", "[3,-4,2,9]", 1.2),
    ("normalization_layers", "pre_norm_residual", "[1,2]", 3.0),
    ("normalization_layers", "deep_norm_alpha", "[0.5]", 1.0),
    ("normalization_layers", "deep_norm_alpha", "[8]", "~2.0"),
    ("normalization_layers", "deep_norm_alpha", "[0]", 0.0),
    ("normalization_layers", "deep_norm_alpha", "[-1]", None),
    ("normalization_layers", "spectral_norm_estimate", "[5,0.7]", 0.7),
    ("normalization_layers", "weight_norm_magnitude", "[2,3]", 1.5),
    ("normalization_layers", "weight_norm_magnitude", "[0,3]", "generic"),
    ("normalization_layers", "weight_norm_magnitude", "[-2,3]", "generic"),
    ("numpy_ops", "np_clip", "[5,0,3]", 3.0),
    ("numpy_ops", "np_clip", "[-1,0,3]", 0.0),
    ("numpy_ops", "np_clip", "[2,0,3]", 2.0),
    ("numpy_ops", "np_clip", "[5,10,0]", 10.0),
    ("numpy_ops", "np_clip", "[15,10,0]", 0.0),
    ("numpy_ops", "np_log1p", "[-1]", None),
    ("numpy_ops", "np_log1p", "[-5]", None),
    ("numpy_ops", "np_log1p", "[0]", 0.0),
    ("numpy_ops", "np_expm1", "[0]", 0.0),
    ("numpy_ops", "np_expm1", "[1000]", None),
    ("numpy_ops", "np_expm1", "[-1000]", -1.0),
    ("numpy_ops", "np_sign", "[-3]", -1.0),
    ("numpy_ops", "np_sign", "[0]", 0.0),
    ("numpy_ops", "np_sign", "[2.5]", 1.0),
    ("numpy_ops", "np_heaviside", "[0,0.5]", 0.5),
    ("numpy_ops", "np_heaviside", "[-2,0.5]", 0.0),
    ("numpy_ops", "np_heaviside", "[2,0.5]", 1.0),
    ("numpy_ops", "np_sinc", "[0]", 1.0),
    ("numpy_ops", "np_sinc", "[0.5]", "~%r" % (2 / math.pi)),
    ("numpy_ops", "np_lerp", "[10,20,0.25]", 12.5),
    ("numpy_ops", "np_lerp", "[10,20,2]", 30.0),
    ("numpy_ops", "np_logaddexp", "[0,0]", "~%r" % math.log(2)),
    ("numpy_ops", "np_logaddexp", "[0,100]", 100.0),
    ("numpy_ops", "np_hypot", "[3,4]", 5.0),
    ("numpy_ops", "np_hypot", "[1e200,1e200]", None),
    ("numpy_ops", "np_digitize_bin", "[1,1,2]", 1.0),
    ("numpy_ops", "np_digitize_bin", "[2,1,2]", 0.0),
    ("numpy_ops", "np_digitize_bin", "[1.5,2,1]", 0.0),
    ("nn_layers", "relu", "[[-1,-0.0,0,2.5]]", [0.0, 0.0, 0.0, 2.5]),
    ("nn_layers", "leaky_relu", "[[-2]]", [-0.02]),
    ("nn_layers", "leaky_relu", "[[-2],0.5]", [-1.0]),
    ("nn_layers", "sigmoid_activation", "[[0]]", [0.5]),
    ("nn_layers", "sigmoid_activation", "[[-1000]]", [0.0]),
    ("nn_layers", "sigmoid_activation", "[[1000]]", [1.0]),
    ("nn_layers", "tanh_activation", "[[25]]", [1.0]),
    ("nn_layers", "tanh_activation", "[[-25]]", [-1.0]),
    ("nn_layers", "softmax_layer", "[[1,1]]", [0.5, 0.5]),
    ("nn_layers", "softmax_layer", "[[]]", []),
    ("nn_layers", "dense_forward", "[[1,2],[[1,1],[2]],[0,1]]", [3.0, 3.0]),
    ("nn_layers", "dense_forward", "[[1,2],[[1,1],[2]],[0]]", "generic"),
    ("nn_layers", "dense_forward", "[[1,2],[[1,1,1],[2]],[0,1]]", "generic"),
    ("nn_layers", "dense_forward", "[[1,2],[],[0,1]]", []),
    ("nn_layers", "batch_norm", "[[4,4,4],2,7]", [7.0, 7.0, 7.0]),
    ("nn_layers", "batch_norm", "[[1,3]]", ["~-0.999999995", "~0.999999995"]),
    ("nn_layers", "mse_loss", "[[1,2],[1]]", "generic"),
    ("nn_layers", "mse_loss", "[[1,2],[0,0,9]]", 2.5),
    ("nn_layers", "mse_loss", "[[],[1]]", "generic"),
    ("nn_layers", "cross_entropy_loss", "[[0],[1]]", "~34.538776394910684"),
    ("nn_layers", "cross_entropy_loss", "[[0.5],[1]]", "~%r" % math.log(2)),
    ("multimodal", "image_patch_count", "[224,16]", 196.0),
    ("multimodal", "image_patch_count", "[224,0]", "generic"),
    ("multimodal", "image_patch_count", "[10,3]", 11.111111111111112),
    ("multimodal", "image_token_count", "[224,14,4]", 64.0),
    ("multimodal", "image_token_count", "[224,16,4]", 49.0),
    ("multimodal", "image_token_count", "[224,16,0]", "generic"),
    ("multimodal", "image_token_count", "[10,3,2]", 6.0),
    ("multimodal", "image_patch_embed", "[2,3,1]", 7.0),
    ("multimodal", "spectrogram_mel_freq", "[0]", 0.0),
    ("multimodal", "spectrogram_mel_freq", "[700]", "~781.1728"),
    ("multimodal", "spectrogram_mel_freq", "[1000]", "~999.98553713704"),
    ("multimodal", "spectrogram_mel_freq", "[-700]", None),
    ("multimodal", "spectrogram_mel_freq", "[-1000]", None),
    ("multimodal", "spectrogram_stft_magnitude", "[3,4]", 5.0),
    ("multimodal", "spectrogram_stft_magnitude", "[1e200,1e200]", None),
    ("multimodal", "audio_feature_norm", "[5,3,2]", 1.0),
    ("multimodal", "audio_feature_norm", "[5,3,0]", "generic"),
    ("multimodal", "audio_feature_norm", "[5,3,-1]", "generic"),
    ("multimodal", "cross_modal_similarity", "[0.8,1,2,2,0.07]", 2.857142857142857),
    ("multimodal", "cross_modal_similarity", "[0.8,1,2,2,0]", "generic"),
    ("multimodal", "cross_modal_similarity", "[0.8,1,0,2,0.07]", "generic"),
    ("multimodal", "multimodal_fusion_weight", "[0.5,0.8,123]", 0.4),
    ("multimodal", "multimodal_fusion_weight", "[0.5,0.8,0]", 0.4),
    ("multimodal", "multimodal_fusion_weight", "[0.5,0.8,1e999]", "generic"),
    ("multimodal", "ocr_confidence_score", "[-2,4]", "~0.6065306597126334"),
    ("multimodal", "ocr_confidence_score", "[-2,0]", "generic"),
    ("multimodal", "ocr_confidence_score", "[1000,1]", "generic"),
    ("multimodal", "vision_attention_scale", "[64]", 0.125),
    ("multimodal", "vision_attention_scale", "[0]", "generic"),
    ("multimodal", "vision_attention_scale", "[-4]", "generic"),
]


def matches(got, want):
    if isinstance(want, list):
        return isinstance(got, list) and len(got) == len(want) and all(matches(g, w) for g, w in zip(got, want))
    if isinstance(want, str):
        # within 1e-9 relative, or half a unit of the last digit written
        ref = float(want[1:])
        digits = want.split("e")[0].partition(".")[2]
        return abs(got - ref) <= max(1e-9 * max(1.0, abs(ref)), 0.5 * 10.0 ** -len(digits) if len(digits) < 9 else 0)
    return got == want and math.copysign(1, got) == math.copysign(1, want)


def stated(c):
    for module, function, args, want in STATED:
        line, got = call(module, function, args, RandomState())
        name = "%s.%s %s (stated)" % (module, function, args)
        if want is None:
            c.true(name, line == "nonfinite", line, "nonfinite")
        elif want == "generic":
            c.true(name, line == "generic", line, "generic")
        else:
            c.true(name, got is not None and matches(got, want), line, want)


def replay(c):
    for module in MODULES:
        for suite, calls in read_cases(case_file(module), module):
            rng = RandomState()  # each suite runs on a fresh worker
            for no, mod, function, args, expectation in calls:
                if function == "raw" or mod not in MODULES:
                    continue
                word = expectation.split(" ")[0]
                where = "%s:%d %s %s" % (mod, no, function, args)
                line, got = call(mod, function, args, rng)
                if word not in ("ok", "nonfinite", "generic", "arity", "unknown"):
                    continue
                c.true(where, line == expectation, line, expectation)
                against_reference(c, mod, function, args, got, where, line)


def fill(path):
    """Writes the model's expectation in place of each lone "?" line."""
    module = os.path.basename(path)[:-len(".cases")]
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out, pending, rng = [], None, RandomState()
    for line in lines:
        if line.startswith("== "):
            rng = RandomState()
        elif line.startswith("module "):
            module = line[7:].strip()
        elif not line.strip() or line.startswith("#"):
            pass
        elif pending is None:
            pending = line.partition(" ")[::2]
        else:
            expect, _ = call(module, pending[0], pending[1], rng)
            if line.strip() == "?":
                line = expect
            pending = None
        out.append(line)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill(sys.argv[2])
        return
    c = Checker()
    stated(c)
    replay(c)
    c.finish()


if __name__ == "__main__":
    main()
