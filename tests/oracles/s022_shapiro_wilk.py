#!/usr/bin/env python3
"""stat_tests.shapiro_wilk_approx of worker_s022 against scipy.stats.shapiro.

The module's rule, written out here in Python floats: the normal scores at
Blom's positions (scipy.special.ndtri), scaled to unit length, the two
largest on each side replaced by Royston's (1995) polynomial corrections
(the largest alone up to n = 5, (-1/sqrt 2, 0, 1/sqrt 2) at n = 3); W =
(sum a_i x_(i))^2 / sum (x - mean)^2; the p-value the upper tail of
Royston's normal law of ln(1 - W) (from n = 12; below, of -ln(gamma - ln(1 -
W))), and the exact law of W at n = 3.

Run with no arguments: the model against scipy.stats.shapiro over samples of
several shapes and sizes from 3 to 5,000 (W within 5e-5, as SciPy sums in
single precision; p within 10 per cent where SciPy's p, also single
precision, is above 1e-30), and the rows of
tests/library/s022/stat_tests.cases under a "# scipy: W <w> p <p>" line:
SciPy's W and p there, the model agreeing with them, and the digits the
row's "contains" expects leading those of SciPy's W (after "[") or p (after
","). The exit status is 1 on any mismatch.

--samples prints the same samples, one a line, as "<JSON list> <W> <p>"
with SciPy's W and p, for s022/stat_tests_test.cpp, which sends each list to
the worker and compares its reply.
"""
import json
import math
import os
import sys

import numpy as np
from scipy import special, stats

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from checks import decode_typed  # noqa: E402
from simcore import split_array  # noqa: E402

CASES = os.path.join(HERE, "..", "library", "s022", "stat_tests.cases")

SIZES = [3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 20, 30, 50, 100, 200, 500, 1000, 2000, 5000]
SHAPES = ["normal", "uniform", "exponential", "t3", "lognormal", "outlier", "ties"]

A1 = [0.0, 0.221157, -0.147981, -2.071190, 4.434685, -2.706056]
A2 = [0.0, 0.042981, -0.293762, -1.752461, 5.682633, -3.582633]


def poly(c, x):
    r = c[-1]
    for v in reversed(c[:-1]):
        r = r * x + v
    return r


def model(values):
    """(W, p) by the module's rule; (1, 1) below 3 values or without spread."""
    n = len(values)
    if n < 3:
        return 1.0, 1.0
    x = sorted(values)
    m = sum(values) / n
    ss = sum((v - m) ** 2 for v in x)
    if ss == 0:
        return 1.0, 1.0
    half = n // 2
    if n == 3:
        a = [math.sqrt(0.5)]
    else:
        a = [-float(special.ndtri((i + 1 - 0.375) / (n + 0.25))) for i in range(half)]
        sum2 = 2 * sum(v * v for v in a)
        u = 1 / math.sqrt(n)
        m1 = a[0]
        a1 = m1 / math.sqrt(sum2) + poly(A1, u)
        if n > 5:
            m2 = a[1]
            a2 = m2 / math.sqrt(sum2) + poly(A2, u)
            scale = math.sqrt((sum2 - 2 * m1 * m1 - 2 * m2 * m2) / (1 - 2 * a1 * a1 - 2 * a2 * a2))
            a = [a1, a2] + [v / scale for v in a[2:]]
        else:
            scale = math.sqrt((sum2 - 2 * m1 * m1) / (1 - 2 * a1 * a1))
            a = [a1] + [v / scale for v in a[1:]]
    b = sum(a[i] * (x[n - 1 - i] - x[i]) for i in range(half))
    w = min(1.0, b * b / ss)
    if n == 3:
        # asin(sqrt w) - pi / 3 as one arcsine, 4w - 3 exact
        return w, min(1.0, max(0.0, 6 / math.pi * math.asin((4 * w - 3) / (2 * (math.sqrt(w) + math.sqrt(3 - 3 * w))))))
    y = math.log(1 - w) if w < 1 else -math.inf
    if n <= 11:
        gamma = -2.273 + 0.459 * n
        if y >= gamma:
            return w, 0.0
        z = (-math.log(gamma - y) - poly([0.544, -0.39978, 0.025054, -6.714e-4], n)) / \
            math.exp(poly([1.3822, -0.77857, 0.062767, -0.0020322], n))
    else:
        ln_n = math.log(n)
        z = (y - poly([-1.5861, -0.31082, -0.083751, 0.0038915], ln_n)) / \
            math.exp(poly([-0.4803, -0.082676, 0.0030302], ln_n))
    return w, float(stats.norm.sf(z))


def samples():
    """The spread of samples, a fixed generator for each size and shape."""
    out = []
    for n in SIZES:
        for k, shape in enumerate(SHAPES):
            rng = np.random.default_rng(1000 * n + k)
            if shape == "normal":
                x = rng.normal(10, 2, n)
            elif shape == "uniform":
                x = rng.uniform(-1, 1, n)
            elif shape == "exponential":
                x = rng.exponential(3, n)
            elif shape == "t3":
                x = rng.standard_t(3, n)
            elif shape == "lognormal":
                x = rng.lognormal(0, 1, n)
            elif shape == "outlier":
                x = rng.normal(0, 1, n)
                x[n // 2] += 6
            else:
                x = rng.integers(0, 4, n).astype(float)
            x = [float(v) for v in x]
            if max(x) == min(x):
                continue
            w, p = stats.shapiro(x)
            out.append((shape, x, float(w), float(p)))
    return out


def agrees(w_model, p_model, w_ref, p_ref):
    if abs(w_model - w_ref) > 5e-5:
        return False
    return p_ref <= 1e-30 or abs(p_model - p_ref) <= 0.1 * p_ref


def case_rows():
    """(line, sample, W, p, expectation) of each call under a "# scipy: W <w>
    p <p>" comment, up to the next comment or suite."""
    rows = []
    lines = open(CASES).read().splitlines()
    stated = None
    for i, line in enumerate(lines):
        if line.startswith("# scipy: W "):
            parts = line.split()
            stated = (float(parts[3]), float(parts[5]))
        elif line.startswith("#") or line.startswith("=="):
            stated = None
        elif stated and line.startswith("shapiro_wilk_approx "):
            sample = decode_typed("L", split_array(line.split(" ", 1)[1])[0])  # as the library reads it
            rows.append((i + 1, sample, stated[0], stated[1], lines[i + 1]))
    return rows


def digits_lead(expectation, w, p):
    """Whether a 'contains "v":[<digits>' or 'contains ,<digits>' expectation
    gives leading digits of repr(w) or of repr(p), or one of the other
    expectations (which state no digits)."""
    if not expectation.startswith("contains "):
        return True
    text = expectation[len("contains "):]
    if text.startswith('"v":['):
        return repr(w).startswith(text[5:])
    if text.startswith(",") and text[1:2].isdigit():
        return repr(p).startswith(text[1:].split("e")[0].rstrip(",]}true"))
    return True


def main():
    if sys.argv[1:] == ["--samples"]:
        for _, x, w, p in samples():
            print(json.dumps(x, separators=(",", ":")), repr(w), repr(p))
        return
    bad = 0
    checked = 0
    for shape, x, w, p in samples():
        mw, mp = model(x)
        checked += 1
        if not agrees(mw, mp, w, p):
            bad += 1
            print("MISMATCH n=%d %s: model W %r p %r, scipy W %r p %r" % (len(x), shape, mw, mp, w, p))
    for line, x, w, p, expectation in case_rows():
        checked += 1
        sw, sp = (float(v) for v in stats.shapiro(x))
        mw, mp = model(x)
        # The comment is SciPy's, the model agrees with it, and so do the digits the row expects.
        if not (w == sw and p == sp and agrees(mw, mp, w, p) and digits_lead(expectation, w, p)):
            bad += 1
            print("MISMATCH stat_tests.cases:%d: comment W %r p %r, scipy W %r p %r, model W %r p %r, %s"
                  % (line, w, p, sw, sp, mw, mp, expectation))
    print("%d checked, %d mismatched" % (checked, bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
