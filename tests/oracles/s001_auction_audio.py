#!/usr/bin/python3
"""Modules auction and audio of worker_s001, modelled from their rules with
Python floats: the bid scans written out (ties to the lowest index, the
runner-up starting at 0.0, only the leading n_bidders bids, a negative
n_bidders or more bidders than bids refused); the audio conversions through the C library's log10,
log2, pow and sin (Python's math calls the same libm), fused steps exact
through fractions.

Run with no arguments: it replays tests/library/s001/auction.cases and
audio.cases and checks every ok, nonfinite, generic, arity and unknown
expectation against the model; every audio list result is also checked
against NumPy (sin within 1 ulp-scale tolerance, RMS within 1e-15 relative,
zero crossings, normalisation and mixing) and every envelope exactly against
scipy.ndimage.maximum_filter1d. With --fill <file> it writes the model's
expectation after each call whose expectation line is a lone "?".
"""
import json
import math
import os
import sys

import numpy as np
from scipy.ndimage import maximum_filter1d

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import (Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, replay_cases, split_tokens,  # noqa: E402
                    typed_formulas_model)
from simcore import fma  # noqa: E402

F, I, L, O, B = "F", "I", "L", "O", "B"
INF, NAN = math.inf, math.nan
REPLY_BYTES = 64 * 1024 * 1024


# ---------------------------------------------------------------- auction


def bidders(n):
    """n_bidders is a count: a negative one is refused."""
    if n < 0:
        raise Refused()
    return n


def leading(bids, n):
    if bidders(n) == 0:
        return []
    if n > len(bids):
        raise Refused()  # a bid past the end cannot be read
    return bids[:n]


def scan(b):
    """(winner, top, second) of a non-empty list."""
    winner, top, second = 0, b[0], 0.0
    for i in range(1, len(b)):
        if b[i] > top:
            second, top, winner = top, b[i], i
        elif b[i] > second:
            second = b[i]
    return winner, top, second


def highest(b):
    return 0.0 if not b else scan(b)[1]


def second_highest(b):
    if not b:
        return 0.0
    return b[0] if len(b) == 1 else scan(b)[2]


def first_price(bids, n):
    b = leading(bids, n)
    if not b:
        return [-1.0, 0.0]
    w, top, _ = scan(b)
    return [float(w), top]


def second_price(bids, n):
    b = leading(bids, n)
    if not b:
        return [-1.0, 0.0]
    if len(b) == 1:
        return [0.0, 0.0]
    w, _, second = scan(b)
    return [float(w), second]


def all_pay(bids, n):
    s = 0.0
    for v in leading(bids, n):
        s += v
    return s


def equivalent(bids, n):
    b = leading(bids, n)
    d, e = highest(b), second_highest(b)
    if abs(d) < 1e-12 and abs(e) < 1e-12:
        return True
    m = (d + e) * 0.5
    return div(abs(d - e), m) < 0.2 or abs(m) < 1e-12


def vcg(bids, n, bidder):
    best = 0.0
    for i, v in enumerate(leading(bids, n)):
        if i != bidder and v > best:
            best = v
    return best


def reserve(bids, n, r):
    count, s = 0.0, 0.0
    for v in leading(bids, n):
        if v >= r:
            count, s = count + 1.0, s + v
    return [count, s]


AUCTION = {
    "first_price_sealed": (2, [L, I], L, first_price),
    "second_price_sealed": (2, [L, I], L, second_price),
    "english_auction_revenue": (2, [L, I], F, lambda b, n: second_highest(leading(b, n))),
    "dutch_auction_revenue": (2, [L, I], F, lambda b, n: highest(leading(b, n))),
    "all_pay_revenue": (2, [L, I], F, all_pay),
    "revenue_equivalence_check": (2, [L, I], B, equivalent),
    "vcg_payment": (3, [L, I, I], F, vcg),
    "reserve_price_filter": (3, [L, I, F], L, reserve),
    "bid_shading_optimal": (2, [F, I], F, lambda v, n: 0.0 if bidders(n) < 2 else (float(n - 1) * v) / float(n)),
    "expected_revenue_uniform": (2, [I, F], F, lambda n, m: 0.0 if bidders(n) == 0 else (float(n - 1) / float(n + 1)) * m),
    "winners_curse_adjustment": (2, [F, I], F, lambda e, n: e if bidders(n) < 2 else (e * float(n - 1)) / float(n)),
}


# ---------------------------------------------------------------- audio


def cpow(x, y):
    try:
        return math.pow(x, y)
    except OverflowError:
        return INF


def csin(x):
    return math.sin(x) if math.isfinite(x) else NAN


def to_db(a, ref=1.0):
    if ref <= 0:
        raise Refused()  # no level is relative to it
    if a <= 0:
        return -200.0
    return 20 * math.log10(a / ref)


def midi_note(f):
    if f < 0:
        raise Refused()  # no negative frequency
    if f == 0:
        return -math.inf  # 0 Hz lies below every note
    return fma(math.log2(f / 440), 12.0, 69.0)


def sine(f, rate, n):
    if n < 0 or rate <= 0:
        raise Refused()  # no count or rate of a signal
    if n == 0:
        return []
    if n * 4 > REPLY_BYTES:
        raise Refused()  # even "0.0," per sample would not fit a reply
    w = div(f * 6.283185307179586, rate)
    out = [csin(float(i) * w) for i in range(n)]
    if sum(len(repr(v)) + 1 for v in out) + 64 > REPLY_BYTES:
        raise Refused()  # the reply text would not fit a frame
    return out


def rms(x):
    if not x:
        raise Refused()  # no mean square
    s = 0.0
    for v in x:
        s = fma(v, v, s)
    return math.sqrt(s / len(x)) if math.isfinite(s) else s


def zcr(x):
    if len(x) < 2:
        raise Refused()  # no adjacent pair
    return sum((x[i] >= 0) != (x[i + 1] >= 0) for i in range(len(x) - 1)) / (len(x) - 1)


def envelope(x, window):
    """The documented windowed scan, literally."""
    n = len(x)
    if window < 0:
        raise Refused()  # a negative window
    if n == 0 or window <= 0:
        return []
    half = window // 2
    out = []
    for i in range(n):
        m = 0.0
        for j in range(max(0, i - half), min(n - 1, i + half) + 1):
            if abs(x[j]) > m:
                m = abs(x[j])
        out.append(m)
    return out


def normalize(x):
    peak = 0.0
    for v in x:
        if abs(v) > peak:
            peak = abs(v)
    if peak == 0:
        return [0.0] * len(x)
    return [div(v, peak) for v in x]


def mix(a, b, w=0.5):
    return [fma(w, a[i], b[i] * (1 - w)) for i in range(min(len(a), len(b)))]


AUDIO = {
    "amplitude_to_db": ((1, 2), [F, O], F, to_db),
    "db_to_amplitude": ((1, 2), [F, O], F, lambda d, ref=1.0: cpow(10.0, d / 20) * ref),
    "frequency_to_midi": (1, [F], F, midi_note),
    "midi_to_frequency": (1, [F], F, lambda m: 440 * cpow(2.0, (m - 69) / 12)),
    "generate_sine": (3, [F, F, I], L, sine),
    "rms_amplitude": (1, [L], F, rms),
    "zero_crossing_rate": (1, [L], F, zcr),
    "envelope": (2, [L, I], L, envelope),
    "normalize_audio": (1, [L], L, normalize),
    "mix_signals": ((2, 3), [L, L, O], L, mix),
}

MODULES = {"auction": AUCTION, "audio": AUDIO}
model = typed_formulas_model(MODULES)


# ---------------------------------------------------------------- NumPy and SciPy


def reference(c, module, function, args, expectation, where):
    """The list results and RMS against NumPy / SciPy."""
    if module != "audio" or not expectation.startswith("ok "):
        return
    tokens = split_tokens(args)
    signal = (lambda k: np.array(decode_typed("L", tokens[k]), dtype=float))
    got = json.loads(expectation[3:])
    if function == "envelope":
        x = signal(0)
        window = decode_typed("I", tokens[1])
        if len(x) == 0 or window <= 0:
            return  # the documented empty answers
        size = min(2 * (window // 2) + 1, 2 * len(x) + 1)  # a window past both ends covers everything
        mag = np.nan_to_num(np.abs(x), nan=0.0)
        ref = list(maximum_filter1d(mag, size=size, mode="constant", cval=0.0))
        c.true(where + " = maximum_filter1d", ref == got, ref, got)
    elif function == "generate_sine":
        f, rate, n = (decode_typed(k, t) for k, t in zip("FFI", tokens))
        ref = np.sin(np.arange(n, dtype=float) * ((f * 6.283185307179586) / rate)) if n > 0 and rate > 0 else []
        c.true(where + " ~ numpy.sin", np.allclose(ref, got, rtol=0, atol=1e-15), list(ref), got)
    elif function == "rms_amplitude":
        x = signal(0)
        if len(x):
            ref = float(np.sqrt(np.mean(np.square(x))))
            c.true(where + " ~ numpy", abs(ref - got) <= 1e-15 * abs(ref), ref, got)
    elif function == "zero_crossing_rate":
        x = signal(0)
        if len(x) >= 2:
            ref = float(np.count_nonzero((x[:-1] >= 0) != (x[1:] >= 0)) / (len(x) - 1))
            c.true(where + " = numpy", ref == got, ref, got)
    elif function == "normalize_audio":
        x = signal(0)
        peak = np.max(np.abs(x)) if len(x) else 0.0
        ref = list(x / peak) if peak else [0.0] * len(x)
        c.true(where + " = numpy", ref == got, ref, got)
    elif function == "mix_signals":
        a, b = signal(0), signal(1)
        w = decode_typed("F", tokens[2]) if len(tokens) > 2 and tokens[2].strip() != "null" else 0.5
        m = min(len(a), len(b))
        ref = w * a[:m] + (1 - w) * b[:m]
        c.true(where + " ~ numpy", np.allclose(ref, got, rtol=1e-15, atol=0), list(ref), got)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s001", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model, reference)
    # The documented examples that the tables state to the bit.
    c.true("sine at quarter periods", sine(1.0, 4.0, 4)[0] == 0.0 and sine(1.0, 4.0, 4)[1] == 1.0,
           sine(1.0, 4.0, 4), "[0, 1, ~0, -1]")
    c.true("envelope [1,-3,2] w2", envelope([1.0, -3.0, 2.0], 2) == [3.0, 3.0, 3.0], envelope([1.0, -3.0, 2.0], 2),
           [3.0, 3.0, 3.0])
    c.true("rms [3,4]", rms([3.0, 4.0]) == math.sqrt(12.5), rms([3.0, 4.0]), math.sqrt(12.5))
    c.finish()


if __name__ == "__main__":
    main()
