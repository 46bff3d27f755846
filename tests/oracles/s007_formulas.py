#!/usr/bin/python3
"""The modules epidemiology, entomology, ergonomics, epigenetics and etiology
of worker_s007, modelled from their documented formulas with Python floats:
fused multiply-adds exactly through fractions (so every Euler step is the
exact product and sum rounded once), simcore's model of the runtime's e^x
and ln, the C library's atan2.

Besides the replay, every finite attack_rate answer of the case file whose
iteration has settled (R0 >= 1.5) is checked against the final-size root
through scipy's Lambert W, every sir_step row against the exact rational
Euler step (to 1e-14 of the largest compartment or flow), and every exp/ln
answer against Python's correctly rounded math to 1e-9 relative.

Run with no arguments: it replays tests/library/s007/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import struct
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, decode_typed, fill_cases, replay_cases  # noqa: E402
from science_formulas import F, I, Refused, div, sqrt  # noqa: E402
from simcore import eexp, eln, fma, split_array  # noqa: E402

LN2 = 0.6931471805599453
LN10 = 2.302585092994046  # correctly rounded, as the decibel sum divides by it
FL, FM = "list", "matrix"  # list and trajectory results


def guarded(a, b):
    """a / b; a b not above 0 is refused."""
    if not b > 0:
        raise Refused()
    return div(a, b)


def nonneg_div(a, b):
    """a / b; a negative b is refused, a zero one divides."""
    if b < 0:
        raise Refused()
    return div(a, b)


def nonzero_div(a, b):
    if b == 0:
        raise Refused()
    return div(a, b)


def log2(x):
    return div(eln(x), LN2)


# ---------------------------------------------------------------- epidemiology


def sir_step(s, i, r, beta, gamma, dt):
    n = (s + i) + r
    f = div((s * beta) * i, n)
    out = div((s * -beta) * i, n)
    g = i * gamma
    return [fma(out, dt, s), fma(f - g, dt, i), fma(g, dt, r)]


def seir_step(s, e, i, r, beta, sigma, gamma, dt):
    n = ((s + e) + i) + r
    f = div((s * beta) * i, n)
    out = div((s * -beta) * i, n)
    a, b = e * sigma, i * gamma
    return [fma(out, dt, s), fma(f - a, dt, e), dt * (a - b) + i, fma(b, dt, r)]


REPLY_BYTES = 64 * 1024 * 1024


def sir_simulate(s, i, r, beta, gamma, dt, steps):
    # A trajectory whose row count alone could not fit one reply
    # ("[0.0,0.0,0.0]," per row at least), or whose rows pass the call's
    # budget at 256 steps a row, is refused before any step; one whose text
    # (shortest numbers, a separator each, two brackets and a separator a
    # row) passes the frame once built.
    rows_n = max(steps, 0) + 1
    if rows_n * 14 > REPLY_BYTES or rows_n * 256 > 2 ** 32:
        raise Refused()
    rows = [[s, i, r]]
    while len(rows) < rows_n:
        nxt = sir_step(*rows[-1], beta, gamma, dt)
        if struct.pack("<3d", *nxt) == struct.pack("<3d", *rows[-1]):
            break  # a fixed point: every later row is this one
        rows.append(nxt)
    repeats = rows_n - len(rows)
    if rows_n * (3 * 25 + 3) + 2 > REPLY_BYTES:
        text = sum(len(repr(float(v))) + 1 for row in rows for v in row)
        text += repeats * sum(len(repr(float(v))) + 1 for v in rows[-1])
        if text + 3 * rows_n + 2 > REPLY_BYTES:
            raise Refused()
    return rows + [rows[-1]] * repeats


def attack_rate(r0):
    if r0 < 0:
        raise Refused()
    if r0 <= 1:
        return 0.0
    z = 0.99
    for _ in range(200):
        z = 1 - eexp(z * -r0)
    return z


def herd(r0):
    if r0 <= 0:
        raise Refused()
    return 1 - div(1, r0)


# ---------------------------------------------------------------- formula modules


def degree_days(x1, x2, x3):
    m = (x2 + x1) * 0.5 - x3
    return 0.0 if m < 0 else m


def decibels(a, b):
    s = eexp((a / 10.0) * LN10) + eexp((b / 10.0) * LN10)
    return (div(eln(s), LN10)) * 10.0


def not_negative(x):
    if x < 0:
        raise Refused()
    return x


def visual_angle(size, dist):
    r = math.atan2(size * 0.5, dist)
    return ((r + r) * 57.29577951308232) * 60.0


def comfort(x1, x2, t):
    c = fma(x2 - 0.5, 3.0, 22.0)
    return t - fma(x1 - 1.0, -2.0, c)


def walking(m, v, g):
    return fma(v * g, 0.5, fma(v, 3.0, 2.0)) * m


def cpg(x1, x2, x3, x4):
    n, d = x4 * x1, x3 * x2
    if x4 <= 0:
        raise Refused()
    return guarded(n, d)


def silencing(x1, x2):
    if not x1 > 0:
        raise Refused()
    w = 1.0 - div(x2, x1)
    return 0.0 if w < 0 else w


def ppv(sens, spec, prev):
    n = prev * sens
    return guarded(n, fma(1.0 - spec, 1.0 - prev, n))


def npv(sens, spec, prev):
    n = (1.0 - prev) * spec
    return guarded(n, fma(prev, 1.0 - sens, n))


def par(p, rr):
    if not 0 <= p <= 1:
        raise Refused()
    t = (rr - 1.0) * p
    return guarded(t, t + 1.0)


# module -> function -> (accepted counts, argument kinds, result kind, formula)
MODULES = {
    "epidemiology": {
        "sir_step": ([6], [F] * 6, FL, sir_step),
        "seir_step": ([8], [F] * 8, FL, seir_step),
        "sir_simulate": ([7], [F] * 6 + [I], FM, sir_simulate),
        "basic_reproduction_number": ([2], [F] * 2, F, div),
        "effective_reproduction": ([2], [F] * 2, F, lambda r0, p: (1 - p) * r0),
        "herd_immunity_threshold": ([1], [F], F, herd),
        "attack_rate": ([1], [F], F, attack_rate),
        "doubling_time": ([1], [F], F, lambda r: div(LN2, r)),
        "case_fatality_rate": ([2], [I] * 2, F, lambda d, c: nonzero_div(float(d), float(c))),
        "incidence_rate": ([3], [I, I, F], F, lambda n, p, t: nonzero_div(float(n), float(p) * t)),
    },
    "entomology": {
        "degree_days": ([3], [F] * 3, F, degree_days),
        "accumulated_degree_days": ([2], [F] * 2, F, lambda a, b: b * a),
        "population_growth_intrinsic": ([3], [F] * 3, F, lambda n0, r, t: eexp(t * r) * n0),
        "net_reproductive_rate": ([2], [F] * 2, F, lambda a, b: b * a),
        "generation_time": ([2], [F] * 2, F, lambda r0, r: div(eln(r0), r)),
        "doubling_time_population": ([1], [F], F, lambda r: div(LN2, r)),
        "species_diversity_simpson": ([1], [F], F, lambda d: 1.0 - d),
        "trap_catch_index": ([3], [F] * 3, F, lambda c, n, t: div(not_negative(c), t * n)),
        "infestation_rate": ([2], [F] * 2, F, lambda a, n: div(a, n) * 100.0),
        "biocontrol_efficacy": ([2], [F] * 2, F, lambda t, c: div(c - t, c) * 100.0),
        "larval_mortality_rate": ([2], [F] * 2, F, lambda a, s: div(a - s, a) * 100.0),
        "metabolic_rate_insect": ([2], [F] * 2, F,
                                  lambda m, t: eexp(0.07 * t) * (eexp(0.75 * eln(m)) * 0.01)),
    },
    "ergonomics": {
        "niosh_rwl": ([7], [F] * 7, F, lambda a, b, c, d, e, f, g: (((((b * a) * c) * d) * e) * f) * g),
        "lifting_index": ([2], [F] * 2, F, div),
        "metabolic_rate_walking": ([3], [F] * 3, F, walking),
        "heat_stress_index": ([2], [F] * 2, F, lambda a, b: div(a, b) * 100.0),
        "decibel_addition": ([2], [F] * 2, F, decibels),
        "noise_dose": ([2], [F] * 2, F, div),
        "cumulative_noise_dose_2": ([4], [F] * 4, F, lambda a, b, c, d: div(a, b) + div(c, d)),
        "visual_angle_minutes": ([2], [F] * 2, F, visual_angle),
        "fitts_law_movement_time": ([4], [F] * 4, F, lambda a, b, d, w: fma(log2(div(d + d, not_negative(w))), b, a)),
        "hicks_law_reaction_time": ([3], [F] * 3, F, lambda a, b, n: fma(log2(not_negative(n) + 1.0), b, a)),
        "comfort_temperature_pmv_simplified": ([3], [F] * 3, F, comfort),
        "body_mass_index": ([2], [F] * 2, F, lambda m, h: div(m, not_negative(h) * h)),
    },
    "epigenetics": {
        "methylation_index": ([2], [F] * 2, F, guarded),
        "dna_methylation_age": ([3], [F] * 3, F, lambda a, b, c: fma(a, c, b)),
        "histone_acetylation_ratio": ([2], [F] * 2, F, guarded),
        "chromatin_accessibility": ([3], [F] * 3, F, lambda a, b, v: guarded(1.0, v) and div(a - b, sqrt(v))),
        "imprinting_ratio": ([2], [F] * 2, F, lambda a, b: guarded(a, a + b)),
        "cpg_observed_expected": ([4], [F] * 4, F, cpg),
        "gene_silencing_efficiency": ([2], [F] * 2, F, silencing),
        "enhancer_activity_index": ([2], [F] * 2, F, lambda a, b: guarded(a, a + b)),
        "polycomb_enrichment": ([2], [F] * 2, F, guarded),
        "transcription_factor_occupancy": ([3], [F] * 3, F, lambda a, b, c: (b * a) * c),
    },
    "etiology": {
        "relative_risk": ([2], [F] * 2, F, nonneg_div),
        "odds_ratio": ([4], [F] * 4, F, lambda a, b, c, d: nonneg_div(d * a, c * b)),
        "attributable_risk": ([2], [F] * 2, F, lambda a, b: a - b),
        "population_attributable_risk": ([2], [F] * 2, F, par),
        "number_needed_to_treat": ([2], [F] * 2, F, lambda a, b: div(1.0, a - b)),
        "sensitivity_test": ([2], [F] * 2, F, lambda a, b: guarded(a, a + not_negative(b))),
        "specificity_test": ([2], [F] * 2, F, lambda a, b: guarded(a, a + b)),
        "positive_predictive_value": ([3], [F] * 3, F, ppv),
        "negative_predictive_value": ([3], [F] * 3, F, npv),
        "likelihood_ratio_positive": ([2], [F] * 2, F, lambda a, b: nonneg_div(a, 1.0 - b)),
    },
}


def decode(kind, token):
    """One argument read strictly: a Float64 a finite JSON number, an Int the
    whole number its token is (a fraction cut toward zero) within Int64."""
    return decode_typed({F: "F", I: "I"}[kind], token)


def list_text(values):
    return "[" + ",".join(repr(float(v)) for v in values) + "]"


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    counts, kinds, result, f = table[function]
    tokens = split_array(args_text)
    if len(tokens) not in counts:
        return "arity %d %s" % (len(tokens), " or ".join(str(c) for c in counts))
    try:
        values = [decode(k, t) for k, t in zip(kinds, tokens)]
        out = f(*values)
    except Refused:
        return "generic"
    if result == FL:
        return "ok " + list_text(out) if all(math.isfinite(v) for v in out) else "generic"
    if result == FM:
        if not all(math.isfinite(v) for row in out for v in row):
            return "generic"
        return "ok [" + ",".join(list_text(row) for row in out) + "]"
    out = float(out)
    return "ok " + repr(out) if math.isfinite(out) else "nonfinite"


# ---------------------------------------------------------------- independent checks


def final_size(r0):
    """The root of z = 1 - e^(-R0 z) in (0, 1): 1 + W0(-R0 e^(-R0)) / R0."""
    from scipy.special import lambertw
    return 1.0 + lambertw(-r0 * math.exp(-r0)).real / r0


def exact_sir(s, i, r, beta, gamma, dt):
    """The Euler step in rational arithmetic, rounded once at the end, and the
    scale (the largest compartment or flow) that bounds its rounding error."""
    s, i, r, beta, gamma, dt = (Fraction(v) for v in (s, i, r, beta, gamma, dt))
    f = s * beta * i / (s + i + r)
    g = i * gamma
    scale = max(abs(v) for v in (s, i, r, f * dt, g * dt))
    return [float(s - f * dt), float(i + (f - g) * dt), float(r + g * dt)], float(scale)


def close(a, b, rel):
    return abs(a - b) <= rel * abs(b)


PYTHON_MATH = {
    ("entomology", "population_growth_intrinsic"): lambda n0, r, t: math.exp(t * r) * n0,
    ("entomology", "generation_time"): lambda r0, r: math.log(r0) / r,
    ("entomology", "metabolic_rate_insect"): lambda m, t: math.exp(0.07 * t) * m ** 0.75 * 0.01,
    ("ergonomics", "decibel_addition"): lambda a, b: 10 * math.log10(10 ** (a / 10) + 10 ** (b / 10)),
    ("ergonomics", "fitts_law_movement_time"): lambda a, b, d, w: a + b * math.log2(2 * d / w),
    ("ergonomics", "hicks_law_reaction_time"): lambda a, b, n: a + b * math.log2(n + 1),
}


def independent(c, module, function, args, expectation, where):
    if not expectation.startswith("ok "):
        return
    values = [decode(k, t) for k, t in zip(MODULES[module][function][1], split_array(args))]
    got = expectation[3:]
    if function == "attack_rate" and values[0] >= 1.5:
        ref = final_size(values[0])
        c.true(where + " against Lambert W", close(float(got), ref, 1e-9), got, repr(ref))
    elif function == "sir_step":
        ref, scale = exact_sir(*values)
        derived = [float(t) for t in split_array(got)]
        ok = all(abs(a - b) <= 1e-14 * scale for a, b in zip(derived, ref))
        c.true(where + " against exact rationals", ok, got, list_text(ref))
    elif (module, function) in PYTHON_MATH:
        x = float(got)
        if x != 0.0:
            ref = PYTHON_MATH[(module, function)](*values)
            c.true(where + " against Python math", close(x, ref, 1e-9), got, repr(ref))


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s007", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model, independent)
    c.finish()


if __name__ == "__main__":
    main()
