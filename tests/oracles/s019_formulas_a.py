#!/usr/bin/python3
"""The formula modules psychometrics, psychoacoustics, quantum,
quantum_computing, real_estate, reliability and refrigeration of worker_s019,
modelled from their documented formulas with Python floats: fused
multiply-adds exactly through fractions, the runtime's ln / e^x / x^y from
simcore, sqrt, sin and cos from the C library, binomial coefficients as
Python integers.

Run with no arguments: it replays tests/library/s019/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import base64
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, replay_cases  # noqa: E402
from simcore import eexp, eln, epow, fma, parse_float64, parse_int, split_array  # noqa: E402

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


def guarded(a, b):
    """a / b, or 0.0 below 1e-30 in magnitude."""
    return 0.0 if abs(b) < 1e-30 else div(a, b)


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


def reliability_coefficient(k, ratio_num, ratio_den):
    if ratio_den == 0 or k <= 1:
        return 0.0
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
    c = -70.0
    if f > 0:
        x = eln(f) / LN10
        c = fma(x, x * (x * 0.975), fma(x, x * -19.509, fma(x, 98.262, -145.528)))
    return c + level


# ---------------------------------------------------------------- quantum


def state_op(f):
    """A list-valued gate: [] for fewer than four entries."""
    return lambda s, *rest: [] if len(s) < 4 else f(s, *rest)


def phase(s, phi):
    c, sn = math.cos(phi), math.sin(phi)
    return [s[0], s[1], fma(s[2], c, -(s[3] * sn)), fma(sn, s[2], s[3] * c)]


def bloch(s):
    u = fma(s[0], s[2], s[1] * s[3])
    v = fma(s[0], s[3], -(s[1] * s[2]))
    return [u + u, v + v, fma(s[0], s[0], s[1] * s[1]) - fma(s[2], s[2], s[3] * s[3])]


def norm(s):
    return 0.0 if len(s) < 4 else ((s[0] * s[0] + s[1] * s[1]) + s[2] * s[2]) + s[3] * s[3]


def expect_z(s):
    return 0.0 if len(s) < 4 else fma(s[0], s[0], s[1] * s[1]) - fma(s[2], s[2], s[3] * s[3])


# ---------------------------------------------------------------- real estate


def mortgage(principal, rate, n):
    if n <= 0:
        return 0.0
    if rate <= 0:
        return div(principal, float(n))
    g = eexp(float(n) * eln(1 + rate))
    return div((principal * rate) * g, g - 1)


def cagr(initial, final, years):
    if abs(initial) < 1e-30 or years <= 0:
        return 0.0
    ratio = div(final, initial)
    if ratio <= 0:
        return 0.0
    return eexp((1 / float(years)) * eln(ratio)) - 1


def appreciation(value, rate, years):
    if years <= 0:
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
    if t <= 0 or scale <= 0:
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


def k_of_n(k, n, p):
    """The tail from i = max(k, 0); the terms below 0 have coefficient 0 and
    give NaN exactly when p^k or (1 - p)^(n - k) is not finite. A sum that
    is no longer finite stays so and ends the walk; each term pays its two
    powers and the factors of its coefficient, 64 steps each, against the
    work budget."""
    if k > n:
        return 0.0
    if k < 0 and (not finite(epow(p, float(k))) or not finite(epow(1 - p, float(n - k)))):
        return NAN
    total, steps, i = 0.0, 0, max(k, 0)
    while i <= n and finite(total):
        total = fma(epow(1 - p, float(n - i)), coefficient(n, i) * epow(p, float(i)), total)
        steps += (2 + coefficient_factors(n, i)) * 64
        if steps > WORK_BUDGET:
            raise Refused()
        i += 1
    if 0 <= p <= 1 and finite(total) and total > 1:
        return 1.0
    return total


def mtbf(lam):
    if not lam > 0:
        raise Refused()  # no finite MTBF
    return div(1, lam)


def bathtub(t, b1, l0, b3, e3, e1):
    early = epow(div(t, e1), b1 - 1) * div(b1, e1) if t > 0 and e1 > 0 else 0.0
    wear = epow(div(t - e1, e3), b3 - 1) * div(b3, e3) if e3 > 0 and t > e1 else 0.0
    return (early + l0) + wear


F, B, I, L = "f", "b", "i", "l"  # Float64, Bool, Int, List[Float64]

# module -> function -> (accepted count, argument kinds, result kind, formula)
MODULES = {
    "psychometrics": {
        "item_difficulty": (2, [F] * 2, F, lambda c, t: 0.0 if t == 0 else div(c, t)),
        "item_discrimination": (4, [F] * 4, F, lambda uc, ut, lc, lt: (0.0 if ut == 0 else div(uc, ut))
                                - (0.0 if lt == 0 else div(lc, lt))),
        "point_biserial": (4, [F] * 4, F, lambda m1, m0, sd, p: 0.0 if sd == 0 else div(m1 - m0, sd)
                           * sqrt(p * (1 - p))),
        "kuder_richardson_20": (3, [F] * 3, F, lambda k, tv, spq: reliability_coefficient(k, spq, tv)),
        "cronbach_alpha": (3, [F] * 3, F, lambda k, siv, tv: reliability_coefficient(k, siv, tv)),
        "spearman_brown_prophecy": (2, [F] * 2, F, lambda r, n: 0.0 if fma(r, n - 1, 1) == 0
                                    else div(r * n, fma(r, n - 1, 1))),
        "standard_error_of_measurement": (2, [F] * 2, F, lambda sd, rel: sqrt(rmax(0.0, 1 - rel)) * sd),
        "z_score": (3, [F] * 3, F, lambda x, m, sd: 0.0 if sd == 0 else div(x - m, sd)),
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
        "frequency_just_noticeable": (2, [F] * 2, F, lambda f, w: f * w),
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
        "qubit_norm": (1, [L], F, norm),
        "bell_state": (0, [], L, lambda: [R, 0.0, 0.0, 0.0, 0.0, 0.0, R, 0.0]),
        "expectation_z": (1, [L], F, expect_z),
        "bloch_coords": (1, [L], L, state_op(bloch)),
    },
    "quantum_computing": {
        "qubit_state_probability": (1, [F], F, lambda p: p),
        "measurement_probability_0": (1, [F], F, lambda p: p),
        "measurement_probability_1": (1, [F], F, lambda p: p),
        "bell_state_fidelity": (1, [F], F, lambda f: f * f),
        "gate_error_rate": (1, [F], F, lambda f: 1 - f),
        "circuit_depth_error": (2, [F] * 2, F, lambda p, d: epow(1 - p, d)),
        "logical_qubit_overhead": (1, [I], I, lambda d: wrap64((2 * d - 1) ** 2)),
        "decoherence_time_ratio": (2, [F] * 2, F, lambda x, y: div(y, x)),
        "quantum_volume": (2, [I] * 2, F, lambda a, b: epow(2.0, float(min(a, b)))),
        "grover_iterations": (1, [F], F, lambda n: sqrt(n) * 0.7853981633974483),
        "shor_qubits_needed": (1, [I], I, lambda n: wrap64(2 * n + 3)),
        "error_correction_threshold": (2, [F] * 2, B, lambda p, t: p < t),
    },
    "real_estate": {
        "cap_rate": (2, [F] * 2, F, lambda a, b: guarded(a, b) * 100),
        "gross_rent_multiplier": (2, [F] * 2, F, guarded),
        "cash_on_cash_return": (2, [F] * 2, F, lambda a, b: guarded(a, b) * 100),
        "debt_service_coverage": (2, [F] * 2, F, guarded),
        "loan_to_value": (2, [F] * 2, F, lambda a, b: guarded(a, b) * 100),
        "net_operating_income": (3, [F] * 3, F, lambda g, v, o: fma(g, 1 - v, -o)),
        "mortgage_payment": (3, [F, F, I], F, mortgage),
        "price_per_sqft": (2, [F] * 2, F, guarded),
        "break_even_ratio": (3, [F] * 3, F, lambda o, d, g: guarded(o + d, g) * 100),
        "internal_rate_of_return_approx": (3, [F, F, I], F, cagr),
        "equity_buildup": (2, [F] * 2, F, lambda a, b: a - b),
        "appreciation_value": (3, [F, F, I], F, appreciation),
    },
    "reliability": {
        "exponential_reliability": (2, [F] * 2, F, lambda t, lam: eexp(-(lam * t))),
        "exponential_failure_rate": (1, [F], F, lambda lam: lam),
        "weibull_reliability": (3, [F] * 3, F, weibull),
        "weibull_failure_rate": (3, [F] * 3, F, weibull_hazard),
        "mtbf": (1, [F], F, mtbf),
        "availability": (2, [F] * 2, F, lambda u, r: div(u, u + r) if u + r > 0 else 0.0),
        "series_reliability": (1, [L], F, lambda rs: product(rs, lambda r: r)),
        "parallel_reliability": (1, [L], F, lambda rs: 0.0 if not rs else 1 - product(rs, lambda r: 1 - r)),
        "k_of_n_reliability": (3, [I, I, F], F, k_of_n),
        "bathtub_rate": (6, [F] * 6, F, bathtub),
        "mission_reliability": (2, [F] * 2, F, lambda a, b: eexp(-(a * b))),
    },
    "refrigeration": {
        "cop_refrigeration": (2, [F] * 2, F, guarded),
        "cop_heat_pump": (2, [F] * 2, F, guarded),
        "carnot_cop_refrigeration": (2, [F] * 2, F, lambda c, h: guarded(c, h - c)),
        "carnot_cop_heat_pump": (2, [F] * 2, F, lambda h, c: guarded(h, h - c)),
        "refrigeration_capacity_tons": (1, [F], F, lambda x: x / 12000.0),
        "superheat": (2, [F] * 2, F, lambda a, b: a - b),
        "subcooling": (2, [F] * 2, F, lambda a, b: a - b),
        "mass_flow_rate": (2, [F] * 2, F, guarded),
        "compressor_work": (3, [F] * 3, F, lambda m, h1, h2: (h1 - h2) * m),
        "energy_efficiency_ratio": (2, [F] * 2, F, guarded),
        "seer_to_cop": (1, [F], F, lambda x: x / 3.412),
        "refrigerant_charge_estimate": (2, [F] * 2, F, lambda a, b: a * b),
    },
}


def decode(kind, token):
    token = token.strip()
    if kind == B:
        if token not in ("true", "false"):
            raise Refused()
        return token == "true"
    if kind == I:
        return wrap64(parse_int(token))
    if kind == L:
        if token.startswith('"@u8:') and token.endswith('"'):
            return [float(b) for b in base64.b64decode(token[5:-1])]
        return [parse_float64(t) for t in split_array(token)] if token.startswith("[") else []
    x = parse_float64(token)
    if not finite(x):
        raise Refused()
    return x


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
    c.finish()


if __name__ == "__main__":
    main()
