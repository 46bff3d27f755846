#!/usr/bin/python3
"""Modules quantization and quantization_stack of worker_s019, modelled from
their documented formulas with Python floats: fused multiply-adds exactly
through fractions, the runtime's ln and e^x (and its x^y) from simcore,
sqrt from the C library.

Run with no arguments: it replays tests/library/s019/quantization.cases and
quantization_stack.cases and checks every ok, nonfinite, generic, arity and
unknown expectation against the model. Every row whose value passes through
exp or ln is also recomputed with the C library's exp and log and must agree
at 1e-9 relative, and the documented approximate values are checked to their
stated digits. With --fill <file>, it writes the model's expectation after
each call whose expectation line is a lone "?" (a drafting aid; review what
it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, replay_cases, typed_reader  # noqa: E402
from simcore import eexp, eln, epow, fma, split_array  # noqa: E402

float64 = typed_reader("F")

NAN = math.nan
LN2_TEN = 0.6931471805


def trunc_to_float(v):
    """Drops the fraction through an integer: a zero code is +0.0."""
    return float(int(v))


def half_away(v):
    return trunc_to_float(v + 0.5 if v >= 0 else v - 0.5)


def half_up(v):
    return trunc_to_float(v + 0.5)


# ---------------------------------------------------------------- quantization


def need(cond):
    """Refuses the call unless cond holds."""
    if not cond:
        raise Refused()


def q_sym(x, s):
    need(s > 0)
    v = div(x, s)
    if v > 127:
        return 127.0
    if v < -127:
        return -127.0
    return half_away(v)


def q_asym(x, s, z):
    need(s > 0)
    t = div(x, s) + z
    if t < 0:
        return 0.0
    if t > 255:
        return 255.0
    return half_up(t)


def q_error(x, s):
    c = q_sym(x, s)
    return abs(fma(-c, s, x))


def scale_from_range(m, b, pw):
    d = pw(2.0, b) * 0.5 - 1 if b > 0 else 0.0
    need(d > 0)
    return div(m, d)


def zero_point(lo, hi, s):
    need(s > 0)
    w = div(-lo, s)
    if w < 0:
        return 0.0
    if w > 255:
        return 255.0
    return half_up(w)


def clamp_int8(x):
    if x > 127:
        return 127.0
    if x < -128:
        return -128.0
    return x


def int4_error(x, s):
    need(s > 0)
    v = div(x, s)
    v = 7.0 if v > 7 else v
    v = -8.0 if v < -8 else v
    return abs(fma(-s, half_away(v), x))


# ---------------------------------------------------------------- quantization_stack


def bf16(x, ln, ex):
    if x == 0:
        return 0.0
    k = math.floor(ln(abs(x)) / LN2_TEN)
    p = ex(min(max(k * LN2_TEN, -709.436139303), 709.437))
    v = div(x, p)
    m = math.floor(fma(v, 128.0, 0.5))
    return p * (m * 0.0078125)


def calib(m, b, pw):
    d = pw(2.0, b - 1) - 1
    need(d > 0)
    return div(m, d)


def smooth(a, w, alpha, ln, ex):
    need(w >= 0)
    ap, wp = a + 1e-8, w + 1e-8
    if ap <= 0:
        return NAN

    def power(y):
        return ex(min(max(y, -709.436139303), 709.437))

    return div(power(alpha * ln(ap)), power((1 - alpha) * ln(wp)))


def gptq(h, x, n):
    need(n > 0)
    return h + div(x * (x + x), n)


def awq(a, w):
    need(w > 0)
    q = div(a, w)
    return math.sqrt(q) if q >= 0 else NAN


def kv(m):
    need(m >= 0)
    return 1.0 if m <= 0 else m / 127


def ste(g, x, lo, hi):
    return g if lo <= x <= hi else 0.0


def libm_exp(y):
    try:
        return math.exp(y)
    except OverflowError:
        return math.inf


def libm_ln(x):
    return math.log(x) if x > 0 else (-math.inf if x == 0 else NAN)


def libm_pow(x, y):
    try:
        return x ** y
    except OverflowError:
        return math.inf


# name -> (arity, engine model, C library model or None)
MODULES = {
    "quantization": {
        "quantize_symmetric": (2, q_sym, None),
        "dequantize_symmetric": (2, lambda q, s: q * s, None),
        "quantize_asymmetric": (3, q_asym, None),
        "dequantize_asymmetric": (3, lambda q, s, z: (q - z) * s, None),
        "quantization_error": (2, q_error, None),
        "scale_from_range": (2, lambda m, b: scale_from_range(m, b, epow),
                             lambda m, b: scale_from_range(m, b, libm_pow)),
        "zero_point_from_range": (3, zero_point, None),
        "clamp_to_int8": (1, clamp_int8, None),
        "fp16_to_fp32_scale": (1, lambda x: x / 65504, None),
        "int4_pack_error": (2, int4_error, None),
    },
    "quantization_stack": {
        "bf16_to_fp32_round": (1, lambda x: bf16(x, eln, eexp), lambda x: bf16(x, libm_ln, libm_exp)),
        "fp16_overflow_check": (1, lambda x: 1.0 if abs(x) > 65504 else 0.0, None),
        "absmax_calibration_scale": (2, lambda m, b: calib(m, b, epow), lambda m, b: calib(m, b, libm_pow)),
        "percentile_calibration_scale": (2, lambda m, b: calib(m, b, epow), lambda m, b: calib(m, b, libm_pow)),
        "smooth_quant_scale": (3, lambda a, w, al: smooth(a, w, al, eln, eexp),
                               lambda a, w, al: smooth(a, w, al, libm_ln, libm_exp)),
        "gptq_hessian_update": (3, gptq, None),
        "awq_activation_scale": (2, awq, None),
        "bnb_double_quant_scale": (2, lambda a, b: a * b, None),
        "kv_cache_int8_scale": (1, kv, None),
        "quant_aware_straight_through": (4, ste, None),
    },
}

# Documented approximate values: (module, function, args, value, relative tolerance).
STATED = [
    ("quantization_stack", "bf16_to_fp32_round", (0.7,), 0.69921875, 1e-9),
    ("quantization_stack", "bf16_to_fp32_round", (3.14159,), 3.14062499981, 1e-11),
    ("quantization_stack", "bf16_to_fp32_round", (2.0,), 1.99999999988, 1e-11),
    ("quantization_stack", "bf16_to_fp32_round", (65504.0,), 65536.0, 1e-8),
    ("quantization_stack", "smooth_quant_scale", (9.0, 4.0, 0.5), 1.49999999896, 1e-9),
    ("quantization_stack", "smooth_quant_scale", (4.0, 1.0, 1.0), 4.00000001, 1e-9),
]


def arguments(args_text):
    return [float64(token) for token in split_array(args_text)]


def model(module, function, args_text, f_index=1):
    table = MODULES[module]
    if function not in table:
        return "unknown"
    arity, f = table[function][0], table[function][f_index]
    tokens = split_array(args_text)
    if len(tokens) != arity:
        return "arity %d %d" % (len(tokens), arity)
    try:
        values = arguments(args_text)
        out = float(f(*values))
    except Refused:
        return "generic"
    return "ok " + repr(out) if math.isfinite(out) else "nonfinite"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s019", module + ".cases")


def libm_check(c, mod, function, args, expectation, where):
    entry = MODULES[mod].get(function)
    if entry and entry[2] and expectation.startswith("ok "):
        want = float(expectation[3:])
        libm = float(entry[2](*arguments(args)))
        c.true(where + " (C library exp/log)", abs(libm - want) <= 1e-9 * abs(want), libm, want)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model, libm_check)
    for module, function, args, value, tol in STATED:
        got = MODULES[module][function][1](*args)
        c.true("stated %s%r" % (function, args), abs(got - value) <= tol * abs(value), got, value)
    c.finish()


if __name__ == "__main__":
    main()
