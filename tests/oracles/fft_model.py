#!/usr/bin/env python3
"""Module fft of worker_s008, modelled from its rules: the recursive radix-2
decimation in time with twiddles that are mpmath's cosines and sines of
2 pi k / n rounded once to doubles, every fused multiply-add rounded once
through fractions, mpmath's argument for fft_phase, and the padding
helpers.

Run with no arguments: it replays tests/library/s008/fft.cases and checks
every ok, generic, arity and unknown expectation. With --print FUNCTION ARGS
it prints the reply value the model derives for one call."""
import math
import os
import sys

import mpmath

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, decode_record, decode_rows, decode_typed, expected_of, read_cases  # noqa: E402
from simcore import ArgumentRefused, fma, split_array  # noqa: E402

MODULE = "fft"
CASES = "library/s008/fft.cases"
PI = 3.141592653589793
mpmath.mp.prec = 200


class Generic(Exception):
    pass


def twiddle(k, n, inverse):
    """cos and sin of -+2 pi k / n, each correctly rounded; the forward sine
    is 0 - sin, so that a zero stays +0."""
    r = mpmath.mpf(2 * k) / n
    c, t = float(mpmath.cospi(r)), float(mpmath.sinpi(r))
    return c, t if inverse else 0.0 - t


def radix2(a, inverse):
    """The recursion as written: lists of (re, im) pairs."""
    n = len(a)
    if n == 1:
        return [a[0]]
    e = radix2(a[0::2], inverse)
    o = radix2(a[1::2], inverse)
    out = [(0.0, 0.0)] * n
    h = n // 2
    for k in range(h):
        c, t = twiddle(k, n, inverse)
        ore, oim = o[k]
        pre = fma(c, ore, -(t * oim))
        pim = fma(t, ore, oim * c)
        out[k] = (pre + e[k][0], pim + e[k][1])
        out[k + h] = (e[k][0] - pre, e[k][1] - pim)
    return out


def check_length(n):
    if n >= 3 and n & (n - 1):
        raise Generic("length is not a power of two")


def fft(x):
    check_length(len(x))
    return radix2([(v, 0.0) for v in x], False) if x else []


def ifft(z):
    check_length(len(z))
    if not z:
        return []
    n = float(len(z))
    return [(re / n, im / n) for re, im in radix2(z, True)]


def magnitude(z):
    return [math.sqrt(fma(re, re, im * im)) for re, im in z]


def phase(z):
    """The argument at 200 bits, rounded once; a zero im keeps its sign (as numpy.angle)."""
    out = []
    for re, im in z:
        if im == 0 and re <= 0:
            half_turn = PI if re < 0 or math.copysign(1.0, re) < 0 else 0.0
            out.append(math.copysign(half_turn, im))
        else:
            out.append(float(mpmath.atan2(im, re)))
    return out


def power_spectrum(x):
    n = float(len(x))
    return [fma(re, re, im * im) / n for re, im in fft(x)]


def next_power_of_2(n):
    if n > 1 << 62:
        raise Generic("no power of two fits")
    result = 1
    if n >= 2:
        cand = 1
        while True:
            result = cand
            cand *= 2
            if result >= n:
                break
    return result


def zero_pad(x, n):
    if n > len(x):
        if n * 4 > 64 * 1024 * 1024:
            raise Generic("reply too large")
        return x + [0.0] * (n - len(x))
    return list(x)


def complex_list(token):
    """A List[Complex] argument: each element a Complex record of two
    Float64 fields."""
    return decode_rows(lambda el: tuple(decode_record("Complex", "FF", el)), token)


def ftext(x):
    if not math.isfinite(x):
        raise Generic("non-finite value in a result list")
    return repr(float(x))


def complex_text(z):
    return "[" + ",".join('{"__corvane_struct":"Complex","v":[%s,%s]}' % (ftext(a), ftext(b)) for a, b in z) + "]"


def float_list_text(v):
    return "[" + ",".join(ftext(x) for x in v) + "]"


TABLE = {
    "fft": (fft, "L", complex_text),
    "ifft": (ifft, "C", complex_text),
    "fft_magnitude": (magnitude, "C", float_list_text),
    "fft_phase": (phase, "C", float_list_text),
    "power_spectrum": (power_spectrum, "L", float_list_text),
    "next_power_of_2": (next_power_of_2, "I", str),
    "zero_pad": (zero_pad, "LI", float_list_text),
}


def answer(function, args_text):
    if function not in TABLE:
        return ("unknown",)
    f, kinds, encode = TABLE[function]
    args = split_array(args_text)
    if len(args) != len(kinds):
        return ("arity", len(args), str(len(kinds)))
    try:
        values = []
        for a, k in zip(args, kinds):
            values.append(complex_list(a) if k == "C" else decode_typed(k, a))
        return ("ok", encode(f(*values)))
    except (Generic, Refused, ArgumentRefused):
        return ("generic",)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--print":
        print(answer(sys.argv[2], sys.argv[3]))
        return
    c = Checker()
    for suite, calls in read_cases(os.path.join(TESTS_DIR, CASES), MODULE):
        for no, module, function, args, expectation in calls:
            want = expected_of(expectation)
            if function == "raw" or module != MODULE or want is None:
                continue
            name = "%s:%d %s %s" % (suite, no, function, args if len(args) < 60 else args[:57] + "...")
            c.true(name, answer(function, args) == want, answer(function, args), want)
    c.finish()


if __name__ == "__main__":
    main()
