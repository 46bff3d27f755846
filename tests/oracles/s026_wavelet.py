#!/usr/bin/python3
"""Module wavelet of worker_s026: the orthonormal Haar wavelet modelled in
Python floats (each pair step a division by the double sqrt(2)), and that
model cross-checked against PyWavelets on every list of the case file:
pywt.dwt / pywt.idwt for one level, pywt.wavedec / pywt.waverec
(periodization) for the multilevel layout where the length is a multiple of
2^k, pywt.threshold for the thresholds. PyWavelets multiplies by its filter
coefficient 0.7071067811865476 where the module divides by sqrt(2), so the
two agree to a few units in the last place, not always bit for bit; the
model, which follows the module's steps, is compared with the replies to
the last bit. Arguments are read strictly, as the worker reads them
(checks.decode_typed).

Run with no arguments: it checks the model against pywt, then replays
tests/library/s026/wavelet.cases. With --fill <file>, it writes the model's
expectation after each call whose expectation line is a lone "?".
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, fill_cases, read_cases  # noqa: E402
from simcore import fma, split_array  # noqa: E402

import numpy  # noqa: E402
import pywt  # noqa: E402

SQRT2 = 1.4142135623730951


def sum_step(p, q):
    return (p + q) / SQRT2


def diff_step(p, q):
    return (p - q) / SQRT2


def forward(x):
    h = len(x) // 2
    return [sum_step(x[2 * i], x[2 * i + 1]) for i in range(h)] + [diff_step(x[2 * i], x[2 * i + 1]) for i in range(h)]


def inverse(c):
    h = len(c) // 2
    out = []
    for i in range(h):
        out += [sum_step(c[i], c[h + i]), diff_step(c[i], c[h + i])]
    return out


def multilevel(x, k):
    n = len(x)
    if n == 0:
        return []
    if k < 1 or n == 1:
        return list(x)
    out, block, done = [0.0] * n, list(x), 0
    while True:
        m = len(block)
        h = m // 2
        for i in range(h):
            out[h + i] = diff_step(block[2 * i], block[2 * i + 1])
        block = [sum_step(block[2 * i], block[2 * i + 1]) for i in range(h)]
        done += 1
        if done >= k or m < 4:
            break
    out[:len(block)] = block
    return out


def multilevel_inverse(c, k):
    if k < 1:
        return list(c)
    length, i = len(c), 0
    while i < k and length > 0:
        length //= 2
        i += 1
    if length == 0:
        return []
    block = c[:length]
    for _ in range(k):
        m = len(block)
        nxt = []
        for j in range(m):
            nxt += [sum_step(block[j], c[m + j]), diff_step(block[j], c[m + j])]
        block = nxt
    return block


def hard(v, t):
    return [0.0 if abs(x) < t else x for x in v]


def soft(v, t):
    out = []
    for x in v:
        a = abs(x)
        out.append(0.0 if a <= t else (-(a - t) if x < 0 else a - t))
    return out


def energy(v):
    n = len(v)
    if n == 0:
        raise Refused()  # no energy to share
    total = part = 0.0
    for x in v:
        total = fma(x, x, total)
    for x in v[n // 2:]:
        part = fma(x, x, part)
    return 0.0 if total < 1e-15 else part / total


L, FL, I = "list", "f", "i"
FUNCTIONS = {
    "haar_forward": ([1], [L], forward),
    "haar_inverse": ([1], [L], inverse),
    "haar_multilevel": ([2], [L, I], multilevel),
    "haar_multilevel_inverse": ([2], [L, I], multilevel_inverse),
    "threshold_hard": ([2], [L, FL], hard),
    "threshold_soft": ([2], [L, FL], soft),
    "denoise_haar": ([2, 3], [L, FL, I], lambda x, t, k=1: multilevel_inverse(soft(multilevel(x, k), t), k)),
    "energy_ratio": ([1], [L], energy),
    "detail_coefficients": ([1], [L], lambda v: v[len(v) // 2:]),
    "approx_coefficients": ([1], [L], lambda v: v[:len(v) // 2]),
}


def decode(kind, token):
    """An argument read strictly, as the worker reads it (checks.decode_typed)."""
    return decode_typed({L: "L", FL: "F", I: "I"}[kind], token)


def model(module, function, args_text):
    if function not in FUNCTIONS:
        return "unknown"
    counts, kinds, f = FUNCTIONS[function]
    tokens = split_array(args_text)
    if len(tokens) not in counts:
        return "arity %d %s" % (len(tokens), " or ".join(str(c) for c in counts))
    try:
        out = f(*[decode(k, t) for k, t in zip(kinds, tokens)])
    except Refused:
        return "generic"
    if isinstance(out, list):
        if not all(math.isfinite(x) for x in out):
            return "generic"
        return "ok [" + ",".join(repr(float(x)) for x in out) + "]"
    return "ok " + repr(float(out)) if math.isfinite(out) else "nonfinite"


def close(a, b, scale):
    a, b = list(a), [float(x) for x in b]
    return len(a) == len(b) and all(abs(x - y) <= 4 * math.ulp(scale) for x, y in zip(a, b))


def against_pywt(c, function, values, where):
    """The model against PyWavelets for one call of the case file."""
    x = values[0]
    if not x or not all(math.isfinite(v) for v in x):
        return
    scale = max(abs(v) for v in x) * 4 + 1e-300
    if function == "haar_forward" and len(x) >= 2:
        ca, cd = pywt.dwt(x[:len(x) // 2 * 2], "haar")
        ref = list(ca) + list(cd)
        got = forward(x)
        c.true(where + " vs pywt.dwt", close(got, ref, scale), got, ref)
    if function == "haar_inverse" and len(x) >= 2:
        h = len(x) // 2
        ref = pywt.idwt(x[:h], x[h:2 * h], "haar")
        got = inverse(x)
        c.true(where + " vs pywt.idwt", close(got, ref, scale), got, list(ref))
    if function == "haar_multilevel" and values[1] >= 1 and len(x) >= 2:
        k, n = values[1], len(x)
        levels = 0
        m = n
        while levels < k:
            levels += 1
            if m < 4:
                break
            m //= 2
        if n % (1 << levels) == 0:
            coeffs = pywt.wavedec(x, "haar", mode="periodization", level=levels)
            ref = list(coeffs[0]) + [v for d in coeffs[1:] for v in d]
            got = multilevel(x, k)
            c.true(where + " vs pywt.wavedec", close(got, ref, scale * levels), got, ref)
    if function == "haar_multilevel_inverse" and values[1] >= 1:
        k, n = values[1], len(x)
        if k < 63 and n and n % (1 << k) == 0:
            coeffs, start = [numpy.array(x[:n >> k])], n >> k
            while start < n:
                coeffs.append(numpy.array(x[start:2 * start]))
                start *= 2
            ref = pywt.waverec(coeffs, "haar", mode="periodization")
            got = multilevel_inverse(x, k)
            c.true(where + " vs pywt.waverec", close(got, ref, scale * k), got, list(ref))
    if function in ("threshold_hard", "threshold_soft") and values[1] >= 0:
        mode = "hard" if function == "threshold_hard" else "soft"
        ref = pywt.threshold(numpy.array(x), values[1], mode=mode)
        got = FUNCTIONS[function][2](x, values[1])
        # pywt keeps |v| == t under soft thresholding as 0 too; compare values
        c.true(where + " vs pywt.threshold", close(got, ref, scale), got, list(ref))


def case_file():
    return os.path.join(TESTS_DIR, "library", "s026", "wavelet.cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    for suite, calls in read_cases(case_file(), "wavelet"):
        for no, mod, function, args, expectation in calls:
            if function == "raw":
                continue
            where = "wavelet:%d %s %s" % (no, function, args)
            if expectation.split(" ")[0] in ("ok", "nonfinite", "generic", "arity", "unknown"):
                got = model(mod, function, args)
                c.true(where, got == expectation, got, expectation)
            if function in FUNCTIONS:
                counts, kinds, _ = FUNCTIONS[function]
                tokens = split_array(args)
                if len(tokens) in counts:
                    try:
                        values = [decode(k, t) for k, t in zip(kinds, tokens)]
                    except Refused:
                        continue
                    against_pywt(c, function, values, where)
    c.finish()


if __name__ == "__main__":
    main()
