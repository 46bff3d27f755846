#!/usr/bin/env python3
"""Model of module spectral of worker_s022: the direct DFT with the module's
own polynomial sine (range reduction in repeated steps of 2 pi, Taylor terms
up to the eleventh power), the power, cross and coherence spectra built from
it, and the features of a power spectrum, with the engine's own ln and e^x.
Arguments are read strictly, as the worker reads them (checks.decode_typed).

Run with no arguments: it replays tests/library/s022/spectral.cases and
compares every expectation with the model's answer; the exit status is 1 on
any mismatch.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import Checker, Refused, TESTS_DIR, decode_typed, div, expected_of, read_cases  # noqa: E402
from simcore import eexp, eln, fma, split_array, taylor_sin11  # noqa: E402

CASES = "library/s022/spectral.cases"
MODULE = "spectral"
PI = 3.141592653589793
TWO_PI = 6.283185307179586
HALF_PI = 1.5707963267948966


class Generic(Exception):
    pass


def poly_sin(a):
    while a > PI:
        a = -TWO_PI + a
    while a < -PI:
        a = TWO_PI + a
    return taylor_sin11(a)


def dft(x):
    n = len(x)
    out = []
    for k in range(n // 2 + 1):
        e = TWO_PI * float(k)
        re = im = 0.0
        for j in range(n):
            theta = (e * float(j)) / float(n)
            re = fma(x[j], poly_sin(HALF_PI + theta), re)
            im = fma(-x[j], poly_sin(theta), im)
        out.append((re, im))
    return out


def sqrt(x):
    return math.sqrt(x) if x >= 0 else math.nan


def psd(signal, fs):
    if not signal:
        return []
    d = float(len(signal)) * fs
    return [div(fma(re, re, im * im), d) for re, im in dft(signal)]


def csd(x, y, fs):
    if len(x) != len(y):
        raise Generic("lengths differ")
    if not x:
        return []
    g = float(len(x)) * fs
    out = []
    for (xr, xi), (yr, yi) in zip(dft(x), dft(y)):
        a = div(fma(xr, yr, xi * yi), g)
        b = div(fma(xr, yi, -(xi * yr)), g)
        out.append(sqrt(a * a + b * b))
    return out


def rt_min(a, b):
    return a if a < b else b


def coherence(x, y, fs):
    c = csd(x, y, fs)
    if not c:
        return []
    pxx, pyy = psd(x, fs), psd(y, fs)
    out = []
    for ci, p, q, (xr, xi), (yr, yi) in zip(c, pxx, pyy, dft(x), dft(y)):
        m = p * q
        if not m < 1e-30:
            out.append(rt_min(1.0, div(ci * ci, m)))
        elif (xr == 0 and xi == 0) or (yr == 0 and yi == 0):
            out.append(0.0)
        else:
            out.append(rt_min(1.0, bin_coherence(xr, xi, yr, yi)))
    return out


def bin_coherence(xr, xi, yr, yi):
    kx = math.frexp(max(abs(xr), abs(xi)))[1]
    ky = math.frexp(max(abs(yr), abs(yi)))[1]
    xr, xi = math.ldexp(xr, -kx), math.ldexp(xi, -kx)
    yr, yi = math.ldexp(yr, -ky), math.ldexp(yi, -ky)
    a = fma(xr, yr, xi * yi)
    b = fma(xr, yi, -(xi * yr))
    px = fma(xr, xr, xi * xi)
    py = fma(yr, yr, yi * yi)
    return (a * a + b * b) / (px * py)


def total(p):
    s = 0.0
    for v in p:
        s = s + v
    return s


def same_bins(p, f):
    """Parallel lists of different lengths are refused."""
    if len(p) != len(f):
        raise Generic("lengths differ")


def has_bins(p):
    if not p:
        raise Generic("no bins")


def powers_over(p, s):
    """A total not above 0 has no power; below 1e-30 the powers are scaled by
    the power of two at or above their largest magnitude (the features are
    ratios to the total, so the scale cancels)."""
    if s <= 0:
        raise Generic("no power")
    if not s < 1e-30:
        return p
    k = math.frexp(max(abs(v) for v in p))[1]
    return [math.ldexp(v, -k) for v in p]


def peak_frequency(p, f):
    same_bins(p, f)
    has_bins(p)
    best, at = p[0], 0
    for i in range(1, len(p)):
        if p[i] > best:
            best, at = p[i], i
    return f[at]


def band_energy(p, f, lo, hi):
    same_bins(p, f)
    e = 0.0
    for pi, fi in zip(p, f):
        if lo <= fi <= hi:
            e = fma(pi, pi, e)
    return e


def spectral_centroid(p, f):
    same_bins(p, f)
    p = powers_over(p, total(p))
    s, b = total(p), 0.0
    for pi, fi in zip(p, f):
        b = fma(pi, fi, b)
    return div(b, s)


def spectral_bandwidth(p, f, c):
    same_bins(p, f)
    p = powers_over(p, total(p))
    s, acc = total(p), 0.0
    for pi, fi in zip(p, f):
        d = fi - c
        acc = fma(d, d * pi, acc)
    return sqrt(div(acc, s))


def spectral_entropy(p):
    has_bins(p)
    p = powers_over(p, total(p))
    s = total(p)
    h = 0.0
    for v in p:
        q = div(v, s)
        if q > 1e-30:
            h = fma(-q, eln(q), h)
    return h


def spectral_flatness(p):
    has_bins(p)
    if any(not v > 0 for v in p):
        return 0.0
    if any(not v > 1e-30 for v in p):
        k = min(math.frexp(max(p))[1], 0)
        p = [math.ldexp(v, -k) for v in p]
    lsum = s = 0.0
    for v in p:
        lsum = lsum + eln(v)
        s = s + v
    n = float(len(p))
    return div(eexp(lsum / n), s / n)


def spectral_rolloff(p, f, r):
    same_bins(p, f)
    has_bins(p)
    t = r * total(p)
    cum = 0.0
    for pi, fi in zip(p, f):
        cum = cum + pi
        if cum >= t:
            return fi
    return f[-1]


TABLE = {
    "power_spectral_density": (psd, "Lf", "list"),
    "cross_spectral_density": (csd, "LLf", "list"),
    "coherence": (coherence, "LLf", "list"),
    "peak_frequency": (peak_frequency, "LL", "float"),
    "band_energy": (band_energy, "LLff", "float"),
    "spectral_centroid": (spectral_centroid, "LL", "float"),
    "spectral_bandwidth": (spectral_bandwidth, "LLf", "float"),
    "spectral_entropy": (spectral_entropy, "L", "float"),
    "spectral_flatness": (spectral_flatness, "L", "float"),
    "spectral_rolloff": (spectral_rolloff, "LLf", "float"),
}


def answer(function, args_text):
    if function not in TABLE:
        return ("unknown",)
    f, kinds, result = TABLE[function]
    args = split_array(args_text)
    if len(args) != len(kinds):
        return ("arity", len(args), str(len(kinds)))
    try:
        # read strictly, as the worker reads them: "L" a List[Float64], "f" a Float64
        values = [decode_typed(k.upper(), a) for a, k in zip(args, kinds)]
        out = f(*values)
    except (Generic, Refused):
        return ("generic",)
    if result == "float":
        return ("ok", repr(out)) if math.isfinite(out) else ("nonfinite",)
    if not all(math.isfinite(v) for v in out):
        return ("generic",)
    return ("ok", "[" + ",".join(repr(v) for v in out) + "]")


def main():
    c = Checker()
    for suite, calls in read_cases(os.path.join(TESTS_DIR, CASES), MODULE):
        for no, module, function, args, expectation in calls:
            want = expected_of(expectation)
            if function == "raw" or module != MODULE or want is None:
                continue
            name = "%s:%d %s %s" % (suite, no, function, args if len(args) < 60 else args[:57] + "...")
            got = answer(function, args)
            c.true(name, got == want, got, want)
    c.finish()


if __name__ == "__main__":
    main()
