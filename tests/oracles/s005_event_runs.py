"""Reference models of worker_s005's discrete-event modules, replayed over
their case tables in tests/library/s005/:

- degradation_state: the two-state Kalman filter restated with exact fused
  steps (fractions); the self-test also against a plain NumPy matrix filter.

Run with --fill <cases file> to draft `?` rows."""
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, fill_cases, read_cases, split_tokens  # noqa: E402
from simcore import fma, ftext  # noqa: E402

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INT64 = 1 << 64


class Refused(Exception):
    pass


def wrap64(v):
    v %= INT64
    return v - INT64 if v >= 1 << 63 else v


def number(x):
    if isinstance(x, bool):
        return "true" if x else "false"
    if isinstance(x, int):
        return str(x)
    if not math.isfinite(x):
        raise Refused()
    return ftext(x)


def record(tag, fields):
    parts = []
    for f in fields:
        parts.append("[" + ",".join(number(v) for v in f) + "]" if isinstance(f, list) else number(f))
    return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(parts))


def arg_values(args):
    """The args array as Python values; records as their field lists."""
    out = []
    for tok in split_tokens(args):
        v = json.loads(tok.strip(), parse_constant=lambda c: math.inf)
        if isinstance(v, dict):
            v = v["v"]
        out.append(v)
    return out


# ---------------------------------------------------------- degradation_state


def wear_clamp(s):
    return 0.0 if s < 0 else min(0.22, s)


def kalman_step(st, y, x, flags, sigma, q, fused):
    o, s, p00, p01, p11, upd, skp = st
    if flags & 7:
        return [o, s, p00, p01, p11, upd, wrap64(skp + 1)]
    r = sigma * sigma
    if flags & 8:
        r *= 4.0
    a00 = fma(0.25, q, p00)
    a11 = p11 + q
    v = fma(x, p01, a00)
    t = fma(x, a11, p01)
    big_s = r + fma(x, t, v)
    if big_s <= 0:
        return list(st)
    k0, k1 = v / big_s, t / big_s
    e = y - fma(x, s, o)
    if fused:
        o, s = fma(e, k0, o), fma(e, k1, s)
        n00, n11 = fma(-k0, v, a00), fma(-k1, t, a11)
    else:
        o, s = o + k0 * e, s + k1 * e
        n00, n11 = a00 - k0 * v, a11 - k1 * t
    return [o, s, n00, fma(-k0, t, p01), n11, wrap64(upd + 1), skp]


def kalman_run(paces, xs, flags, offset, slope, var_offset, var_slope, sigma, q):
    st = [offset, slope, var_offset, 0.0, var_slope, 0, 0]
    for y, x, f in zip(paces, xs, flags):
        st = kalman_step(st, y, x, f, sigma, q, False)
    return st


def selftest_inputs():
    xs = [float(i) for i in range(20)]
    return [fma(0.05, x, 90.0) for x in xs], xs, [0] * 20


def degradation_state(function, a):
    pace = lambda st: record("PaceState", [float(v) for v in st[:5]] + [int(v) for v in st[5:]])  # noqa: E731
    if function == "load_corrected_rate":
        return number(fma(-a[1], a[2], a[0]))
    if function == "pace_kalman_update":
        return pace(kalman_step(a[0], *a[1:], fused=True))
    if function == "pace_predict":
        return number(fma(a[1], wear_clamp(a[0][1]), a[0][0]))
    if function == "pace_kalman_run":
        return pace(kalman_run(*a))
    if function == "degradation_state_selftest":
        return number(kalman_run(*selftest_inputs(), 90.0, 0.0, 1.0, 0.01, 0.05, 0.0005)[1])
    raise KeyError(function)


def numpy_selftest():
    """The same filter as plain matrix algebra (no fused steps)."""
    paces, xs, _ = selftest_inputs()
    b = np.array([90.0, 0.0])
    p = np.diag([1.0, 0.01])
    q = np.diag([0.25 * 0.0005, 0.0005])
    for y, x in zip(paces, xs):
        p = p + q
        h = np.array([1.0, x])
        s = 0.05 ** 2 + h @ p @ h
        k = p @ h / s
        b = b + k * (y - h @ b)
        p = p - np.outer(k, h @ p)
    return b[1]


# ---------------------------------------------------------------- replay

MODELS = {"degradation_state": degradation_state}


def model(module, function, args):
    try:
        return "ok " + MODELS[module](function, arg_values(args))
    except Refused:
        return "nonfinite" if module == "degradation_state" and function != "pace_kalman_update" else "generic"


def case_file(module):
    return os.path.join(TESTS, "library", "s005", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    for module in MODELS:
        for _suite, calls in read_cases(case_file(module), module):
            for no, mod, function, args, expectation in calls:
                if not expectation.startswith("ok "):
                    continue
                try:
                    got = model(mod, function, args)
                except KeyError:
                    continue  # a literal row of the worked examples
                c.true("%s:%d %s %s" % (mod, no, function, args), got == expectation, got, expectation)
    slope = kalman_run(*selftest_inputs(), 90.0, 0.0, 1.0, 0.01, 0.05, 0.0005)[1]
    c.true("self-test slope near 0.04976", abs(slope - 0.04976) < 5e-6, slope, 0.04976)
    ref = numpy_selftest()
    c.true("self-test against the NumPy filter", abs(slope - ref) <= 1e-12, slope, ref)
    c.finish()


if __name__ == "__main__":
    main()
