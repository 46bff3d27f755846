#!/usr/bin/python3
"""The information_theory module of worker_s011, modelled from its documented
measures with Python floats: running totals updated with exact fused
multiply-adds (fractions), the runtime's fused base-2 logarithm
(simcore.elog2). A positive p whose q is zero or negative makes a divergence
+inf; one with no q at all (q shorter than p) is refused, as is a ragged
joint table in mutual information and a binary p outside [0, 1].

Every finite value of the case file is also compared with an independent
reference to 4e-9 (times the value when above 1; the runtime's logarithm is
within about 1.7e-9 bits per term, and differences of entropies add two): SciPy's entropy(base=2) (entropies, joint entropy,
divergences as entropy(p, q, base=2)) and the C library's log2 for the rest.

Run with no arguments: it replays tests/library/s011/information_theory.cases
and checks every ok, nonfinite, generic, arity and unknown expectation against
the model. With --fill <file>, it writes the model's expectation after each
call whose expectation line is a lone "?".
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, decode_typed, fill_cases, replay_cases  # noqa: E402
from checks import Refused as ArgumentRefused  # noqa: E402
from simcore import elog2, fma, split_array  # noqa: E402

INF = math.inf


class Refused(Exception):
    """The module's own refusal (a generic failure)."""


def surprisal(p, total=0.0, log2=elog2):
    for v in p:
        if v > 0:
            total = fma(-v, log2(v), total)
    return total


def row_sums(joint):
    out = []
    for row in joint:
        s = 0.0
        for v in row:
            s += v
        out.append(s)
    return out


def joint_entropy(joint, log2=elog2):
    t = 0.0
    for row in joint:
        t = surprisal(row, t, log2)
    return t


def conditional(joint, log2=elog2):
    if not joint:
        return 0.0
    return joint_entropy(joint, log2) - surprisal(row_sums(joint), 0.0, log2)


def mutual(joint, log2=elog2):
    if not joint:
        return 0.0
    cols = len(joint[0])
    if any(len(r) < cols for r in joint):
        raise Refused()  # a cell of Y missing
    hxy = joint_entropy(joint, log2)
    hx = surprisal(row_sums(joint), 0.0, log2)
    c = [0.0] * cols
    for row in joint:
        for j in range(cols):
            c[j] += row[j]
    return (surprisal(c, 0.0, log2) + hx) - hxy


def require_q(p, q):
    if any(v > 0 for v in p[len(q):]):
        raise Refused()  # a positive p with no q


def kl(p, q, log2=elog2):
    require_q(p, q)
    t = 0.0
    for i, pi in enumerate(p):
        if not pi > 0:
            continue
        if not q[i] > 0:
            return INF
        t = fma(pi, log2(pi / q[i]), t)
    return t


def cross(p, q, log2=elog2):
    require_q(p, q)
    t = 0.0
    for i, pi in enumerate(p):
        if not pi > 0:
            continue
        if not q[i] > 0:
            return INF
        t = fma(-pi, log2(q[i]), t)
    return t


def binary(p, log2=elog2):
    if p < 0 or p > 1:
        raise Refused()  # no probability
    if p == 0 or p == 1:
        return 0.0
    r = 1.0 - p
    return fma(-r, log2(r), fma(-p, log2(p), 0.0))


def redundancy(p, log2=elog2):
    if not p:
        raise Refused()  # no entries, no maximum entropy
    return 0.0 if len(p) < 2 else log2(float(len(p))) - surprisal(p, 0.0, log2)


def normalized(p, log2=elog2):
    if not p:
        raise Refused()  # no entries, no maximum entropy
    return 0.0 if len(p) < 2 else surprisal(p, 0.0, log2) / log2(float(len(p)))


L, M, F = "l", "m", "f"
FUNCS = {
    "entropy": ([L], lambda p, log2=elog2: surprisal(p, 0.0, log2)),
    "joint_entropy": ([M], joint_entropy),
    "conditional_entropy": ([M], conditional),
    "mutual_information": ([M], mutual),
    "kl_divergence": ([L, L], kl),
    "cross_entropy": ([L, L], cross),
    "binary_entropy": ([F], binary),
    "channel_capacity_bsc": ([F], lambda p, log2=elog2: 1.0 - binary(p, log2)),
    "redundancy": ([L], redundancy),
    "normalized_entropy": ([L], normalized),
}


def text(x):
    if x == 0:
        return "-0.0" if math.copysign(1.0, x) < 0 else "0.0"
    return repr(float(x))


def decode(kinds, args_text):
    """The arguments read as the library reads them (checks.decode_typed):
    a list, a table (rows of Float64) or a finite Float64."""
    return [decode_typed({L: "L", M: "M", F: "F"}[k], t) for k, t in zip(kinds, split_array(args_text))]


def model(module, function, args_text):
    if function not in FUNCS:
        return "unknown"
    kinds, f = FUNCS[function]
    if len(split_array(args_text)) != len(kinds):
        return "arity %d %d" % (len(split_array(args_text)), len(kinds))
    try:
        values = decode(kinds, args_text)
    except ArgumentRefused:
        return "generic"
    try:
        out = f(*values)
    except OverflowError:
        return "nonfinite"
    except Refused:
        return "generic"
    return "ok " + text(out) if math.isfinite(out) else "nonfinite"


def reference(c, module, function, args, expectation, where):
    """Finite answers against SciPy / the C library's log2."""
    if not expectation.startswith("ok "):
        return
    from scipy.stats import entropy as sp_entropy
    got = float(expectation[3:])
    values = decode(FUNCS[function][0], args)
    if function == "entropy" and values[0] and all(v >= 0 for v in values[0]) and abs(sum(values[0]) - 1) < 1e-12:
        ref = float(sp_entropy(values[0], base=2))
    elif function == "joint_entropy" and values[0] and all(v >= 0 for r in values[0] for v in r) \
            and abs(sum(sum(r) for r in values[0]) - 1) < 1e-12:
        ref = float(sp_entropy([v for r in values[0] for v in r], base=2))
    elif function == "kl_divergence" and values[0] and len(values[1]) == len(values[0]) \
            and abs(sum(values[0]) - 1) < 1e-12 and abs(sum(values[1]) - 1) < 1e-12:
        ref = float(sp_entropy(values[0], values[1], base=2))
    else:
        ref = FUNCS[function][1](*values, log2=math.log2)
    ok = abs(got - ref) <= 4e-9 * max(1.0, abs(ref))
    c.true(where + " (reference)", ok, got, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s011", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, {"information_theory": FUNCS}, case_file, model, reference)
    c.finish()


if __name__ == "__main__":
    main()
