#!/usr/bin/python3
"""The formula modules psychometrics, psychoacoustics, quantum,
quantum_computing, real_estate, reliability and refrigeration of worker_s019,
modelled from their documented formulas with Python floats: fused
multiply-adds exactly through fractions, the runtime's ln / e^x / x^y from
simcore, sqrt, sin and cos from the C library, binomial coefficients as
Python integers. A k-out-of-n tail that reaches a coefficient past the
Float64 range (a term taken in log space, to about 1e-13 relative) is checked
against the exact tail in rationals to that accuracy plus a rounding per
Float64 step; the rows written as leading digits against it to their last
digit. Arguments are read strictly, as the worker reads them
(checks.decode_typed).

Run with no arguments: it replays tests/library/s019/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compound  # noqa: E402
from checks import Checker, Refused, TESTS_DIR, decode_typed as decode, div, fill_cases, read_cases, replay_cases  # noqa: E402
from refusals import need, share  # noqa: E402
from simcore import eexp, eln, epow, fma, split_array  # noqa: E402

INF = math.inf
NAN = math.nan
LN2 = 0.6931471805599453
LN10 = 2.3025850927331404
R = 0.7071067811865476  # the double nearest 1/sqrt(2)
WORK_BUDGET = 2 ** 32


def sqrt(x):
    return math.sqrt(x) if x >= 0 else NAN


def rmin(a, b):
    """The runtime's min: a tie or a NaN answers b."""
    return a if a < b else b


def rmax(a, b):
    return a if a > b else b


nonzero = share  # a / b, refused for a b of 0


def wrap64(v):
    """Two's-complement wrap to a signed 64-bit value."""
    v &= (1 << 64) - 1
    return v - (1 << 64) if v >= 1 << 63 else v


def finite(x):
    return not (math.isinf(x) or math.isnan(x))


# ---------------------------------------------------------------- psychometrics


def stanine(z):
    bounds = [-1.75, -1.25, -0.75, -0.25, 0.25, 0.75, 1.25, 1.75]
    return 1 + sum(1 for b in bounds if z >= b)


def answer_share(correct, total):
    """correct / total: negative counts, no total or more correct than total are refused."""
    need(correct >= 0 and total > 0 and correct <= total)
    return div(correct, total)


def reliability_coefficient(k, ratio_num, ratio_den):
    need(ratio_den != 0 and k > 1)
    return div(k, k - 1) * (1 - div(ratio_num, ratio_den))


# ---------------------------------------------------------------- psychoacoustics


def bark(f):
    return div(f * 26.81, f + 1960) - 0.53


def phon_to_sone(phon):
    if phon < 0:
        return 0.0
    if phon < 40:
        return epow(phon / 40, 2.642)
    return epow(2.0, (phon - 40) / 10)


def sone_to_phon(sone):
    if sone <= 0:
        return 0.0
    if sone < 1:
        return epow(sone, 0.378) * 40
    return (eln(sone) * 10) / LN2 + 40


def masking(level, fm, ft):
    dz = bark(ft) - bark(fm)
    return fma(-25.0 if dz >= 0 else 15.0, dz, level) - 10


def sii(s, n, bi):
    v = (((s - n) + 15) * bi) / 30
    return 0.0 if v < 0 else rmin(bi, v)


def equal_loudness(f, level):
    need(f > 0)
    x = eln(f) / LN10
    c = fma(x, x * (x * 0.975), fma(x, x * -19.509, fma(x, 98.262, -145.528)))
    return c + level


# ---------------------------------------------------------------- quantum


def state_op(f):
    """f on a qubit state [Re a, Im a, Re b, Im b]: fewer than four entries
    hold no state and are refused; entries past the fourth are not read."""
    def g(s, *rest):
        need(len(s) >= 4)
        return f(s, *rest)
    return g


def phase(s, phi):
    c, sn = math.cos(phi), math.sin(phi)
    return [s[0], s[1], fma(s[2], c, -(s[3] * sn)), fma(sn, s[2], s[3] * c)]


def bloch(s):
    u = fma(s[0], s[2], s[1] * s[3])
    v = fma(s[0], s[3], -(s[1] * s[2]))
    return [u + u, v + v, fma(s[0], s[0], s[1] * s[1]) - fma(s[2], s[2], s[3] * s[3])]


def norm(s):
    return ((s[0] * s[0] + s[1] * s[1]) + s[2] * s[2]) + s[3] * s[3]


def expect_z(s):
    return fma(s[0], s[0], s[1] * s[1]) - fma(s[2], s[2], s[3] * s[3])


# ---------------------------------------------------------------- real estate


def mortgage(principal, rate, n):
    need(n > 0)
    if rate <= 0:
        return div(principal, float(n))
    return div(principal, compound.annuity_factor(rate, n))  # numeric/compound.h


def cagr(initial, final, years):
    need(initial != 0 and years > 0)
    ratio = div(final, initial)
    need(ratio > 0)
    return eexp((1 / float(years)) * eln(ratio)) - 1


def appreciation(value, rate, years):
    if years == 0:
        return value
    return value * eexp(float(years) * eln(1 + rate))


# ---------------------------------------------------------------- reliability


def weibull(t, shape, scale):
    if t <= 0:
        return 1.0
    if scale <= 0:
        return 0.0
    return eexp(-epow(div(t, scale), shape))


def weibull_hazard(t, shape, scale):
    """A scale at or below 0 has no law; before age 0 nothing fails; at age
    0 the formula's own 0^(shape - 1) (0, 1 or +inf)."""
    need(scale > 0)
    if t < 0:
        return 0.0
    return epow(div(t, scale), shape - 1) * div(shape, scale)


def product(values, f):
    out = 1.0
    for v in values:
        out *= f(v)
    return out


def coefficient(n, i):
    """C(n, i): exact while the multiplicative formula's products
    C(n, j - 1) * (n - j + 1) = C(n, j) * j stay below 2^128, else the same
    steps in Float64."""
    m = min(i, n - i)
    if m == 0 or math.comb(n, m) * m < 2 ** 128:
        return float(math.comb(n, m))
    c = 1.0
    for j in range(1, m + 1):
        c = (c * float(n - j + 1)) / float(j)
    return c


def coefficient_factors(n, i):
    """The factors C(n, i) forms: one per step j of the exact formula up to
    the first product past 2^128, then, from there, one per step of the
    Float64 formula until it overflows or ends."""
    m = min(i, n - i)
    if i == 0 or i == n:
        return 0
    c = 1
    for j in range(1, m + 1):
        if c * (n - j + 1) >= 2 ** 128:
            f, r = 1.0, 0
            while r < m and f <= sys.float_info.max:
                r += 1
                f = (f * float(n - r + 1)) / float(r)
            return j + r
        c = c * (n - j + 1) // j
    return m


class Approx(str):
    """An answer the rules fix only to a relative accuracy: it meets an `ok`
    line whose value is within rel of value (and, for a probability, not
    above 1). Its text, which --fill writes, is for review."""

    def __new__(cls, value, rel, cap=None):
        self = super().__new__(cls, "ok %r (to %g relative)" % (value, rel))
        self.value, self.rel, self.cap = value, rel, cap
        return self

    def __eq__(self, expectation):
        if not isinstance(expectation, str) or not expectation.startswith("ok "):
            return False
        got = float(expectation[3:])
        if self.cap is not None and got > self.cap:
            return False
        return abs(got - self.value) <= self.rel * abs(self.value)

    __hash__ = str.__hash__


LOG_SPACE_REL = 1e-13  # the documented accuracy of a term taken in log space


def exact_tail(k, n, p):
    """sum_{i=k..n} C(n, i) p^i (1 - p)^(n - i) exactly (p as the Float64
    given, 1 - p exact), from the shorter side, rounded once; None where
    that is too long to form. k <= 0 is the whole distribution, 1; p = 1/2
    with n = 2k is 1/2 + C(n, k) / 2^(n + 1) by symmetry, the central term
    from its Stirling series (relative error O(k^-3))."""
    if k <= 0:
        return 1.0
    if p == 0.5 and n == 2 * k and n > 20000:
        m = float(k)
        central = (1 - 1 / (8 * m) + 1 / (128 * m * m)) / math.sqrt(math.pi * m)
        return 0.5 + central / 2
    if n > 20000:
        return None
    q = Fraction(p)  # a / 2^e, and 1 - p = b / 2^e
    a, scale = q.numerator, q.denominator
    b = scale - a
    upper = k > n - k
    span = range(k, n + 1) if upper else range(k)
    total = sum(math.comb(n, i) * a ** i * b ** (n - i) for i in span)
    whole = scale ** n
    return total / whole if upper else (whole - total) / whole  # one correct rounding


def coefficient_overflows(n, i):
    """C(n, i) as the Float64 formula forms it is infinite (ln C(n, i) by
    log-gammas decides where it is far from ln(max double), 709.78)."""
    ln_c = (math.lgamma(n + 1.0) - math.lgamma(i + 1.0)) - math.lgamma(n - i + 1.0)
    if abs(ln_c - 709.78) > 1:
        return ln_c > 709.78
    return not finite(coefficient(n, i))


def k_of_n(k, n, p):
    """The tail from i = max(k, 0); the terms below 0 have coefficient 0 and
    add nothing. For p = 1
    only the term i = n is not 0, for p = 0 only the term i = 0. While every
    coefficient of the tail is a finite Float64 the terms are the exact
    coefficient times the two powers, each added by one fused step, to the
    bit: a sum that is no longer finite stays so and ends the walk, and
    each term pays its two powers and the factors of its coefficient, 64
    steps each, against the work budget (a walk past the mode stops where
    the rest cannot change the sum, which leaves it as the full walk has
    it). Where a coefficient of the tail passes the Float64 range (its term
    taken in log space): NaN for a p outside [0, 1], else the exact tail to
    the accuracy of those terms and of the Float64 steps."""
    need(n >= 0 and 0 <= p <= 1)  # no system of a negative size; a probability in [0, 1]
    if k > n:
        return 0.0
    if n < 0:
        return 0.0
    start = max(k, 0)
    if p == 0:
        return 1.0 if start == 0 else 0.0
    if p == 1:
        start = n
    if start < n and coefficient_overflows(n, min(max(n // 2, start), n)):
        if not 0 <= p <= 1:
            return NAN
        exact = exact_tail(start, n, p)
        if exact is None:
            return "not modelled: no exact tail for k=%d n=%d" % (k, n)
        # the log-space terms' accuracy, and a rounding for each step of a
        # Float64 coefficient (up to n / 2) and each fused addition (up to n)
        return Approx(exact, LOG_SPACE_REL + n * 2.0 ** -52, cap=1.0)
    total, steps, i = 0.0, 0, start
    while i <= n and finite(total):
        total = fma(epow(1 - p, float(n - i)), coefficient(n, i) * epow(p, float(i)), total)
        steps += (2 + coefficient_factors(n, i)) * 64
        if steps > WORK_BUDGET:
            raise Refused()
        i += 1
    if 0 <= p <= 1 and finite(total) and total > 1:
        return 1.0
    return total


def availability(up, repair):
    need(up + repair > 0)  # no time at all has no availability
    return div(up, up + repair)


def mtbf(lam):
    if not lam > 0:
        raise Refused()  # no finite MTBF
    return div(1, lam)


def bathtub(t, b1, l0, b3, e3, e1):
    early = epow(div(t, e1), b1 - 1) * div(b1, e1) if t > 0 and e1 > 0 else 0.0
    wear = epow(div(t - e1, e3), b3 - 1) * div(b3, e3) if e3 > 0 and t > e1 else 0.0
    return (early + l0) + wear


F, B, I, L = "F", "B", "I", "L"  # Float64, Bool, Int, List[Float64] (checks.decode_typed kinds)

# module -> function -> (accepted count, argument kinds, result kind, formula)
MODULES = {
    "psychometrics": {
        "item_difficulty": (2, [F] * 2, F, answer_share),
        "item_discrimination": (4, [F] * 4, F, lambda uc, ut, lc, lt: answer_share(uc, ut) - answer_share(lc, lt)),
        "point_biserial": (4, [F] * 4, F, lambda m1, m0, sd, p: need(sd != 0) or need(0 <= p <= 1) or
                           nonzero(m1 - m0, sd) * sqrt(p * (1 - p))),
        "kuder_richardson_20": (3, [F] * 3, F, lambda k, tv, spq: reliability_coefficient(k, spq, tv)),
        "cronbach_alpha": (3, [F] * 3, F, lambda k, siv, tv: reliability_coefficient(k, siv, tv)),
        "spearman_brown_prophecy": (2, [F] * 2, F, lambda r, n: need(n >= 0) or nonzero(r * n, fma(r, n - 1, 1))),
        "standard_error_of_measurement": (2, [F] * 2, F, lambda sd, rel: need(rel <= 1) or
                                          sqrt(rmax(0.0, 1 - rel)) * sd),
        "z_score": (3, [F] * 3, F, lambda x, m, sd: nonzero(x - m, sd)),
        "t_score": (1, [F], F, lambda z: fma(10.0, z, 50.0)),
        "stanine": (1, [F], I, stanine),
        "irt_1pl_probability": (2, [F] * 2, F, lambda th, b: div(1, 1 + eexp(-(th - b)))),
        "irt_2pl_probability": (3, [F] * 3, F, lambda th, a, b: div(1, 1 + eexp((th - b) * -a))),
    },
    "psychoacoustics": {
        "loudness_phon_to_sone": (1, [F], F, phon_to_sone),
        "critical_bandwidth": (1, [F], F, lambda f: ((f * 4.37) / 1000 + 1) * 24.7),
        "bark_scale": (1, [F], F, bark),
        "loudness_sone_to_phon": (1, [F], F, sone_to_phon),
        "masking_threshold": (3, [F] * 3, F, masking),
        "speech_intelligibility_index": (3, [F] * 3, F, sii),
        "equal_loudness_correction": (2, [F] * 2, F, equal_loudness),
        "frequency_just_noticeable": (2, [F] * 2, F, lambda f, w: need(w >= 0) or f * w),
        "temporal_masking_decay": (2, [F] * 2, F, lambda t, lv: lv if t < 0 else lv * eexp(t / -20.0)),
        "binaural_masking_level_diff": (2, [F] * 2, F, lambda a, b: a - b),
    },
    "quantum": {
        "qubit_zero": (0, [], L, lambda: [1.0, 0.0, 0.0, 0.0]),
        "qubit_one": (0, [], L, lambda: [0.0, 0.0, 1.0, 0.0]),
        "hadamard": (1, [L], L, state_op(lambda s: [(s[0] + s[2]) * R, (s[3] + s[1]) * R,
                                                    (s[0] - s[2]) * R, (s[1] - s[3]) * R])),
        "pauli_x": (1, [L], L, state_op(lambda s: [s[2], s[3], s[0], s[1]])),
        "pauli_z": (1, [L], L, state_op(lambda s: [s[0], s[1], -s[2], -s[3]])),
        "phase_gate": (2, [L, F], L, state_op(phase)),
        "measure_probability": (1, [L], L, state_op(lambda s: [fma(s[0], s[0], s[1] * s[1]),
                                                               fma(s[2], s[2], s[3] * s[3])])),
        "qubit_norm": (1, [L], F, state_op(norm)),
        "bell_state": (0, [], L, lambda: [R, 0.0, 0.0, 0.0, 0.0, 0.0, R, 0.0]),
        "expectation_z": (1, [L], F, state_op(expect_z)),
        "bloch_coords": (1, [L], L, state_op(bloch)),
    },
    "quantum_computing": {
        "qubit_state_probability": (1, [F], F, lambda p: need(0 <= p <= 1) or p),
        "measurement_probability_0": (1, [F], F, lambda p: need(0 <= p <= 1) or p),
        "measurement_probability_1": (1, [F], F, lambda p: need(0 <= p <= 1) or p),
        "bell_state_fidelity": (1, [F], F, lambda f: f * f),
        "gate_error_rate": (1, [F], F, lambda f: 1 - f),
        "circuit_depth_error": (2, [F] * 2, F, lambda p, d: need(0 <= p <= 1) or epow(1 - p, d)),
        "logical_qubit_overhead": (1, [I], I, lambda d: need(d >= 0) or wrap64((2 * d - 1) ** 2)),
        "decoherence_time_ratio": (2, [F] * 2, F, lambda x, y: div(y, x)),
        "quantum_volume": (2, [I] * 2, F, lambda a, b: epow(2.0, float(min(a, b)))),
        "grover_iterations": (1, [F], F, lambda n: need(n >= 0) or sqrt(n) * 0.7853981633974483),
        "shor_qubits_needed": (1, [I], I, lambda n: need(n >= 0) or wrap64(2 * n + 3)),
        "error_correction_threshold": (2, [F] * 2, B, lambda p, t: need(0 <= p <= 1) or p < t),
    },
    "real_estate": {
        "cap_rate": (2, [F] * 2, F, lambda a, b: nonzero(a, b) * 100),
        "gross_rent_multiplier": (2, [F] * 2, F, nonzero),
        "cash_on_cash_return": (2, [F] * 2, F, lambda a, b: nonzero(a, b) * 100),
        "debt_service_coverage": (2, [F] * 2, F, div),
        "loan_to_value": (2, [F] * 2, F, lambda a, b: nonzero(a, b) * 100),
        "net_operating_income": (3, [F] * 3, F, lambda g, v, o: fma(g, 1 - v, -o)),
        "mortgage_payment": (3, [F, F, I], F, mortgage),
        "price_per_sqft": (2, [F] * 2, F, nonzero),
        "break_even_ratio": (3, [F] * 3, F, lambda o, d, g: nonzero(o + d, g) * 100),
        "internal_rate_of_return_approx": (3, [F, F, I], F, cagr),
        "equity_buildup": (2, [F] * 2, F, lambda a, b: a - b),
        "appreciation_value": (3, [F, F, I], F, appreciation),
    },
    "reliability": {
        "exponential_reliability": (2, [F] * 2, F, lambda t, lam: need(lam >= 0) or eexp(-(lam * t))),
        "exponential_failure_rate": (1, [F], F, lambda lam: need(lam >= 0) or lam),
        "weibull_reliability": (3, [F] * 3, F, weibull),
        "weibull_failure_rate": (3, [F] * 3, F, weibull_hazard),
        "mtbf": (1, [F], F, mtbf),
        "availability": (2, [F] * 2, F, availability),
        "series_reliability": (1, [L], F, lambda rs: product(rs, lambda r: r)),
        "parallel_reliability": (1, [L], F, lambda rs: 0.0 if not rs else 1 - product(rs, lambda r: 1 - r)),
        "k_of_n_reliability": (3, [I, I, F], F, k_of_n),
        "bathtub_rate": (6, [F] * 6, F, bathtub),
        "mission_reliability": (2, [F] * 2, F, lambda a, b: eexp(-(a * b))),
    },
    "refrigeration": {
        "cop_refrigeration": (2, [F] * 2, F, div),
        "cop_heat_pump": (2, [F] * 2, F, div),
        "carnot_cop_refrigeration": (2, [F] * 2, F, lambda c, h: div(c, h - c)),
        "carnot_cop_heat_pump": (2, [F] * 2, F, lambda h, c: div(h, h - c)),
        "refrigeration_capacity_tons": (1, [F], F, lambda x: x / 12000.0),
        "superheat": (2, [F] * 2, F, lambda a, b: a - b),
        "subcooling": (2, [F] * 2, F, lambda a, b: a - b),
        "mass_flow_rate": (2, [F] * 2, F, div),
        "compressor_work": (3, [F] * 3, F, lambda m, h1, h2: (h1 - h2) * m),
        "energy_efficiency_ratio": (2, [F] * 2, F, div),
        "seer_to_cop": (1, [F], F, lambda x: x / 3.412),
        "refrigerant_charge_estimate": (2, [F] * 2, F, lambda a, b: a * b),
    },
}


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    count, kinds, result, f = table[function]
    tokens = split_array(args_text)
    if len(tokens) != count:
        return "arity %d %d" % (len(tokens), count)
    try:
        out = f(*[decode(k, t) for k, t in zip(kinds, tokens)])
    except Refused:
        return "generic"
    if isinstance(out, str):
        return out  # an Approx, or a call the model does not cover
    if result == B:
        return "ok " + ("true" if out else "false")
    if result == I:
        return "ok %d" % out
    if result == L:
        if not all(finite(v) for v in out):
            return "generic"
        return "ok [" + ",".join(repr(float(v)) for v in out) + "]"
    out = float(out)
    return "ok " + repr(out) if finite(out) else "nonfinite"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s019", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model)
    prefix_tails(c)
    c.finish()


def prefix_tails(c):
    """The k_of_n_reliability rows written as a reply's leading digits: the
    exact tail agrees with them to their last digit."""
    for _, calls in read_cases(case_file("reliability"), "reliability"):
        for no, _, function, args, expectation in calls:
            if function != "k_of_n_reliability" or not expectation.startswith('prefix {"result":'):
                continue
            digits = expectation[len('prefix {"result":'):]
            k, n, p = [decode(kind, t) for kind, t in zip([I, I, F], split_array(args))]
            exact = exact_tail(k, n, p)
            unit = 10.0 ** -len(digits.partition(".")[2])
            c.true("reliability:%d k_of_n_reliability %s (exact tail)" % (no, args),
                   exact is not None and abs(exact - float(digits)) <= unit, exact, digits)


if __name__ == "__main__":
    main()
