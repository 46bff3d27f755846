#!/usr/bin/env python3
"""Model of module spectral of worker_s022: the power, cross and coherence
spectra from the exact DFT in mpmath (40 digits), and the features of a
power spectrum, with the engine's own ln and e^x. Arguments are read
strictly, as the worker reads them (checks.decode_typed).

The spectra come from an FFT whose roundings are not modelled: each value
of a spectrum in the case file must lie within 1e-15 of the spectrum's
largest magnitude plus 4 ulps of its own value from the exact one (the
FFT's error bound, a few rounding units times log2 N relative to the
largest bin). The features are modelled to the bit.

Run with no arguments: it replays tests/library/s022/spectral.cases and
compares every expectation with the model's answer; the exit status is 1 on
any mismatch.
"""
import json
import math
import os
import sys

import mpmath

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import Checker, Refused, TESTS_DIR, decode_typed, div, expected_of, read_cases  # noqa: E402
from simcore import eexp, eln, fma, split_array  # noqa: E402

CASES = "library/s022/spectral.cases"
MODULE = "spectral"
BIGGEST = 1.7976931348623157e308
mpmath.mp.dps = 40


class Generic(Exception):
    pass


def dft(x):
    """Bins 0 .. n/2 of the exact DFT, as mpmath complex numbers."""
    n = len(x)
    xs = [mpmath.mpf(v) for v in x]
    return [mpmath.fsum(xs[j] * mpmath.expjpi(mpmath.mpf(-2 * j * k) / n) for j in range(n))
            for k in range(n // 2 + 1)]


def finite(values):
    if any(not abs(v) <= BIGGEST for v in values):
        raise Generic("non-finite result")
    return values


def psd(signal, fs):
    if not signal:
        return []
    if fs == 0:
        raise Generic("every power divided by 0")
    d = len(signal) * mpmath.mpf(fs)
    return finite([abs(z) ** 2 / d for z in dft(signal)])


def csd(x, y, fs):
    if len(x) != len(y):
        raise Generic("lengths differ")
    if not x:
        return []
    if fs == 0:
        raise Generic("every magnitude divided by 0")
    g = len(x) * mpmath.mpf(fs)
    return finite([abs(a * mpmath.conj(b)) / g for a, b in zip(dft(x), dft(y))])


def coherence(x, y, fs):
    """|X conj(Y)|^2 / (|X|^2 |Y|^2): 1 wherever both bins hold power in
    exact arithmetic, 0 where either is 0."""
    c = csd(x, y, fs)
    if not c:
        return []
    out = []
    # a bin is 0 when it is 0 to 30 digits of the signal's scale
    sx, sy = (mpmath.mpf(10) ** -30 * sum(abs(mpmath.mpf(v)) for v in s) for s in (x, y))
    for a, b in zip(dft(x), dft(y)):
        if abs(a) <= sx or abs(b) <= sy:
            out.append(mpmath.mpf(0))
        else:
            out.append(min(mpmath.mpf(1), abs(a * mpmath.conj(b)) ** 2 / (abs(a) ** 2 * abs(b) ** 2)))
    return out


def sqrt(x):
    return math.sqrt(x) if x >= 0 else math.nan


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
    return ("list", out)


def within_bound(exact, text):
    """The reply list `text` against the exact spectrum."""
    got = json.loads(text)
    if len(got) != len(exact):
        return False
    top = max([abs(v) for v in exact], default=0)
    return all(abs(mpmath.mpf(g) - e) <= mpmath.mpf(1e-15) * top + 4 * abs(e) * mpmath.mpf(2) ** -52
               for g, e in zip(got, exact))


def main():
    c = Checker()
    for suite, calls in read_cases(os.path.join(TESTS_DIR, CASES), MODULE):
        for no, module, function, args, expectation in calls:
            want = expected_of(expectation)
            if function == "raw" or module != MODULE or want is None:
                continue
            name = "%s:%d %s %s" % (suite, no, function, args if len(args) < 60 else args[:57] + "...")
            got = answer(function, args)
            if got[0] == "list":
                ok = want[0] == "ok" and within_bound(got[1], want[1])
                got = ("ok", "[" + ",".join(mpmath.nstr(v, 17) for v in got[1]) + "]")
            else:
                ok = got == want
            c.true(name, ok, got, want)
    c.finish()


if __name__ == "__main__":
    main()
